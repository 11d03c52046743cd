// The handshake between the user-interface thread and the transfer thread.
//
// The receive tick may work on the buffers only while the transfer thread is
// really stopped between two passes of its loop. The thread library's own
// pause does not give that everywhere (on GTK it reports "paused" before the
// thread has stopped, on Windows it suspends the thread anywhere), so the
// hold is made here with a mutex and a condition variable, which also gives
// the two threads a proper happens-before for the buffers.
//
// It also carries the link generation: every drop of the link starts a new
// generation, and a transfer thread of an older one never opens a port again
// and ends at its next pass, whether or not its port had opened.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "serial/port_io.h"

// A link whose transfer thread has not opened the card's port this long
// after the card was found never will (no thread, or an open that failed:
// the port taken by another program meanwhile)...
constexpr std::chrono::milliseconds kReachLimit{1000};
// ...unless its first open is still in progress: that is given this long.
constexpr std::chrono::milliseconds kSlowOpenLimit{10000};

class TransferHold {
public:
    enum class HoldResult { Held, NoThread, TimedOut };

    // --- user-interface thread ---

    // Drops the link: clears g_linkActive and starts a new generation, so that
    // a transfer thread still running closes its port and ends.
    void DropLink();
    // The generation a transfer thread created now will serve.
    uint32_t Generation();

    // Asks the transfer thread of the current link to stop at its loop check
    // and waits, at most limitMs, until it is held there. Only after Held may
    // the caller touch the buffers, and it must then call Release(). A hold
    // is granted only once the thread has made a pass since the last one, so
    // that what the caller placed in the slot then has been sent. A thread
    // parked in its wait for input (see Park) is held at once, without being
    // woken; Release then wakes it for a pass only when the slot holds a
    // command.
    HoldResult Hold(uint32_t limitMs);
    void Release();

    // While set, received() is called on the transfer thread each time it has
    // stored bytes from the port (for a caller that wants a reply before the
    // receive tick takes it in); empty to stop. received() must only post.
    void WatchReceived(std::function<void()> received);

    // Waits at most limitMs until no transfer thread runs. True if none does.
    bool WaitEnded(uint32_t limitMs);
    // The port of the current link failed: its device is gone.
    bool PortGone();
    // The thread of the current link has opened its port.
    bool PortReached();
    // The current link will not reach its port: sinceFound after the card
    // was found, no thread has opened it and none is still in its first,
    // merely slow, attempt to (some adapters take seconds to open).
    bool PortUnreachable(std::chrono::milliseconds sinceFound);

    // --- transfer thread ---

    // Registers a running thread of the given generation. False: that link
    // was dropped already and the thread is to end at once.
    bool ThreadStarted(uint32_t generation);
    void ThreadEnded(uint32_t generation);
    // The check at the top of the loop: stays here while a hold is wanted.
    void CheckPoint(uint32_t generation);
    // Said after a pass, before the thread waits for input: until it next
    // reaches CheckPoint it touches no buffer, so a hold may be granted
    // without waking it. That keeps a quiet link free of wake-ups between
    // the commands and their replies.
    void Park(uint32_t generation);
    // Bytes from the port have been stored.
    void Received();
    // Said before each attempt to open the port; MarkActive ends it.
    void OpenStarting(uint32_t generation);
    // Sets g_linkActive after an attempt to open the port (opened: whether it
    // succeeded) and ends the attempt, unless the link of this generation has been dropped
    // meanwhile. False: the thread is stale.
    bool MarkActive(uint32_t generation, bool opened = false);
    bool Current(uint32_t generation);
    void MarkPortGone(uint32_t generation);
    // A pause between two attempts to open the port, cut short by a hold
    // request or a drop of the link.
    void Nap(uint32_t generation, uint32_t ms);

    // Wakes the thread's wait on its port when a hold is wanted or the link
    // is dropped.
    portio::Waker& Waker() { return waker_; }

private:
    bool CurrentRunning() const { return currentRunning_; }

    std::mutex mutex_;
    std::condition_variable changed_;
    portio::Waker waker_;
    uint32_t generation_ = 1;
    int running_ = 0;             // threads of any generation still running
    bool currentRunning_ = false; // the thread of generation_ runs
    bool holdWanted_ = false;
    bool held_ = false;
    bool portGone_ = false;
    bool parked_ = false;         // the current thread waits for input after a pass
    bool portReached_ = false;
    bool opening_ = false;        // the current thread is inside an open
    bool openFailed_ = false;     // an open of the current thread has failed
    // Arrivals of the current thread at its loop check; a hold is granted at
    // a later arrival than the last granted one, that is after a pass.
    uint64_t arrivals_ = 0;
    uint64_t heldArrival_ = 0;
    uint64_t grantedArrival_ = 0;
    uint64_t releases_ = 0;
    std::atomic<bool> receivedWatched_{false};
    std::function<void()> received_;
};

// The one hold of the process.
extern TransferHold& g_transferHold;
