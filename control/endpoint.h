// The control endpoint of one running program: a local socket (a named pipe
// on Windows) that only the same user can reach, serving a Session per
// client. It wakes only when a client connects or has something to say or
// to take: no periodic wake-up. Everything runs on the event loop's thread;
// no client can block it (non-blocking I/O, bounded queues, bounded clients).
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace control {

class CardLink;

constexpr int kMaxClients = 16;
// Output waiting for a client that does not read; beyond it the client is
// told why and closed.
constexpr std::size_t kMaxQueuedOutput = 256 * 1024;
// A client that has left half a line this long gives its place to a new
// client when all places are taken (checked only then: no timer).
constexpr auto kHalfLineLimit = std::chrono::seconds(5);

class Endpoint {
public:
    virtual ~Endpoint() = default;
    // Where clients reach it.
    virtual std::string Address() const = 0;

    // Starts serving link from the running event loop; null with a reason
    // when it cannot.
    static std::unique_ptr<Endpoint> Start(CardLink& link, std::string* why);
};

}  // namespace control
