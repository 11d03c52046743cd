// morvikctl's side of the control protocol: finding the running programs'
// endpoints and talking to one of them a line at a time, and the little else
// of the platform the program needs. One file per platform implements it:
// client_posix.cpp (a Unix-domain socket), client_msw.cpp (a named pipe).
#pragma once

#include <cstdio>
#include <ctime>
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
    // Moves one whole line (without its line end) from buffer_ to line.
    bool TakeLine(std::string* line)
    {
        const std::size_t end = buffer_.find('\n');
        if (end == std::string::npos)
            return false;
        *line = buffer_.substr(0, end);
        if (!line->empty() && line->back() == '\r')
            line->pop_back();
        buffer_.erase(0, end + 1);
        return true;
    }

    struct Handle;  // the platform's end of the connection
    explicit Connection(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
    std::string buffer_;
    std::string greeting_;
};

// The command line's arguments as UTF-8 (on Windows read from the wide
// command line, not the code page's).
std::vector<std::string> Arguments(int argc, char** argv);

// Writes UTF-8 text to stdout or stderr. A Windows console takes it as
// UTF-16 whatever its code page; a file or a pipe gets the bytes as they
// are (on Windows at once, unbuffered, with no line-end translation).
void Write(std::FILE* stream, const std::string& text);

// Opens a file to write, named in UTF-8; null on failure.
std::FILE* OpenToWrite(const std::string& path);

// How `mon` ends on Ctrl+C (130) and on SIGTERM or the console closing
// (143). Taken before connecting. On POSIX the signals reach the program
// only while ReadLine waits, which then returns Interrupted, and StopCode
// says which came; on Windows the console's handler ends the program with
// that code itself.
void CatchStops();
// 130 or 143 once a stop has come, else 0.
int StopCode();

// The local time of t and its offset from UTC in seconds.
void LocalTime(std::time_t t, std::tm* local, long* offsetSeconds);

}  // namespace morvikctl
