// The transfer thread on a real pseudo-terminal, driven the way the receive
// tick drives it: the buffers are touched only while the thread is held.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "app/link_state.h"
#include "serial/comm.h"
#include "serial/rxtx_thread.h"
#include "serial/transfer_hold.h"
#include "tests/support/detached_threads.h"
#include "tests/support/masked_home.h"
#include "tests/support/pty.h"

namespace {

using testsupport::MaskedHome;
using testsupport::Pty;
using HoldResult = TransferHold::HoldResult;

constexpr unsigned kCom = 7;

bool WaitFor(const std::function<bool()>& condition, int seconds = 10)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs fn on the buffers while the thread is held, as the receive tick does.
template <typename Fn>
void WithThreadHeld(Fn fn)
{
    ASSERT_EQ(g_transferHold.Hold(5000), HoldResult::Held);
    fn();
    g_transferHold.Release();
}

class TransferThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_transferHold.DropLink();
        ASSERT_TRUE(g_transferHold.WaitEnded(5000));
        g_probePort = kCom;
        g_baudIndex = 6;
        g_txBase = g_txRead = g_txWrite = g_txBuffer;
        g_rxBase = g_rxRead = g_rxWrite = g_rxBuffer;
    }
    void TearDown() override
    {
        g_transferHold.DropLink();
        EXPECT_TRUE(g_transferHold.WaitEnded(5000));
    }

    static void Start()
    {
        auto* thread = new Thread_UART_RxTx();
        ASSERT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
        thread->SetPriority(0);
        ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    }
    void StartOnCard()
    {
        home_.Point(kCom, card_.SlavePath());
        Start();
        ASSERT_TRUE(WaitFor([] { return g_linkActive.load(); }));
    }
    // What the thread has stored since the ring was last emptied.
    static std::string TakeReceived()
    {
        std::string bytes;
        WithThreadHeld([&] {
            bytes.assign(reinterpret_cast<char*>(g_rxRead), g_rxWrite - g_rxRead);
            g_rxRead = g_rxWrite = g_rxBuffer;
        });
        return bytes;
    }
    static void PlaceCommand(const std::string& bytes)
    {
        WithThreadHeld([&] {
            std::memcpy(g_txBase, bytes.data(), bytes.size());
            g_txRead = g_txBase;
            g_txWrite = g_txBase + bytes.size();
        });
    }

    // The line's speed as the port's settings have it. A port the thread
    // opens is set to the link's 57600 bit/s; the pair keeps its settings
    // after it is closed again, so a brief open shows as well.
    speed_t LineSpeed()
    {
        termios t{};
        EXPECT_EQ(tcgetattr(card_.Slave(), &t), 0);
        return cfgetospeed(&t);
    }
    void SetLineSpeed(speed_t speed)
    {
        termios t{};
        ASSERT_EQ(tcgetattr(card_.Slave(), &t), 0);
        cfsetspeed(&t, speed);
        ASSERT_EQ(tcsetattr(card_.Slave(), TCSANOW, &t), 0);
    }

    MaskedHome home_;
    Pty card_;
};

TEST_F(TransferThread, SendsTheSlotOnceAndStoresTheReply)
{
    StartOnCard();
    const std::string command("\x1bRHB", 4);
    PlaceCommand(command);
    EXPECT_EQ(card_.Receive(4, 5000), command);
    WithThreadHeld([] { EXPECT_EQ(g_txRead, g_txWrite); });
    EXPECT_EQ(card_.ReceiveFor(100), "");  // sent once, not again

    ASSERT_TRUE(card_.Send("3F"));
    std::string got;
    ASSERT_TRUE(WaitFor([&] { return (got += TakeReceived()).size() >= 2; }));
    EXPECT_EQ(got, "3F");
}

TEST_F(TransferThread, ReceiveRingWrapsAtItsEnd)
{
    StartOnCard();
    ASSERT_TRUE(card_.Send(std::string(1000, 'a')));
    auto stored = [] {
        long n = 0;
        WithThreadHeld([&] { n = g_rxWrite - g_rxBase; });
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return stored() == 1000; }));
    ASSERT_TRUE(card_.Send(std::string(24, 'b') + "wrap!"));
    ASSERT_TRUE(WaitFor([&] { return stored() == 5; }));
    WithThreadHeld([] {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(g_rxBuffer), 6), "wrap!a");
        EXPECT_EQ(g_rxBuffer[1023], 'b');
    });
}

TEST_F(TransferThread, DropClosesThePortAndEndsTheThread)
{
    StartOnCard();
    g_transferHold.DropLink();
    ASSERT_TRUE(g_transferHold.WaitEnded(5000));
    CComm comm;  // the port is free again at once
    EXPECT_TRUE(comm.Open(kCom, 57600, 8, 0, 0, 0));
    comm.Close();
}

// A thread whose port never opens keeps trying; a drop must still end it,
// even though each of its attempts marks the link active.
TEST_F(TransferThread, ThreadStillOpeningEndsOnDropAndNeverOpensLater)
{
    // Another program holds the port.
    home_.Point(kCom, card_.SlavePath());
    const int blocker = open(card_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(blocker, 0);
    ASSERT_EQ(flock(blocker, LOCK_EX | LOCK_NB), 0);
    SetLineSpeed(B9600);
    Start();
    ASSERT_TRUE(WaitFor([] { return g_linkActive.load(); }));

    g_transferHold.DropLink();
    ASSERT_TRUE(g_transferHold.WaitEnded(5000));
    EXPECT_FALSE(g_linkActive);
    close(blocker);

    // The port is free now; nothing of the dropped link may take it, not
    // even for a moment (longer than the thread's retry pause).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B9600)) << "a thread of the dropped link opened the port";
    CComm comm;
    EXPECT_TRUE(comm.Open(kCom, 57600, 8, 0, 0, 0));
    comm.Close();
    EXPECT_FALSE(g_linkActive);
}

TEST_F(TransferThread, ThreadOfALinkDroppedBeforeItRanNeverOpens)
{
    home_.Point(kCom, card_.SlavePath());
    SetLineSpeed(B9600);
    auto* thread = new Thread_UART_RxTx();
    ASSERT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
    g_transferHold.DropLink();
    ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(g_transferHold.WaitEnded(5000));
    EXPECT_FALSE(g_linkActive);
    // The thread may not have started yet when the wait above looked: give
    // it time to do whatever it would.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B9600)) << "the thread of the dropped link opened the port";
}

TEST_F(TransferThread, VanishedDeviceIsReportedAndTheThreadLetsGo)
{
    StartOnCard();
    card_.CloseMaster();
    EXPECT_TRUE(WaitFor([] { return g_transferHold.PortGone(); }));
    EXPECT_TRUE(g_transferHold.WaitEnded(5000));
}

TEST_F(TransferThread, SilentCardKeepsTheLinkWithoutSpinning)
{
    StartOnCard();
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = ProcessCpuSeconds() - before;
    EXPECT_TRUE(g_linkActive);
    EXPECT_FALSE(g_transferHold.PortGone());
    // A loop that never waits burns the whole second.
    EXPECT_LT(used, 0.5);
}

TEST_F(TransferThread, PortThatNeverOpensIsRetriedWithoutSpinning)
{
    Start();  // COM7 is masked: it never opens
    ASSERT_TRUE(WaitFor([] { return g_linkActive.load(); }));
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(ProcessCpuSeconds() - before, 0.5);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer wx;
    if (!wx.IsOk())
        return 1;
    const int status = RUN_ALL_TESTS();
    testsupport::LetDetachedThreadsFinish();
    return status;
}
