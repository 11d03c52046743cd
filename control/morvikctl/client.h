// morvikctl's side of the control protocol: finding the running programs'
// endpoints and talking to one of them a line at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace morvikctl {

// One running program as its greeting shows it.
struct Program {
    std::string address;
    int com = 0;
};

// The programs whose endpoints answer; sockets left by programs that died
// are passed over.
std::vector<Program> FindPrograms();

class Connection {
public:
    // Connects and reads the greeting; null with a reason on failure.
    static std::unique_ptr<Connection> Open(const std::string& address, std::string* why);
    ~Connection();

    const std::string& Greeting() const { return greeting_; }
    bool Send(const std::string& line);

    enum class Got { Line, Timeout, Closed, Interrupted };
    // Waits up to timeoutMs (negative: without end) for one line; a signal
    // unblocked during the wait ends it with Interrupted.
    Got ReadLine(std::string* line, int timeoutMs);

private:
    explicit Connection(int fd) : fd_(fd) {}
    int fd_;
    std::string buffer_;
    std::string greeting_;
};

}  // namespace morvikctl
