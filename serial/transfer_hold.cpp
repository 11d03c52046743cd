#include "serial/transfer_hold.h"

#include <chrono>

#include "app/link_state.h"

// Never destroyed: a transfer thread stuck in a write to a dead device may
// still use it while the process exits.
TransferHold& g_transferHold = *new TransferHold;

using Lock = std::unique_lock<std::mutex>;

void TransferHold::DropLink()
{
    {
        Lock lock(mutex_);
        g_linkActive = false;
        ++generation_;
        currentRunning_ = false;
        holdWanted_ = false;
        held_ = false;
        portGone_ = false;
        parked_ = false;
        portReached_ = false;
        opening_ = false;
        openFailed_ = false;
        arrivals_ = heldArrival_ = grantedArrival_ = 0;
    }
    changed_.notify_all();
    waker_.Wake();
}

uint32_t TransferHold::Generation()
{
    Lock lock(mutex_);
    return generation_;
}

TransferHold::HoldResult TransferHold::Hold(uint32_t limitMs)
{
    Lock lock(mutex_);
    if (!currentRunning_)
        return HoldResult::NoThread;
    holdWanted_ = true;
    // Parked: the pass after its last arrival is done, it touches nothing
    // until its next arrival, which then waits for this hold.
    const auto grantParked = [this] {
        grantedArrival_ = arrivals_;
        return HoldResult::Held;
    };
    if (parked_)
        return grantParked();
    lock.unlock();
    waker_.Wake();
    changed_.notify_all();
    lock.lock();
    // held_ is true only while the thread waits at its check for a release
    // that has not come; one released but not yet on its way (starved of the
    // CPU) will make a pass: it is never granted again before that pass.
    const auto heldAfterPass = [this] { return held_ && heldArrival_ != grantedArrival_; };
    changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                      [&] { return parked_ || heldAfterPass() || !currentRunning_; });
    if (parked_ && currentRunning_)
        return grantParked();
    if (heldAfterPass()) {
        grantedArrival_ = heldArrival_;
        return HoldResult::Held;
    }
    // Not there in time, or the thread ended meanwhile: withdraw the request
    // so that the thread never stops for a hold that nobody waits on.
    holdWanted_ = false;
    lock.unlock();
    changed_.notify_all();
    return HoldResult::TimedOut;
}

void TransferHold::Release()
{
    bool wake = false;
    {
        Lock lock(mutex_);
        holdWanted_ = false;
        ++releases_;
        // A thread held at its check is on its way now, whether or not it
        // gets the CPU before the next hold is asked for.
        held_ = false;
        if (parked_) {
            // A thread held while parked still waits for input. With a
            // command in the slot it makes a pass now to send it, and its
            // next arrival, before that pass, grants no hold; with none it
            // has nothing to do and stays parked (input wakes it).
            if (g_txRead != g_txWrite) {
                parked_ = false;
                grantedArrival_ = arrivals_ + 1;
                wake = true;
            }
        }
    }
    changed_.notify_all();
    if (wake)
        waker_.Wake();
}

bool TransferHold::WaitEnded(uint32_t limitMs)
{
    Lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [this] { return running_ == 0; });
}

bool TransferHold::PortGone()
{
    Lock lock(mutex_);
    return portGone_;
}

bool TransferHold::PortReached()
{
    Lock lock(mutex_);
    return portReached_;
}

bool TransferHold::PortUnreachable(std::chrono::milliseconds sinceFound)
{
    Lock lock(mutex_);
    if (portReached_ || sinceFound < kReachLimit)
        return false;
    const bool slowFirstOpen = opening_ && !openFailed_;
    return !slowFirstOpen || sinceFound >= kSlowOpenLimit;
}

bool TransferHold::ThreadStarted(uint32_t generation)
{
    Lock lock(mutex_);
    ++running_;
    if (generation != generation_)
        return false;
    currentRunning_ = true;
    arrivals_ = heldArrival_ = grantedArrival_ = 0;
    return true;
}

void TransferHold::ThreadEnded(uint32_t generation)
{
    // Notified under the lock: a waiter may let the process end as soon as it
    // sees the count drop, and this is the thread's last touch of the hold.
    Lock lock(mutex_);
    --running_;
    if (generation == generation_) {
        currentRunning_ = false;
        held_ = false;
        parked_ = false;
    }
    changed_.notify_all();
}

void TransferHold::CheckPoint(uint32_t generation)
{
    Lock lock(mutex_);
    if (generation != generation_)
        return;
    const uint64_t arrival = ++arrivals_;
    parked_ = false;
    // An arrival that counts as granted already has a pass to make first.
    if (!holdWanted_ || arrival == grantedArrival_)
        return;
    // Held until this hold is released (or withdrawn, or the link dropped);
    // a new request made before this thread got going again does not keep
    // it here: it is granted at the next arrival, after a pass.
    const uint64_t releases = releases_;
    held_ = true;
    heldArrival_ = arrival;
    changed_.notify_all();
    changed_.wait(lock, [&] {
        return releases_ != releases || generation != generation_ ||
               (!holdWanted_ && grantedArrival_ != arrival);
    });
    held_ = false;
}

void TransferHold::WatchReceived(std::function<void()> received)
{
    Lock lock(mutex_);
    received_ = std::move(received);
    receivedWatched_ = static_cast<bool>(received_);
}

void TransferHold::Received()
{
    // Nothing but an atomic load while nobody watches.
    if (!receivedWatched_.load(std::memory_order_relaxed))
        return;
    std::function<void()> received;
    {
        Lock lock(mutex_);
        received = received_;
    }
    if (received)
        received();
}

void TransferHold::Park(uint32_t generation)
{
    {
        Lock lock(mutex_);
        if (generation != generation_)
            return;
        parked_ = true;
    }
    // A hold that waits for the thread may now be granted.
    changed_.notify_all();
}

void TransferHold::OpenStarting(uint32_t generation)
{
    Lock lock(mutex_);
    if (generation == generation_)
        opening_ = true;
}

bool TransferHold::MarkActive(uint32_t generation, bool opened)
{
    Lock lock(mutex_);
    if (generation != generation_)
        return false;
    g_linkActive = true;
    opening_ = false;
    if (opened)
        portReached_ = true;
    else
        openFailed_ = true;
    return true;
}

bool TransferHold::Current(uint32_t generation)
{
    Lock lock(mutex_);
    return generation == generation_;
}

void TransferHold::MarkPortGone(uint32_t generation)
{
    Lock lock(mutex_);
    if (generation == generation_)
        portGone_ = true;
}

void TransferHold::Nap(uint32_t generation, uint32_t ms)
{
    Lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return holdWanted_ || generation != generation_; });
}
