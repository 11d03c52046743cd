// Platform layer beneath CComm: one small interface, one backend per platform
// (port_io_posix.cpp, port_io_win32.cpp). Free of wxWidgets so that the serial
// link can be built and tested on its own, also for Windows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace portio {

// Opaque per-open-port state owned by the backend. A null handle is "no port".
struct Device;
using Handle = Device*;

struct LineSettings {
    uint32_t baud;
    uint8_t byteSize;     // data bits, 5..8
    uint8_t parity;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits;     // 0 one, 1 one and a half, 2 two
    uint8_t flowControl;  // 0 none, 1 RTS/CTS + DSR, 2 XON/XOFF, other: leave as is
};

// What COM<port> leads to, as far as this process can tell by trying to take
// it. Missing covers numbers that name no device and device nodes with no
// hardware behind them.
enum class PortState { Free, Missing, NotPermitted, Held, NotSerial, Refused };

struct PortReport {
    PortState state = PortState::Missing;
    std::string device;  // the device the number leads to, "" when none
    std::string reason;  // why it cannot be used, one line in Polish (UTF-8); "" when free
};

// Short Polish name of a state, for tables ("wolny", "zajęty", ...).
const char* StateName(PortState state);

// Reasons that every backend gives, worded once.
extern const char kHeldReason[];         // another program has the port
extern const char kHeldByMorvikReason[]; // another window of this program has it
// The driver would not take the line settings; names them.
std::string SettingsRefusedReason(const LineSettings& settings);

// Opens COM<port> for reading and writing, exclusively, and applies the line
// settings (DTR off, reads never wait). Null on any
// failure: port 0, no such device, not a serial device, held by someone else,
// settings refused; report, if given, then says which. Nothing is purged or
// read.
Handle Open(unsigned port, const LineSettings& settings, PortReport* report = nullptr);

// Tells what COM<port> leads to by taking it as Open would and letting it go
// at once, without changing any of its settings.
PortReport Probe(unsigned port);

// Discards unread input and unsent output, then closes. Result of the close.
bool Close(Handle h);

// Sends all bytes; returns when the driver has taken them. A device that
// takes nothing for 5 s is given up on (false), so that a dead line can
// never hold its writer for ever. A write that waits for the device is also
// given up soon after keepGoing (if given) turns false.
bool Write(Handle h, const void* data, std::size_t length,
           const std::atomic<bool>* keepGoing = nullptr);

// Reads up to maxBytes of what has already arrived, without waiting.
// A failed read, or a device that is gone, reads as nothing.
std::size_t ReadNow(Handle h, void* buffer, std::size_t maxBytes);

// A wake-up source that lets another thread cut a WaitInput short.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    // Makes the current or the next WaitInput given this waker return soon.
    // Safe from any thread.
    void Wake();
    struct Impl;

private:
    Impl* impl_;
    friend void WaitInput(Handle, uint32_t, Waker*);
};

// Blocks the caller until input is waiting, the device is gone, the waker (if
// any) is woken, or timeoutMs have passed. Never spins. Consumes the wake-up.
void WaitInput(Handle h, uint32_t timeoutMs, Waker* waker = nullptr);

// True once the device has failed or vanished (hang-up, I/O error): as
// opposed to a device that is merely silent.
bool IsGone(Handle h);

// The device that COM<port> names on this platform ("" when none).
std::string DevicePath(unsigned port);

// Monotonic millisecond clock; wraps after 49.7 days like GetTickCount.
uint32_t TickMs();

// Fixed pause of the calling thread.
void SleepMs(uint32_t ms);

}  // namespace portio
