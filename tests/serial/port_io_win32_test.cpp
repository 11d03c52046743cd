// What only the Win32 backend can show: the driver's own view of the line
// after Open, the exclusive hold of a port, and how waits behave on a real
// COM handle. Run under Wine against pseudo-terminals that the test script
// links as COM ports.
#include "serial/win32_sdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "serial/port_io.h"
#include "tests/serial/far_end_win32.h"

namespace portio {
// Defined by the Windows backend for these tests.
void* NativeHandle(Handle h);
}  // namespace portio

namespace {

using wintest::ComFromEnv;
using wintest::FarEnd;

constexpr portio::LineSettings kCardLine{57600, 8, 0, 0, 0};

portio::LineSettings WithFlow(uint8_t flowControl)
{
    portio::LineSettings s = kCardLine;
    s.flowControl = flowControl;
    return s;
}

DCB ReadBack(portio::Handle h)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(static_cast<HANDLE>(portio::NativeHandle(h)), &dcb));
    return dcb;
}

double ProcessCpuMs()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// Opens a COM number that may be missing for a moment (a device that is
// being brought back by the test script).
portio::Handle OpenWithin(unsigned com, unsigned limitMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (portio::Handle h = portio::Open(com, kCardLine))
            return h;
        if (GetTickCount() - start >= limitMs)
            return nullptr;
        Sleep(50);
    }
}

TEST(Win32PortNames, DevicePathIsTheWin32NameOfTheComNumber)
{
    const struct {
        unsigned port;
        const char* path;
    } cases[] = {
        {0, ""},
        {1, "\\\\.\\COM1"},
        {7, "\\\\.\\COM7"},
        {254, "\\\\.\\COM254"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portio::DevicePath(c.port), c.path) << "port " << c.port;
}

TEST(Win32PortNames, OnlyASerialDeviceOpens)
{
    EXPECT_EQ(portio::Open(0, kCardLine), nullptr);
    for (const char* name : {"MORVIK_WINE_MASKED", "MORVIK_WINE_NOT_A_PORT"}) {
        const unsigned com = ComFromEnv(name);
        ASSERT_NE(com, 0u) << name << " is set by scripts/test-wine.sh";
        portio::PortReport report;
        portio::Handle h = portio::Open(com, kCardLine, &report);
        EXPECT_EQ(h, nullptr) << name;
        if (h)
            portio::Close(h);
        // Why, as the search tells the user: never "free", always a reason.
        EXPECT_NE(report.state, portio::PortState::Free) << name;
        EXPECT_FALSE(report.reason.empty()) << name;
        EXPECT_EQ(report.device, portio::DevicePath(com)) << name;
        const portio::PortReport probed = portio::Probe(com);
        EXPECT_NE(probed.state, portio::PortState::Free) << name << ": " << probed.reason;
        if (std::string(name) == "MORVIK_WINE_MASKED") {
            EXPECT_EQ(probed.state, portio::PortState::Missing) << probed.reason;
        }
    }
}

// The port end and the far end of a null-modem pair that stays up for the
// whole run.
class Win32Pair : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto lines = wintest::LinesFromEnv("MORVIK_WINE_POOL_LINES");
        ASSERT_FALSE(lines.empty()) << "MORVIK_WINE_POOL_LINES is set by scripts/test-wine.sh";
        port_ = lines.front().port;
        wintest::DrainPort(port_);
        far_ = std::make_unique<FarEnd>(lines.front().farCom);
        ASSERT_TRUE(far_->IsOpen()) << "far end COM" << lines.front().farCom;
        far_->Drain(50);
    }

    void TearDown() override
    {
        if (h_)
            portio::Close(h_);
    }

    portio::Handle OpenPort(const portio::LineSettings& s = kCardLine)
    {
        h_ = portio::Open(port_, s);
        return h_;
    }

    void ClosePort()
    {
        ASSERT_TRUE(portio::Close(h_));
        h_ = nullptr;
    }

    // What the port gives through ReadNow until size bytes have come or
    // limitMs have passed.
    std::string ReadUpTo(std::size_t size, DWORD limitMs)
    {
        std::string got;
        const DWORD start = GetTickCount();
        while (got.size() < size && GetTickCount() - start < limitMs) {
            char buffer[16];
            got.append(buffer, portio::ReadNow(h_, buffer, sizeof buffer));
            if (got.size() < size)
                portio::WaitInput(h_, 100);
        }
        return got;
    }

    unsigned port_ = 0;
    std::unique_ptr<FarEnd> far_;
    portio::Handle h_ = nullptr;
};

TEST_F(Win32Pair, OpenSetsTheCardLineAndReadsThatNeverWait)
{
    ASSERT_NE(OpenPort(), nullptr);
    const DCB dcb = ReadBack(h_);
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 57600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_FALSE(dcb.fParity);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_FALSE(dcb.fDsrSensitivity);
    if (wintest::UnderWine()) {
        RecordProperty("dtr", "not checked: Wine reports DTR on for a line without modem lines");
    } else {
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    }

    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(static_cast<HANDLE>(portio::NativeHandle(h_)), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
}

TEST_F(Win32Pair, FlowControlArgumentPicksTheHandshake)
{
    const struct {
        uint8_t flow;
        bool cts, dsr, xon;
    } cases[] = {
        {1, true, true, false},
        {2, false, false, true},
        {0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flowControl " << int(c.flow));
        ASSERT_NE(OpenPort(WithFlow(c.flow)), nullptr);
        const DCB dcb = ReadBack(h_);
        EXPECT_EQ(bool(dcb.fOutxCtsFlow), c.cts);
        // A pseudo-terminal has no DSR line for Wine to report.
        if (wintest::UnderWine()) {
            RecordProperty("dsr", "not checked: Wine reports no DSR handshake on a pseudo-terminal");
        } else {
            EXPECT_EQ(bool(dcb.fOutxDsrFlow), c.dsr);
        }
        EXPECT_EQ(bool(dcb.fOutX), c.xon);
        EXPECT_EQ(bool(dcb.fInX), c.xon);
        ClosePort();
    }

    // Any other value keeps the handshake that the driver reports.
    ASSERT_NE(OpenPort(WithFlow(2)), nullptr);
    ClosePort();
    ASSERT_NE(OpenPort(WithFlow(7)), nullptr);
    const DCB kept = ReadBack(h_);
    EXPECT_TRUE(kept.fOutX);
    EXPECT_TRUE(kept.fInX);
    EXPECT_FALSE(kept.fOutxCtsFlow);
    ClosePort();
    ASSERT_NE(OpenPort(WithFlow(0)), nullptr);
}

// Wine lets a second CreateFile of a held port through; the backend must
// refuse it all the same, and let go of the port on Close.
TEST_F(Win32Pair, HeldPortIsRefusedUntilClosed)
{
    ASSERT_NE(OpenPort(), nullptr);
    portio::PortReport report;
    EXPECT_EQ(portio::Open(port_, kCardLine, &report), nullptr);
    EXPECT_EQ(report.state, portio::PortState::Held) << report.reason;
    // Windows refuses the second open itself; Wine leaves it to the
    // program's own guard, which knows the holder is one of its windows.
    EXPECT_TRUE(report.reason == portio::kHeldReason || report.reason == portio::kHeldByMorvikReason)
        << report.reason;
    EXPECT_EQ(portio::Probe(port_).state, portio::PortState::Held);

    // The refused open did not disturb the holder.
    ASSERT_TRUE(portio::Write(h_, "ok", 2));
    EXPECT_EQ(far_->Receive(2, 3000), "ok");

    ClosePort();
    EXPECT_EQ(portio::Probe(port_).state, portio::PortState::Free);
    ASSERT_NE(OpenPort(), nullptr);
}

TEST_F(Win32Pair, WaitInputEndsWhenBytesComeAndReadNowKeepsTheirOrder)
{
    ASSERT_NE(OpenPort(), nullptr);
    std::thread sender([this] {
        Sleep(300);
        far_->Send("xyz");
    });
    const DWORD start = GetTickCount();
    portio::WaitInput(h_, 20000);
    const DWORD waited = GetTickCount() - start;
    sender.join();
    EXPECT_LT(waited, 10000u);

    EXPECT_EQ(ReadUpTo(3, 3000), "xyz");
    EXPECT_FALSE(portio::IsGone(h_));
}

// One read per answer: the wait's read takes all of it, and ReadNow hands it
// out in order before anything newer.
TEST_F(Win32Pair, WaitTakesAWholeAnswerAndHandsItOutInOrder)
{
    ASSERT_NE(OpenPort(), nullptr);
    // A first wait that runs out leaves its read pending, so the answer
    // goes to that read however late this thread comes to wait for it.
    portio::WaitInput(h_, 50);
    far_->Send("abcdef");
    portio::WaitInput(h_, 20000);

    DWORD errors = 0;
    COMSTAT status{};
    ASSERT_TRUE(ClearCommError(static_cast<HANDLE>(portio::NativeHandle(h_)), &errors, &status));
    EXPECT_EQ(status.cbInQue, 0u) << "part of the answer was left to a second read";

    char first = 0;
    ASSERT_EQ(portio::ReadNow(h_, &first, 1), 1u);
    EXPECT_EQ(first, 'a');
    // Bytes still to hand out end a wait at once, even with newer ones
    // queued behind them.
    far_->Send("gh");
    const DWORD start = GetTickCount();
    portio::WaitInput(h_, 20000);
    EXPECT_LT(GetTickCount() - start, 10000u);

    EXPECT_EQ(ReadUpTo(7, 5000), "bcdefgh");
}

TEST_F(Win32Pair, WakerCutsAWaitShortAndIsConsumed)
{
    ASSERT_NE(OpenPort(), nullptr);
    portio::Waker waker;
    std::thread other([&waker] {
        Sleep(200);
        waker.Wake();
    });
    DWORD start = GetTickCount();
    portio::WaitInput(h_, 20000, &waker);
    EXPECT_LT(GetTickCount() - start, 10000u);
    other.join();

    // A wake-up given before the wait ends the next wait at once, and only
    // that one.
    waker.Wake();
    start = GetTickCount();
    portio::WaitInput(h_, 20000, &waker);
    EXPECT_LT(GetTickCount() - start, 10000u);
    start = GetTickCount();
    portio::WaitInput(h_, 300, &waker);
    EXPECT_GE(GetTickCount() - start, 280u);
}

// The transfer thread may wait long and rely on the waker: a write from
// another thread meanwhile must reach the line at once, not after the wait,
// and the wait must still end on the byte that answers it.
TEST_F(Win32Pair, WriteGoesOutWhileAnotherThreadWaits)
{
    ASSERT_NE(OpenPort(), nullptr);
    portio::Waker waker;
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        portio::WaitInput(h_, 30000, &waker);
        ended = true;
    });
    Sleep(300);
    const DWORD writeStart = GetTickCount();
    const bool written = portio::Write(h_, "ping", 4);
    const DWORD writeTook = GetTickCount() - writeStart;
    const std::string seen = far_->Receive(4, 10000);
    far_->Send("p");
    const DWORD answerStart = GetTickCount();
    while (!ended && GetTickCount() - answerStart < 10000)
        Sleep(20);
    // Only so that the test ends: a wait the answer did not end fails.
    const bool answered = ended;
    if (!answered)
        waker.Wake();
    waiter.join();

    EXPECT_TRUE(written);
    EXPECT_LT(writeTook, 10000u) << "the write waited for the pending wait";
    EXPECT_EQ(seen, "ping");
    EXPECT_TRUE(answered) << "the answer did not end the wait within 10 s";
    char byte = 0;
    EXPECT_EQ(portio::ReadNow(h_, &byte, 1), 1u);
    EXPECT_EQ(byte, 'p');
}

TEST_F(Win32Pair, SilentWaitLastsItsWindowWithoutSpinning)
{
    ASSERT_NE(OpenPort(), nullptr);
    const double cpuStart = ProcessCpuMs();
    const DWORD start = GetTickCount();
    portio::WaitInput(h_, 1500);
    const DWORD waited = GetTickCount() - start;
    const double cpu = ProcessCpuMs() - cpuStart;
    // The tick count moves in steps of up to 16 ms.
    EXPECT_GE(waited, 1480u);
    EXPECT_LT(cpu, 0.5 * waited) << "the wait kept a core busy";
    EXPECT_FALSE(portio::IsGone(h_));

    char byte;
    EXPECT_EQ(portio::ReadNow(h_, &byte, 1), 0u);
}

TEST(Win32Vanishing, DeviceThatVanishesIsGoneAndNotWaitedOn)
{
    // The virtual card that hangs up after its second answer; the test script
    // brings it back for the next run.
    const unsigned com = ComFromEnv("MORVIK_WINE_VANISHING_CARD");
    ASSERT_NE(com, 0u) << "MORVIK_WINE_VANISHING_CARD is set by scripts/test-wine.sh";
    portio::Handle h = OpenWithin(com, 10000);
    ASSERT_NE(h, nullptr) << "COM" << com;

    ASSERT_TRUE(portio::Write(h, "\x1bRHB", 4));
    std::string answer;
    DWORD start = GetTickCount();
    while (answer.size() < 2 && GetTickCount() - start < 5000) {
        char buffer[4];
        answer.append(buffer, portio::ReadNow(h, buffer, sizeof buffer));
        portio::WaitInput(h, 200);
    }
    EXPECT_EQ(answer.size(), 2u) << "the card did not answer";
    EXPECT_FALSE(portio::IsGone(h));

    // The second command makes the card hang up (its answer may go with it).
    ASSERT_TRUE(portio::Write(h, "\x1bRHC", 4));
    start = GetTickCount();
    char byte = 0;
    while (!portio::IsGone(h) && GetTickCount() - start < 10000) {
        portio::WaitInput(h, 500);
        portio::ReadNow(h, &byte, 1);
    }
    ASSERT_TRUE(portio::IsGone(h));

    // Gone stays gone: nothing to read, nothing to write, no waiting.
    const double cpuStart = ProcessCpuMs();
    const DWORD waitStart = GetTickCount();
    portio::WaitInput(h, 5000);
    EXPECT_LT(GetTickCount() - waitStart, 2500u);
    EXPECT_LT(ProcessCpuMs() - cpuStart, 1000.0);
    EXPECT_EQ(portio::ReadNow(h, &byte, 1), 0u);
    EXPECT_FALSE(portio::Write(h, "b", 1));
    EXPECT_TRUE(portio::IsGone(h));
    portio::Close(h);
}

// A device that stops taking bytes must not hold the writer for ever.
TEST(Win32Stuck, WriteToADeviceThatTakesNothingGivesUp)
{
    // Nobody reads the far end of this line: its buffers fill, then nothing
    // moves.
    const unsigned com = ComFromEnv("MORVIK_WINE_STUCK");
    ASSERT_NE(com, 0u) << "MORVIK_WINE_STUCK is set by scripts/test-wine.sh";
    portio::Handle h = portio::Open(com, kCardLine);
    ASSERT_NE(h, nullptr) << "COM" << com;
    static char block[512 * 1024];
    const DWORD start = GetTickCount();
    EXPECT_FALSE(portio::Write(h, block, sizeof block));
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 4900u) << "gave up on a device that might still take bytes";
    EXPECT_LT(took, 60000u);
    EXPECT_FALSE(portio::IsGone(h)) << "a stuck device is not a vanished one";
    portio::Close(h);
}

}  // namespace
