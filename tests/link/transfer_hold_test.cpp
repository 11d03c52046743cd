// The hold handshake between the receive tick and the transfer thread.
#include "serial/transfer_hold.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <time.h>
#endif

#include <gtest/gtest.h>

#include "app/link_state.h"

namespace {

using HoldResult = TransferHold::HoldResult;
using Clock = std::chrono::steady_clock;

// A stand-in transfer loop: counts its passes; a pass may be made to block.
struct Loop {
    TransferHold& hold;
    uint32_t generation;
    std::atomic<long> passes{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> stuck{false};
    std::thread thread;

    Loop(TransferHold& h) : hold(h), generation(h.Generation())
    {
        thread = std::thread([this] {
            if (hold.ThreadStarted(generation)) {
                while (!stop) {
                    hold.CheckPoint(generation);
                    if (!hold.Current(generation))
                        break;
                    ++passes;
                    while (stuck && !stop)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            hold.ThreadEnded(generation);
        });
    }
    ~Loop()
    {
        stop = true;
        hold.Release();
        thread.join();
    }
    void WaitPasses(long n)
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (passes < n && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(passes, n);
    }
};

// A stand-in transfer loop as the real one runs it: after each pass it
// parks and sleeps until its waker is woken (as a byte arriving would).
struct ParkingLoop {
    TransferHold& hold;
    uint32_t generation;
    std::atomic<long> passes{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    ParkingLoop(TransferHold& h) : hold(h), generation(h.Generation())
    {
        thread = std::thread([this] {
            if (hold.ThreadStarted(generation)) {
                while (!stop) {
                    hold.CheckPoint(generation);
                    if (!hold.Current(generation))
                        break;
                    ++passes;
                    hold.Park(generation);
                    portio::WaitInput(nullptr, 60000, &hold.Waker());
                }
            }
            hold.ThreadEnded(generation);
        });
    }
    ~ParkingLoop()
    {
        stop = true;
        hold.DropLink();
        thread.join();
    }
    bool PassesReach(long n)
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (passes < n && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return passes >= n;
    }
};

// A parked thread is held without being woken; the release wakes it only
// when there is a command to send; input that wakes it during a hold does
// not let it make a pass before the release.
TEST(TransferHold, ParkedThreadIsHeldAsleepAndWokenOnlyToSend)
{
    uint8_t slot[4] = {};
    g_txRead = g_txWrite = slot;
    TransferHold hold;
    ParkingLoop loop(hold);
    ASSERT_TRUE(loop.PassesReach(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long parked = loop.passes;

    // Nothing placed: no pass, before or after the release.
    ASSERT_EQ(hold.Hold(5000), HoldResult::Held);
    hold.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(loop.passes, parked);

    // A command placed: the release brings one pass.
    ASSERT_EQ(hold.Hold(5000), HoldResult::Held);
    g_txWrite = slot + 4;
    hold.Release();
    EXPECT_TRUE(loop.PassesReach(parked + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(hold.Hold(5000), HoldResult::Held);
    g_txWrite = g_txRead;  // sent
    const long sent = loop.passes;
    EXPECT_EQ(sent, parked + 1);

    // Input during the hold wakes the thread, which then waits for the
    // release before its pass.
    hold.Waker().Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(loop.passes, sent);
    hold.Release();
    EXPECT_TRUE(loop.PassesReach(sent + 1));
    g_txRead = g_txWrite = nullptr;
}

TEST(TransferHold, NoThreadMeansNoHoldAndNoWait)
{
    TransferHold hold;
    const auto start = Clock::now();
    EXPECT_EQ(hold.Hold(5000), HoldResult::NoThread);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(hold.WaitEnded(0));
}

TEST(TransferHold, HeldThreadMakesNoPassUntilReleased)
{
    TransferHold hold;
    Loop loop(hold);
    loop.WaitPasses(3);

    ASSERT_EQ(hold.Hold(5000), HoldResult::Held);
    const long frozen = loop.passes;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(loop.passes, frozen);

    hold.Release();
    loop.WaitPasses(frozen + 3);
}

// What a tick placed in the slot is sent by the pass after its hold: a new
// hold is never granted to a thread released but not yet on its way.
TEST(TransferHold, EveryHoldFollowsAPassSinceTheLastOne)
{
    TransferHold hold;
    Loop loop(hold);
    loop.WaitPasses(1);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(hold.Hold(5000), HoldResult::Held);
        const long at = loop.passes;
        hold.Release();
        ASSERT_EQ(hold.Hold(5000), HoldResult::Held);
        ASSERT_GT(loop.passes, at) << "held again without a pass, round " << i;
        hold.Release();
    }
}

TEST(TransferHold, StuckThreadTimesOutAndIsNotHeldLater)
{
    TransferHold hold;
    Loop loop(hold);
    loop.WaitPasses(1);
    loop.stuck = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    EXPECT_EQ(hold.Hold(50), HoldResult::TimedOut);
    // The withdrawn request must not catch the thread once it comes free.
    const long before = loop.passes;
    loop.stuck = false;
    loop.WaitPasses(before + 3);
}

TEST(TransferHold, DropEndsTheLinkOfTheOldGeneration)
{
    TransferHold hold;
    const uint32_t old = hold.Generation();
    ASSERT_TRUE(hold.MarkActive(old));
    EXPECT_TRUE(g_linkActive);

    hold.DropLink();
    EXPECT_FALSE(g_linkActive);
    EXPECT_FALSE(hold.Current(old));
    // An old thread that just tried to open its port must not revive the link.
    EXPECT_FALSE(hold.MarkActive(old));
    EXPECT_FALSE(g_linkActive);
    // A thread created before the drop that starts only now ends at once.
    EXPECT_FALSE(hold.ThreadStarted(old));
    hold.ThreadEnded(old);
    EXPECT_TRUE(hold.WaitEnded(0));
}

TEST(TransferHold, DropEndsARunningLoopAndItsHoldTarget)
{
    TransferHold hold;
    Loop loop(hold);
    loop.WaitPasses(1);
    hold.DropLink();
    EXPECT_TRUE(hold.WaitEnded(5000));
    EXPECT_EQ(hold.Hold(5000), HoldResult::NoThread);
}

TEST(TransferHold, NapIsCutShortByAHoldRequestOrADrop)
{
    TransferHold hold;
    const uint32_t generation = hold.Generation();
    ASSERT_TRUE(hold.ThreadStarted(generation));

    std::thread napper([&] {
        hold.Nap(generation, 60000);
        hold.CheckPoint(generation);
        hold.Nap(generation, 60000);
        hold.ThreadEnded(generation);
    });
    const auto start = Clock::now();
    ASSERT_EQ(hold.Hold(20000), HoldResult::Held);
    hold.Release();
    hold.DropLink();
    napper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

TEST(TransferHold, PortGoneBelongsToTheCurrentLinkOnly)
{
    TransferHold hold;
    const uint32_t generation = hold.Generation();
    hold.MarkPortGone(generation);
    EXPECT_TRUE(hold.PortGone());
    hold.DropLink();
    EXPECT_FALSE(hold.PortGone());
    hold.MarkPortGone(generation);  // a stale thread's report is ignored
    EXPECT_FALSE(hold.PortGone());
}

}  // namespace

#ifndef _WIN32
namespace {

// Keeps the thread that receives it off the CPU for a while, as a loaded
// machine does to a thread of the lowest priority.
constexpr long kStarveMs = 60;
void Starve(int)
{
    timespec pause{0, kStarveMs * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

enum class Trigger { InputDuringHold, WakeUpLeftOver, None };

}  // namespace

// A thread that was held at its check and released is on its way to a pass
// even when it has not run yet: the next hold waits for that pass instead of
// being granted with the pass about to run inside it.
TEST(TransferHold, NoPassStartsInsideAGrantedHold)
{
    struct sigaction action {};
    action.sa_handler = Starve;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

    const struct {
        Trigger trigger;
        bool starved;
        const char* name;
    } cases[] = {
        {Trigger::InputDuringHold, true, "input during a parked hold, starved thread"},
        {Trigger::InputDuringHold, false, "input during a parked hold, running thread"},
        {Trigger::WakeUpLeftOver, true, "wake-up left over, starved thread"},
        {Trigger::WakeUpLeftOver, false, "wake-up left over, running thread"},
        {Trigger::None, true, "no trigger, starved thread"},
        {Trigger::None, false, "no trigger, running thread"},
    };
    uint8_t slot[4] = {};
    g_txRead = g_txWrite = slot;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferHold hold;
        ParkingLoop loop(hold);
        ASSERT_TRUE(loop.PassesReach(1));
        for (int round = 0; round < 4; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (c.trigger == Trigger::WakeUpLeftOver)
                hold.Waker().Wake();
            ASSERT_EQ(hold.Hold(5000), HoldResult::Held);
            if (c.trigger == Trigger::InputDuringHold)
                hold.Waker().Wake();
            // Lets a woken thread reach its check and wait there.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (c.starved) {
                ASSERT_EQ(pthread_kill(loop.thread.native_handle(), SIGUSR2), 0);
            }
            hold.Release();
            if (c.starved)
                std::this_thread::sleep_for(std::chrono::milliseconds(kStarveMs - 10));

            ASSERT_EQ(hold.Hold(5000), HoldResult::Held);
            const long at = loop.passes;
            // Longer than the thread is kept off the CPU.
            std::this_thread::sleep_for(std::chrono::milliseconds(kStarveMs + 40));
            EXPECT_EQ(loop.passes, at) << "a pass ran inside a granted hold, round " << round;
            hold.Release();
        }
    }
    g_txRead = g_txWrite = nullptr;
    sigaction(SIGUSR2, &previous, nullptr);
}
#endif

// The link is given up when its port is not reached within a second of the
// card being found, unless the thread's first open is still under way (a
// radio link coming up, an adapter re-plugged): that gets ten seconds.
TEST(TransferHold, OnlyAFirstOpenStillUnderWayIsGivenMoreTimeToReachThePort)
{
    using std::chrono::milliseconds;
    enum Step { Starts, Opening, Failed, Opened };
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool at500, at1500, at11000;  // given up then
    } cases[] = {
        {"no thread", {}, false, true, true},
        {"thread never opening", {Starts}, false, true, true},
        {"first open under way", {Starts, Opening}, false, false, true},
        {"open failed, napping", {Starts, Opening, Failed}, false, true, true},
        {"open failed, next under way", {Starts, Opening, Failed, Opening}, false, true, true},
        {"port opened", {Starts, Opening, Opened}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferHold hold;
        const uint32_t generation = hold.Generation();
        for (Step step : c.steps) {
            switch (step) {
            case Starts: ASSERT_TRUE(hold.ThreadStarted(generation)); break;
            case Opening: hold.OpenStarting(generation); break;
            case Failed: ASSERT_TRUE(hold.MarkActive(generation, false)); break;
            case Opened: ASSERT_TRUE(hold.MarkActive(generation, true)); break;
            }
        }
        EXPECT_EQ(hold.PortUnreachable(milliseconds(500)), c.at500);
        EXPECT_EQ(hold.PortUnreachable(milliseconds(1500)), c.at1500);
        EXPECT_EQ(hold.PortUnreachable(milliseconds(11000)), c.at11000);
        // A link dropped meanwhile does not count the old thread's open.
        hold.DropLink();
        EXPECT_TRUE(hold.PortUnreachable(milliseconds(1500)));
        if (!c.steps.empty())
            hold.ThreadEnded(generation);
    }
}
