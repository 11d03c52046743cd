// Deadlines for test helpers that wait on file descriptors and processes.
#pragma once

#include <chrono>

namespace testsupport {

using Clock = std::chrono::steady_clock;

// Milliseconds left until end, 0 once it has passed: a poll() time-out.
inline int MsLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Milliseconds since start.
inline long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace testsupport
