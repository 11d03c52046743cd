// The virtual card as a process: how it publishes itself, its trace and its
// faulty behaviours, seen through CComm as the program sees the card.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/link_state.h"
#include "serial/comm.h"
#include "tests/support/deadline.h"
#include "tests/serial/card_process.h"
#include "tests/serial/peer_posix.h"

namespace serialtest {
namespace {

using Clock = std::chrono::steady_clock;

using testsupport::MsSince;

uint64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::string LinkTarget(const std::string& path)
{
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool IsHexPair(const std::string& s)
{
    return s.size() == 2 && std::isxdigit(static_cast<unsigned char>(s[0])) &&
           std::isxdigit(static_cast<unsigned char>(s[1]));
}

class VirtualCardTest : public ::testing::Test {
public:
    void SetUp() override
    {
        if (CardProcess::Binary().empty())
            GTEST_SKIP() << "no virtual card in this build";
    }
    void TearDown() override
    {
        if (g_comHandle)
            comm.Close();
    }

    // Starts a card on COM<com> with extra options and opens its port.
    std::unique_ptr<CardProcess> Start(unsigned com, std::vector<std::string> options = {})
    {
        options.push_back(std::to_string(com));
        auto card = std::make_unique<CardProcess>(options);
        EXPECT_TRUE(card->Ready()) << "the card did not start";
        return card;
    }
    bool Open(unsigned com) { return comm.Open(static_cast<uint8_t>(com), 57600, 8, 0, 0, 0); }

    std::string Ask(const std::string& command, uint32_t windowMs = 300)
    {
        EXPECT_TRUE(comm.Write(command.data(), static_cast<uint16_t>(command.size())));
        return Collect(windowMs);
    }
    std::string Collect(uint32_t windowMs, uint16_t size = 64)
    {
        std::vector<char> buf(size);
        const uint16_t n = comm.ReadTimed(buf.data(), size, windowMs);
        return std::string(buf.data(), n);
    }

    CComm comm;
};

TEST_F(VirtualCardTest, PublishesItselfAndPutsTheEntryBack)
{
    struct Case {
        const char* name;
        unsigned com;
        bool entryBefore;  // a masking link was there before
        int signal;
    };
    const Case cases[] = {
        {"masked entry, SIGTERM", 9, true, SIGTERM},
        {"masked entry, SIGINT", 9, true, SIGINT},
        {"masked entry, SIGHUP", 9, true, SIGHUP},
        {"no entry, SIGTERM", 150, false, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = Home().EntryPath(c.com);
        if (!c.entryBefore)
            Home().RemoveEntry(c.com);
        auto card = Start(c.com);
        ASSERT_TRUE(card->Ready());
        EXPECT_EQ(LinkTarget(entry), card->SlavePath());

        ASSERT_TRUE(Open(c.com));
        EXPECT_TRUE(IsHexPair(Ask("\x1bRHB", 500)));
        comm.Close();

        EXPECT_EQ(card->Stop(c.signal), 0);
        if (c.entryBefore)
            EXPECT_EQ(LinkTarget(entry), testsupport::MaskedHome::MaskTarget()) << "the mask was not put back";
        else
            EXPECT_FALSE(Exists(entry)) << "the entry was left behind";
        Home().Mask(c.com);
    }
}

TEST_F(VirtualCardTest, LeavesAnEntryThatIsNoLinkAlone)
{
    const unsigned com = FreshComNumber();
    const std::string entry = Home().EntryPath(com);
    Home().RemoveEntry(com);
    ASSERT_EQ(mkdir(entry.c_str(), 0700), 0);
    CardProcess card({std::to_string(com)});
    EXPECT_FALSE(card.Ready());
    EXPECT_NE(card.WaitExit(5000), 0);
    struct stat st {};
    ASSERT_EQ(lstat(entry.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    rmdir(entry.c_str());
    Home().Mask(com);
}

TEST_F(VirtualCardTest, SteadyCardShowsItsStartLevels)
{
    const unsigned com = FreshComNumber();
    auto card = Start(com, {"--steady"});
    ASSERT_TRUE(Open(com));
    EXPECT_EQ(Ask("\x1bRHB"), "5A");
    EXPECT_EQ(Ask("\x1bRHC"), "D5");  // lines 6 and 7 read high
    EXPECT_EQ(Ask("\x1bRHD"), "C3");
    // Half outputs driving low: only the input half shows the inputs.
    EXPECT_EQ(Ask("\x1bSB0F"), "");
    EXPECT_EQ(Ask("\x1bWB00"), "");
    EXPECT_EQ(Ask("\x1bRHB"), "0A");
    // Lower-case digits are taken as well.
    EXPECT_EQ(Ask("\x1bSDff"), "");
    EXPECT_EQ(Ask("\x1bRHD"), "C3");
    const std::string first = Ask("\x1b" "1AD4");
    EXPECT_EQ(Ask("\x1b" "1AD4"), first) << "a steady signal changed";
}

TEST_F(VirtualCardTest, TraceRecordsEveryCommandAndAnswer)
{
    const std::string trace = Home().Path() + "/trace.txt";
    const unsigned com = FreshComNumber();
    const uint64_t before = MonotonicMs();
    auto card = Start(com, {"--steady", "--trace", trace});
    ASSERT_TRUE(Open(com));
    Ask("\x1bRHB");
    Ask("\x1bSB00");
    Ask("xy\x1bRHC");
    Ask("\x1b" "1A23");
    comm.Close();
    card->Stop(SIGTERM);
    const uint64_t after = MonotonicMs();

    struct Line {
        std::string kind, hex, text;
    };
    const std::vector<Line> expected = {
        {"cmd", "1B524842", ".RHB"}, {"ans", "3541", "5A"},   {"cmd", "1B53423030", ".SB00"},
        // What the card holds after the write: directions B C D, outputs.
        {"state", "00FFFF000000", "......"},
        {"drop", "7879", "xy"},      {"cmd", "1B524843", ".RHC"}, {"ans", "4435", "D5"},
        {"cmd", "1B31413233", ".1A23"},
    };
    std::ifstream in(trace);
    std::string text;
    std::vector<Line> lines;
    uint64_t last = before;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        uint64_t ms = 0;
        Line l;
        std::string extra;
        ASSERT_TRUE(fields >> ms >> l.kind >> l.hex >> l.text) << text;
        EXPECT_FALSE(fields >> extra) << "more than four fields: " << text;
        EXPECT_GE(ms, last) << "time went back: " << text;
        EXPECT_LE(ms, after) << text;
        last = ms;
        lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), expected.size() + 1) << "one answer to the analogue read";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].kind, expected[i].kind) << "line " << i;
        EXPECT_EQ(lines[i].hex, expected[i].hex) << "line " << i;
        EXPECT_EQ(lines[i].text, expected[i].text) << "line " << i;
    }
    EXPECT_EQ(lines.back().kind, "ans");
    EXPECT_EQ(lines.back().text.size(), 4u);  // "d.dd"
    EXPECT_EQ(lines.back().hex.size(), 8u);
}

struct FaultCase {
    const char* name;
    std::vector<std::string> options;
    std::function<void(VirtualCardTest&, CComm&)> check;
};

// The card search's rule: exactly two hexadecimal digits within 500 ms.
bool AcceptedByTheSearch(CComm& comm)
{
    if (!comm.Write("\x1bRHB", 4))
        return false;
    char buf[20];
    const uint16_t n = comm.ReadTimed(buf, sizeof buf, 500);
    return IsHexPair(std::string(buf, n));
}

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FaultTest : public VirtualCardTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, MisbehavesAsAsked)
{
    const unsigned com = FreshComNumber();
    auto card = Start(com, GetParam().options);
    ASSERT_TRUE(Open(com));
    GetParam().check(*this, comm);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        FaultCase{"Silent", {"--fault", "silent"},
                  [](VirtualCardTest&, CComm& comm) { EXPECT_FALSE(AcceptedByTheSearch(comm)); }},
        FaultCase{"Echo", {"--fault", "echo"},
                  [](VirtualCardTest& t, CComm& comm) {
                      EXPECT_EQ(t.Ask("\x1bRHB"), "\x1bRHB");
                      EXPECT_EQ(t.Ask("junk"), "junk");
                      EXPECT_FALSE(AcceptedByTheSearch(comm));
                  }},
        FaultCase{"Garbage", {"--fault", "garbage"},
                  [](VirtualCardTest& t, CComm& comm) {
                      const std::string answer = t.Ask("\x1bRHC");
                      EXPECT_GE(answer.size(), 3u);
                      EXPECT_LE(answer.size(), 8u);
                      EXPECT_GE(t.Ask("\x1bSB00").size(), 3u) << "even unanswered commands";
                      EXPECT_FALSE(AcceptedByTheSearch(comm));
                  }},
        FaultCase{"Split", {"--fault", "split", "--delay", "400"},
                  [](VirtualCardTest& t, CComm& comm) {
                      EXPECT_TRUE(comm.Write("\x1bRHB", 4));
                      const std::string first = t.Collect(150);
                      const std::string second = t.Collect(1500);
                      EXPECT_EQ(first.size(), 1u);
                      EXPECT_EQ(second.size(), 1u);
                      EXPECT_TRUE(IsHexPair(first + second));
                  }},
        FaultCase{"Slow", {"--fault", "slow", "--delay", "900"},
                  [](VirtualCardTest& t, CComm& comm) {
                      EXPECT_FALSE(AcceptedByTheSearch(comm));
                      EXPECT_TRUE(IsHexPair(t.Collect(2000)));
                  }},
        FaultCase{"Flood", {"--fault", "flood"},
                  [](VirtualCardTest& t, CComm&) {
                      const auto start = Clock::now();
                      EXPECT_EQ(t.Collect(10000, 512).size(), 512u);
                      EXPECT_LT(MsSince(start), 8000);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualCardTest, HangsUpAfterTheGivenNumberOfCommands)
{
    const unsigned com = FreshComNumber();
    const std::string entry = Home().EntryPath(com);
    auto card = Start(com, {"--hangup-after", "2"});
    ASSERT_TRUE(Open(com));
    EXPECT_TRUE(IsHexPair(Ask("\x1bRHB")));
    EXPECT_FALSE(comm.IsGone());
    EXPECT_TRUE(IsHexPair(Ask("\x1bRHC")));

    const auto start = Clock::now();
    while (!comm.IsGone() && MsSince(start) < 5000)
        comm.WaitInput(100);
    EXPECT_TRUE(comm.IsGone()) << "the client saw no hang-up";
    EXPECT_FALSE(comm.Write("\x1bRHD", 4));
    EXPECT_EQ(Collect(300), "");
    EXPECT_EQ(card->WaitExit(5000), 0);
    EXPECT_EQ(LinkTarget(entry), testsupport::MaskedHome::MaskTarget());
    comm.Close();
    EXPECT_FALSE(Open(com));
}

TEST_F(VirtualCardTest, ServesClientsThatComeAndGo)
{
    const unsigned com = FreshComNumber();
    auto card = Start(com);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Open(com));
        EXPECT_TRUE(IsHexPair(Ask("\x1bRHB")));
        // Leave in the middle of a command: the next client is not confused.
        EXPECT_TRUE(comm.Write("\x1bRH", 3));
        ASSERT_TRUE(comm.Close());
    }
    ASSERT_TRUE(Open(com));
    EXPECT_TRUE(AcceptedByTheSearch(comm));
}

TEST_F(VirtualCardTest, RecoversFromAClientThatDiedHoldingThePort)
{
    const unsigned com = FreshComNumber();
    auto card = Start(com);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Takes the port and ends without closing it, as a crash would.
        _exit(portio::Open(com, {57600, 8, 0, 0, 0}) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not open the port";

    const auto start = Clock::now();
    bool opened = false;
    while (!(opened = Open(com)) && MsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(opened) << "the port stayed held after its holder died";
    EXPECT_TRUE(AcceptedByTheSearch(comm));
}

}  // namespace
}  // namespace serialtest

namespace serialtest {
namespace {

// A card that loses power behind an adapter that stays: the fault is
// switched on and off while a client holds the port.
TEST_F(VirtualCardTest, FaultIsSwitchedOnAndOffBySignal)
{
    const unsigned com = FreshComNumber();
    auto card = Start(com, {"--steady", "--fault", "silent", "--fault-paused"});
    ASSERT_TRUE(Open(com));
    EXPECT_EQ(Ask("\x1bRHB"), "5A");
    for (const char* want : {"", "5A", ""}) {
        card->Signal(SIGUSR1);
        // The switch takes effect at the card's next turn; ask until it shows.
        std::string got;
        const auto start = Clock::now();
        while ((got = Ask("\x1bRHB", 200)) != want && MsSince(start) < 5000) {
        }
        EXPECT_EQ(got, want);
    }
}

// SIGUSR2 pulls the card as an unplugged adapter (hang-up, the number leads
// nowhere) and the next one puts it back on the same number.
TEST_F(VirtualCardTest, PulledAndPutBackBySignalOnTheSameNumber)
{
    const unsigned com = FreshComNumber();
    auto card = Start(com, {"--steady"});
    ASSERT_TRUE(Open(com));
    EXPECT_EQ(Ask("\x1bRHB"), "5A");

    card->Signal(SIGUSR2);
    const auto pulled = Clock::now();
    while (!comm.IsGone() && MsSince(pulled) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(comm.IsGone());
    comm.Close();
    // Pulled stays pulled: no chaos-like return by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(Open(com));

    card->Signal(SIGUSR2);
    const auto back = Clock::now();
    bool open = false;
    while (!(open = Open(com)) && MsSince(back) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(open);
    EXPECT_EQ(Ask("\x1bRHB"), "5A");
}

std::vector<std::string> FaultKinds(const std::string& trace)
{
    std::ifstream in(trace);
    std::vector<std::string> kinds;
    std::string ms, kind, hex, text;
    while (in >> ms >> kind >> hex >> text)
        if (kind == "fault")
            kinds.push_back(text);
    return kinds;
}

// The chaos mode hangs up and comes back on the same number, and misanswers
// reads; its faults follow from the seed alone.
TEST_F(VirtualCardTest, ChaosFaultsAreSeededAndTheCardComesBack)
{
    std::vector<std::string> runs[2];
    for (auto& kinds : runs) {
        const unsigned com = FreshComNumber();
        const std::string trace = Home().Path() + "/chaos" + std::to_string(com) + ".trace";
        auto card = Start(com, {"--steady", "--chaos", "--chaos-period", "200", "--seed", "7", "--trace", trace});
        int good = 0, bad = 0, hangups = 0;
        const auto start = Clock::now();
        while (MsSince(start) < 7000) {
            if (!g_comHandle && !Open(com)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            comm.Write("\x1bRHB", 4);  // fails while the line is hung up
            const std::string got = Collect(80);
            (got == "5A" ? good : bad)++;
            if (comm.IsGone()) {
                ++hangups;
                comm.Close();
            }
        }
        card->Stop(SIGTERM);
        kinds = FaultKinds(trace);
        EXPECT_GT(good, 10);
        EXPECT_GT(bad, 3);
        EXPECT_GE(hangups, 1) << "no hang-up seen in " << kinds.size() << " faults";
        for (const char* kind : {"garbage", "late", "twice", "drop", "flood", "hangup"})
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
    }
    const std::size_t n = std::min(runs[0].size(), runs[1].size());
    ASSERT_GT(n, 10u);
    EXPECT_EQ(std::vector<std::string>(runs[0].begin(), runs[0].begin() + n),
              std::vector<std::string>(runs[1].begin(), runs[1].begin() + n));
}

}  // namespace
}  // namespace serialtest
