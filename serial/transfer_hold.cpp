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
        parked_ = false;
        portGone_ = false;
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
    if (parked_) {
        held_ = true;
        return HoldResult::Held;
    }
    lock.unlock();
    waker_.Wake();
    changed_.notify_all();
    lock.lock();
    changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                      [this] { return held_ || !currentRunning_; });
    if (held_)
        return HoldResult::Held;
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
        if (parked_) {
            held_ = false;
            // A thread held while parked still waits for input. With a
            // command in the slot it makes a pass now to send it; with none
            // it has nothing to do and stays parked (input wakes it).
            if (g_txRead != g_txWrite) {
                parked_ = false;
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

bool TransferHold::ThreadStarted(uint32_t generation)
{
    Lock lock(mutex_);
    ++running_;
    if (generation != generation_)
        return false;
    currentRunning_ = true;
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
    parked_ = false;
    if (!holdWanted_)
        return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holdWanted_ || generation != generation_; });
    held_ = false;
}

void TransferHold::Park(uint32_t generation)
{
    Lock lock(mutex_);
    if (generation == generation_)
        parked_ = true;
}

bool TransferHold::MarkActive(uint32_t generation)
{
    Lock lock(mutex_);
    if (generation != generation_)
        return false;
    g_linkActive = true;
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
