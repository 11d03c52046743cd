// The end of a test program that started the transfer thread, which runs
// detached.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// A detached thread still runs the toolkit's own bookkeeping for a moment
// after its last touch of the hold (which each test waits for); the
// toolkit's clean-up must not start under it, and nothing tells when it is
// done. Called between the tests and that clean-up.
inline void LetDetachedThreadsFinish()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace testsupport
