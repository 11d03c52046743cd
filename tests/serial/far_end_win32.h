// The Windows side of the serial tests: the far end of a null-modem pair,
// opened with plain Win32 calls, and the COM numbers that the test run has
// linked to pseudo-terminals (scripts/test-wine.sh names them in environment
// variables).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wintest {

// The COM number held by environment variable name; 0 when it is not set.
unsigned ComFromEnv(const char* name);

// A line of the test run: the COM number the program opens and the COM
// number of its far end.
struct Line {
    unsigned port = 0;
    unsigned farCom = 0;
};

// The lines listed in environment variable name as "port:far,port:far,...";
// empty when it is not set or malformed.
std::vector<Line> LinesFromEnv(const char* name);

// Empties the program's end of a line: the port is opened, purged and read
// until it has been quiet for a while, then closed again.
void DrainPort(unsigned com);

// True when the program runs under Wine rather than on Windows itself.
bool UnderWine();

// The device on the other side of the line. Opened raw: 57600 8N1, no flow
// control, reads that return at once.
class FarEnd {
public:
    explicit FarEnd(unsigned com);
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    // The device vanishes from this side: the handle is closed.
    void Close();

    // Sends all bytes. False on failure.
    bool Send(const std::string& bytes);
    // Returns as soon as n bytes have come, or with what has come when
    // timeoutMs have passed.
    std::string Receive(std::size_t n, unsigned timeoutMs);
    // Everything that arrives within ms (waits the whole time).
    std::string ReceiveFor(unsigned ms);
    // Reads and drops whatever comes until the line has been quiet for
    // quietMs (at most limitMs in all).
    void Drain(unsigned quietMs = 100, unsigned limitMs = 5000);

private:
    void* handle_ = nullptr;
};

}  // namespace wintest
