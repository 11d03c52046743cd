// CComm against a real line whose far end is a Peer (and against the virtual
// card). Free of platform calls, so that the same tests run on every platform
// that provides a Peer.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/link_state.h"
#include "serial/comm.h"
#include "tests/support/deadline.h"
#include "tests/serial/peer.h"

namespace serialtest {
namespace {

using Clock = std::chrono::steady_clock;

using testsupport::MsSince;

// Windows are measured in whole steps of the tick clock, so a window can end
// up to one step short of the same span on a finer clock: a millisecond on
// POSIX, up to about 16 ms for GetTickCount on Windows.
#ifdef _WIN32
constexpr long long kTickSlackMs = 20;
#else
constexpr long long kTickSlackMs = 1;
#endif

bool OpenCard(CComm& comm, unsigned com)
{
    return comm.Open(static_cast<uint8_t>(com), 57600, 8, 0, 0, 0);
}

class CommTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (g_comHandle)
            comm.Close();
    }

    // Opens the peer's line with the card's settings.
    void OpenPeer()
    {
        peer = MakePeer();
        ASSERT_TRUE(OpenCard(comm, peer->ComNumber()));
    }

    // Reads what has arrived until want bytes have come or 5 s have passed.
    std::string ReadUntil(std::size_t want)
    {
        std::string got;
        const auto start = Clock::now();
        while (got.size() < want && MsSince(start) < 5000) {
            char buf[64];
            const uint32_t n = comm.ReadAvailable(buf, sizeof buf);
            got.append(buf, n);
            if (n == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }

    CComm comm;
    std::unique_ptr<Peer> peer;
};

TEST_F(CommTest, RefusesPortZeroAndNumbersWithoutDevice)
{
    EXPECT_FALSE(OpenCard(comm, 0));
    EXPECT_EQ(g_comHandle, nullptr);
    EXPECT_FALSE(OpenCard(comm, MissingComNumber()));
    EXPECT_EQ(g_comHandle, nullptr);
    EXPECT_FALSE(comm.Close()) << "nothing was open";
}

TEST_F(CommTest, OpensAnyNumberAndCarriesBytesBothWays)
{
    for (unsigned com : {7u, 100u, 254u}) {
        SCOPED_TRACE("COM" + std::to_string(com));
        auto line = MakePeer(com);
        ASSERT_TRUE(OpenCard(comm, com));
        EXPECT_NE(g_comHandle, nullptr);
        EXPECT_TRUE(comm.Write("\x1bRHB", 4));
        EXPECT_EQ(line->Receive(4, 5000), "\x1bRHB");
        line->Send("3F");
        EXPECT_EQ(ReadUntil(2), "3F");
        EXPECT_TRUE(comm.Close());
        EXPECT_EQ(g_comHandle, nullptr);
    }
}

TEST_F(CommTest, HeldPortIsNotOpenedTwice)
{
    OpenPeer();
    portio::Handle second = portio::Open(peer->ComNumber(), {57600, 8, 0, 0, 0});
    EXPECT_EQ(second, nullptr) << "a held port was opened a second time";
    if (second)
        portio::Close(second);

    // Opening over the open port would lose its handle.
    portio::Handle held = g_comHandle;
    EXPECT_FALSE(OpenCard(comm, peer->ComNumber()));
    EXPECT_EQ(g_comHandle, held);
}

TEST_F(CommTest, ClosedPortOpensAgainAtOnce)
{
    OpenPeer();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(comm.Close());
        ASSERT_TRUE(OpenCard(comm, peer->ComNumber()));
        EXPECT_TRUE(comm.Write("ab", 2));
        EXPECT_EQ(peer->Receive(2, 5000), "ab");
        peer->Send("cd");
        EXPECT_EQ(ReadUntil(2), "cd");
    }
}

TEST_F(CommTest, CloseDiscardsUnreadInput)
{
    OpenPeer();
    peer->Send("stale");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(comm.Close());
    ASSERT_TRUE(OpenCard(comm, peer->ComNumber()));
    char buf[16];
    EXPECT_EQ(comm.ReadTimed(buf, sizeof buf, 300), 0u);
}

TEST_F(CommTest, ReadAvailableNeverWaitsAndKeepsItsLimit)
{
    OpenPeer();
    char buf[64];
    const auto start = Clock::now();
    EXPECT_EQ(comm.ReadAvailable(buf, sizeof buf), 0u);
    EXPECT_LT(MsSince(start), 250) << "a read with nothing held waited";

    peer->Send("0123456789");
    std::string got;
    const auto arrival = Clock::now();
    while (got.empty() && MsSince(arrival) < 5000) {
        const uint32_t n = comm.ReadAvailable(buf, 4);
        ASSERT_LE(n, 4u);
        got.append(buf, n);
    }
    got += ReadUntil(10 - got.size());
    EXPECT_EQ(got, "0123456789");

    int count = -1;
    EXPECT_EQ(comm.ReadByte(count), 0);
    EXPECT_EQ(count, 0);
    peer->Send("Z");
    const auto wait = Clock::now();
    char value = 0;
    while (count == 0 && MsSince(wait) < 5000)
        value = comm.ReadByte(count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(value, 'Z');
}

struct TimedCase {
    const char* name;
    std::string bytes;
    int sendAfterMs;  // -1: before the call
    uint16_t size;
    uint32_t windowMs;
    uint16_t expected;
    bool fullWindow;  // false: returns early because the buffer is full
};

void PrintTo(const TimedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadTimedTest : public CommTest, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(ReadTimedTest, WaitsOutTheWindowUnlessTheBufferFills)
{
    const TimedCase& c = GetParam();
    OpenPeer();
    if (c.sendAfterMs < 0) {
        peer->Send(c.bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::thread late;
    if (c.sendAfterMs >= 0) {
        late = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.sendAfterMs));
            peer->Send(c.bytes);
        });
    }
    std::vector<char> buf(c.size + 8u, '\xEE');
    const auto start = Clock::now();
    const uint16_t count = comm.ReadTimed(buf.data(), c.size, c.windowMs);
    const long long took = MsSince(start);
    if (late.joinable())
        late.join();

    EXPECT_EQ(count, c.expected);
    EXPECT_EQ(std::string(buf.data(), count), c.bytes.substr(0, count));
    for (std::size_t i = count; i < c.size; ++i)
        ASSERT_EQ(buf[i], '\0') << "byte " << i << " not cleared";
    EXPECT_EQ(buf[c.size], '\xEE') << "wrote past the buffer";
    if (c.fullWindow)
        EXPECT_GE(took, static_cast<long long>(c.windowMs) - kTickSlackMs);
    else
        EXPECT_LT(took, static_cast<long long>(c.windowMs) / 2) << "a full buffer did not end the wait";
    // What did not fit stays for the next read.
    if (c.bytes.size() > c.size) {
        EXPECT_EQ(ReadUntil(c.bytes.size() - c.size), c.bytes.substr(c.size));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTimedTest,
    ::testing::Values(TimedCase{"Silence", "", -1, 20, 600, 0, true},
                      TimedCase{"TwoBytesEarly", "3F", -1, 20, 600, 2, true},
                      TimedCase{"TwoBytesLate", "3F", 200, 20, 800, 2, true},
                      TimedCase{"BufferFills", "0123456789", 150, 10, 6000, 10, false},
                      TimedCase{"MoreThanRoom", std::string(30, 'x') + "END", -1, 10, 6000, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommTest, WriteLineEndsLinesAsAsked)
{
    struct Case {
        const char* text;
        bool appendCR;
        bool omitLF;
        std::string wire;
    };
    const Case cases[] = {
        {"AB", false, false, "AB"},   // no line feed without the carriage return
        {"AB", false, true, "AB"},
        {"AB", true, true, "AB\r"},
        {"AB", true, false, "AB\r\n"},
        {"", true, false, "\r\n"},
    };
    OpenPeer();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" cr=" << c.appendCR << " omitLF=" << c.omitLF);
        EXPECT_TRUE(comm.WriteLine(c.text, c.appendCR, c.omitLF));
        // Ask for one byte more than expected, to see that nothing follows.
        EXPECT_EQ(peer->Receive(c.wire.size() + 1, 300), c.wire);
    }
}

TEST_F(CommTest, WriteByteSendsOneByte)
{
    OpenPeer();
    EXPECT_TRUE(comm.WriteByte('\x1b'));
    EXPECT_TRUE(comm.WriteByte('\0'));
    EXPECT_EQ(peer->Receive(3, 300), std::string("\x1b\0", 2));
}

struct ExpectCase {
    const char* name;
    std::string stale;  // sent before the call: must not count
    std::string reply;
    bool found;
    bool fullWindow;
};

void PrintTo(const ExpectCase& c, std::ostream* os)
{
    *os << c.name;
}

class SendAndExpectTest : public CommTest, public ::testing::WithParamInterface<ExpectCase> {};

TEST_P(SendAndExpectTest, FindsTheTextInTime)
{
    const ExpectCase& c = GetParam();
    constexpr uint32_t kWindowMs = 2000;
    OpenPeer();
    if (!c.stale.empty()) {
        peer->Send(c.stale);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string asked;
    std::thread device([&] {
        asked = peer->Receive(5, 5000);
        peer->Send(c.reply);
    });
    const auto start = Clock::now();
    const bool found = comm.SendAndExpect("PING", "OK", kWindowMs);
    const long long took = MsSince(start);
    device.join();

    EXPECT_EQ(asked, "PING\r") << "the text goes out with a carriage return only";
    EXPECT_EQ(found, c.found);
    if (c.fullWindow)
        EXPECT_GE(took, kWindowMs - kTickSlackMs);
    else
        EXPECT_LT(took, kWindowMs * 2 / 3) << "did not stop when the outcome was known";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendAndExpectTest,
    ::testing::Values(ExpectCase{"InTheMiddle", "", "xxOKyy", true, false},
                      ExpectCase{"Absent", "", "NO", false, true},
                      ExpectCase{"StaleInputIgnored", "OK", "NO", false, true},
                      ExpectCase{"EndsAt255Bytes", "", std::string(300, 'z'), false, false},
                      ExpectCase{"MatchOn255thByte", "", std::string(253, 'z') + "OK", true, false},
                      ExpectCase{"MatchBeyond255", "", std::string(254, 'z') + "OK", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the virtual card ---

class CardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = StartCard();
        if (!card)
            GTEST_SKIP() << "no virtual card in this build";
        // As the card search does: open, close, open again.
        ASSERT_TRUE(OpenCard(comm, card->ComNumber()));
        ASSERT_TRUE(comm.Close());
        ASSERT_TRUE(OpenCard(comm, card->ComNumber()));
    }
    void TearDown() override
    {
        if (g_comHandle)
            comm.Close();
    }

    // Sends a command and collects what comes back within the window.
    std::string Ask(const std::string& command, uint32_t windowMs = 300)
    {
        EXPECT_TRUE(comm.Write(command.data(), static_cast<uint16_t>(command.size())));
        char buf[64];
        const uint16_t n = comm.ReadTimed(buf, sizeof buf, windowMs);
        return std::string(buf, n);
    }

    static bool IsHexPair(const std::string& s)
    {
        return s.size() == 2 && std::isxdigit(static_cast<unsigned char>(s[0])) &&
               std::isxdigit(static_cast<unsigned char>(s[1]));
    }

    CComm comm;
    std::unique_ptr<Card> card;
};

TEST_F(CardTest, AnswersEveryPortReadWithTwoHexDigits)
{
    for (const char* port : {"B", "C", "D"}) {
        SCOPED_TRACE(port);
        const std::string answer = Ask(std::string("\x1bRH") + port, 500);
        EXPECT_TRUE(IsHexPair(answer)) << '"' << answer << '"';
        EXPECT_EQ(answer.find_first_of("abcdef"), std::string::npos) << "upper case";
    }
}

TEST_F(CardTest, OutputLinesReadBackWhatTheyDrive)
{
    struct Case {
        const char* port;
        const char* direction;
        const char* output;
        const char* read;
    };
    const Case cases[] = {
        {"B", "00", "5A", "5A"},
        {"B", "00", "0A", "0A"},
        {"D", "00", "FF", "FF"},
        {"D", "00", "00", "00"},
        {"C", "C0", "2A", "EA"},  // lines 6 and 7 of port C do not exist and read high
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " out " + c.output);
        EXPECT_EQ(Ask(std::string("\x1bS") + c.port + c.direction), "") << "a direction write is not answered";
        EXPECT_EQ(Ask(std::string("\x1bW") + c.port + c.output), "") << "an output write is not answered";
        EXPECT_EQ(Ask(std::string("\x1bRH") + c.port), c.read);
    }
}

TEST_F(CardTest, AnswersAnalogueReadsInTheModesFormat)
{
    struct Mode {
        char mode;
        double top;
        bool integral;
    };
    for (const Mode m : {Mode{'5', 5.0, false}, Mode{'2', 2.5, false}, Mode{'D', 1023, true}}) {
        for (const char channel : {'0', '3', '7'}) {
            SCOPED_TRACE(std::string("mode ") + m.mode + " channel " + channel);
            const std::string answer = Ask(std::string("\x1b" "1A") + m.mode + channel);
            ASSERT_FALSE(answer.empty());
            char* end = nullptr;
            const double value = std::strtod(answer.c_str(), &end);
            EXPECT_EQ(*end, '\0') << "not a plain number: \"" << answer << '"';
            EXPECT_GE(value, 0.0);
            EXPECT_LE(value, m.top);
            EXPECT_EQ(answer.find('.') == std::string::npos, m.integral) << answer;
            EXPECT_LE(answer.size(), 4u) << answer;
        }
    }
}

TEST_F(CardTest, IgnoresBrokenCommandsAndResynchronises)
{
    const char* const broken[] = {
        "hello",          // no ESC at all
        "\x1bRX",         // unknown read
        "\x1bRHX",        // no such port
        "\x1bSBG0",       // not a hex digit
        "\x1b" "1A58",    // channel 8
        "\x1b" "1AX0",    // no such mode
        "\x1bQ",          // unknown command
    };
    for (const char* command : broken) {
        SCOPED_TRACE(testing::PrintToString(std::string(command)));
        EXPECT_EQ(Ask(command), "");
    }
    // A command cut short by the next ESC is dropped; the new one counts.
    EXPECT_TRUE(IsHexPair(Ask("\x1bRH\x1bRHC")));
    EXPECT_TRUE(IsHexPair(Ask("junk\x1bRHD")));
}

}  // namespace
}  // namespace serialtest
