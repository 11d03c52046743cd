// Win32 backend of the serial platform layer: the COM port through the
// communications functions of kernel32, synchronous handles only.
#include "serial/win32_sdk.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <utility>

#include "serial/port_io.h"

static_assert(sizeof(DCB) == 28, "the line settings block is 28 bytes on every Windows");

namespace portio {

struct Device {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Holds the COM number for this process and every other program of ours:
    // not every driver refuses a second open of a port that is in use.
    HANDLE guard = nullptr;
    // Read time-out currently set on the handle: 0 means "return at once".
    DWORD waitSliceMs = 0;
    // A byte caught by WaitInput's blocking read, handed out by ReadNow first.
    bool hasPushback = false;
    unsigned char pushback = 0;
    // Sticky: the device has failed or vanished.
    bool gone = false;
};

struct Waker::Impl {
    std::atomic<bool> woken{false};
};

namespace {

// Length of one blocking read inside WaitInput: bounds how late a Waker is
// noticed without making the wait a busy loop.
constexpr DWORD kWaitSliceMs = 5;

// A write call that can hand the driver nothing for this long returns, so
// that a device which stopped taking bytes cannot hold the caller for ever.
// A working line without flow control drains far faster than this.
constexpr DWORD kWriteStallMs = 5000;

// Reads return at once with what has arrived.
bool SetImmediateReads(HANDLE handle)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteStallMs;
    return SetCommTimeouts(handle, &timeouts) != FALSE;
}

// A read of even one byte waits at most ms for it.
bool SetWaitingReads(HANDLE handle, DWORD ms)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = ms;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteStallMs;
    return SetCommTimeouts(handle, &timeouts) != FALSE;
}

bool RestoreImmediateReads(Device* d)
{
    if (d->waitSliceMs == 0)
        return true;
    if (!SetImmediateReads(d->handle)) {
        // Reads could now block: treat the port as failed rather than risk it.
        d->gone = true;
        return false;
    }
    d->waitSliceMs = 0;
    return true;
}

void ApplyFlowControl(DCB& dcb, uint8_t flowControl)
{
    switch (flowControl) {
    case 0:
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        break;
    case 1:
        dcb.fOutxCtsFlow = TRUE;
        dcb.fOutxDsrFlow = TRUE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        break;
    case 2:
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        break;
    default:
        // Any other value keeps the handshake the driver reported.
        break;
    }
}

HANDLE TakeGuard(unsigned port)
{
    char name[48];
    std::snprintf(name, sizeof name, "Local\\morvik-serial-COM%u", port);
    SetLastError(ERROR_SUCCESS);
    HANDLE guard = CreateMutexA(nullptr, FALSE, name);
    if (guard != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(guard);
        return nullptr;
    }
    return guard;
}

// Microseconds of a fine clock, for telling a read that waited from one
// that came back at once (the tick count moves in steps of up to 16 ms).
LONGLONG NowUs()
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency * 1000000 + now.QuadPart % frequency * 1000000 / frequency;
}

bool Usable(Handle h)
{
    return h != nullptr && h->handle != INVALID_HANDLE_VALUE;
}

// A read or status call has failed. A line error (framing, overrun, ...)
// aborts reads until it is cleared and says nothing about the device; any
// other failure means the device has failed or vanished.
void NoteFailure(Device* d)
{
    if (GetLastError() == ERROR_OPERATION_ABORTED) {
        DWORD errors = 0;
        COMSTAT status{};
        if (ClearCommError(d->handle, &errors, &status))
            return;
    }
    d->gone = true;
}

void Report(PortReport* report, PortState state, std::string reason)
{
    if (report) {
        report->state = state;
        report->reason = std::move(reason);
    }
}

// Why CreateFileA refused the port. A COM port that another program has open
// is refused with "access denied" by most drivers.
void ReportOpenError(PortReport* report, DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        Report(report, PortState::Missing, "brak urządzenia");
        break;
    case ERROR_ACCESS_DENIED:
        Report(report, PortState::NotPermitted,
               "odmowa dostępu — zwykle port jest otwarty przez inny program");
        break;
    case ERROR_SHARING_VIOLATION:
        Report(report, PortState::Held, "zajęty przez inny program");
        break;
    default:
        Report(report, PortState::Refused,
               "nie daje się otworzyć (błąd systemu " + std::to_string(error) + ")");
        break;
    }
}

}  // namespace

std::string DevicePath(unsigned port)
{
    if (port == 0)
        return std::string();
    char path[32];
    std::snprintf(path, sizeof path, "\\\\.\\COM%u", port);
    return path;
}

Handle Open(unsigned port, const LineSettings& settings, PortReport* report)
{
    if (report)
        *report = PortReport{};
    if (port == 0)
        return nullptr;

    const std::string path = DevicePath(port);
    if (report)
        report->device = path;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ReportOpenError(report, GetLastError());
        return nullptr;
    }

    HANDLE guard = TakeGuard(port);
    if (guard == nullptr)
        Report(report, PortState::Held, "zajęty przez inny program Morvik");
    else
        Report(report, PortState::Refused, "urządzenie odrzuciło ustawienia linii");
    // Without immediate reads a later read could block for ever, so a
    // refused time-out setting fails the open as well.
    bool ok = guard != nullptr && SetImmediateReads(handle);

    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    ok = ok && GetCommState(handle, &dcb);
    if (ok) {
        dcb.DCBlength = sizeof(DCB);
        dcb.BaudRate = settings.baud;
        dcb.fParity = settings.parity != 0 ? TRUE : FALSE;
        dcb.Parity = settings.parity;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.ByteSize = settings.byteSize;
        dcb.StopBits = settings.stopBits;
        ApplyFlowControl(dcb, settings.flowControl);
        ok = SetCommState(handle, &dcb) != FALSE;
    }

    Device* device = ok ? new (std::nothrow) Device : nullptr;
    if (device == nullptr) {
        CloseHandle(handle);
        if (guard != nullptr)
            CloseHandle(guard);
        return nullptr;
    }
    device->handle = handle;
    device->guard = guard;
    Report(report, PortState::Free, "");
    return device;
}

PortReport Probe(unsigned port)
{
    PortReport report;
    if (port == 0)
        return report;
    report.device = DevicePath(port);
    HANDLE handle = CreateFileA(report.device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ReportOpenError(&report, GetLastError());
        return report;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    HANDLE guard = TakeGuard(port);
    if (guard == nullptr)
        Report(&report, PortState::Held, "zajęty przez inny program Morvik");
    else if (!GetCommState(handle, &dcb))
        Report(&report, PortState::NotSerial, "to nie jest port szeregowy");
    else
        Report(&report, PortState::Free, "");
    if (guard != nullptr)
        CloseHandle(guard);
    CloseHandle(handle);
    return report;
}

bool Close(Handle h)
{
    if (h == nullptr)
        return false;
    bool closed = false;
    if (h->handle != INVALID_HANDLE_VALUE) {
        PurgeComm(h->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
        closed = CloseHandle(h->handle) != FALSE;
    }
    if (h->guard != nullptr)
        CloseHandle(h->guard);
    delete h;
    return closed;
}

bool Write(Handle h, const void* data, std::size_t length)
{
    if (!Usable(h) || h->gone)
        return false;
    if (length == 0)
        return true;
    if (data == nullptr)
        return false;
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 0x10000));
        DWORD written = 0;
        if (!WriteFile(h->handle, bytes, chunk, &written, nullptr)) {
            NoteFailure(h);
            return false;
        }
        // Nothing taken within the stall limit: the device is stuck.
        if (written == 0)
            return false;
        bytes += written;
        length -= written;
    }
    return true;
}

std::size_t ReadNow(Handle h, void* buffer, std::size_t maxBytes)
{
    if (!Usable(h) || buffer == nullptr || maxBytes == 0)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    std::size_t count = 0;
    if (h->hasPushback) {
        out[count++] = h->pushback;
        h->hasPushback = false;
    }
    if (count == maxBytes || h->gone || !RestoreImmediateReads(h))
        return count;

    // Asking for the held count also clears a line error that would
    // otherwise stall every further read.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(h->handle, &errors, &status)) {
        h->gone = true;
        return count;
    }
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(maxBytes - count, status.cbInQue));
    if (wanted == 0)
        return count;
    DWORD got = 0;
    if (!ReadFile(h->handle, out + count, wanted, &got, nullptr)) {
        NoteFailure(h);
        return count;
    }
    return count + got;
}

Waker::Waker() : impl_(new Impl) {}

Waker::~Waker()
{
    delete impl_;
}

void Waker::Wake()
{
    impl_->woken.store(true);
}

void WaitInput(Handle h, uint32_t timeoutMs, Waker* waker)
{
    auto woken = [waker] { return waker != nullptr && waker->impl_->woken.exchange(false); };
    const DWORD start = GetTickCount();
    auto remaining = [start, timeoutMs]() -> DWORD {
        const DWORD passed = GetTickCount() - start;
        return passed >= timeoutMs ? 0 : timeoutMs - passed;
    };

    if (!Usable(h) || h->gone) {
        // Nothing to wait on: a plain pause that a wake-up still cuts short.
        if (Usable(h))
            return;
        while (!woken()) {
            const DWORD left = remaining();
            if (left == 0)
                return;
            Sleep(std::min(left, kWaitSliceMs));
        }
        return;
    }
    if (h->hasPushback || woken())
        return;

    // Already something there? Also clears a pending line error.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(h->handle, &errors, &status)) {
        h->gone = true;
        return;
    }
    if (status.cbInQue > 0)
        return;

    // Block in short reads of one byte; a byte that comes is kept for ReadNow.
    for (;;) {
        const DWORD left = remaining();
        if (left == 0)
            break;
        const DWORD slice = std::min(left, kWaitSliceMs);
        if (slice != h->waitSliceMs) {
            if (!SetWaitingReads(h->handle, slice)) {
                h->gone = true;
                break;
            }
            h->waitSliceMs = slice;
        }
        unsigned char byte = 0;
        DWORD got = 0;
        const LONGLONG sliceStart = NowUs();
        if (!ReadFile(h->handle, &byte, 1, &got, nullptr)) {
            NoteFailure(h);
            break;
        }
        if (got == 1) {
            h->pushback = byte;
            h->hasPushback = true;
            break;
        }
        if (woken())
            break;
        // A device that has vanished may read as silence (a hung-up line
        // polls readable for ever); the status call tells, and it also
        // catches bytes that came just after the read gave up.
        if (!ClearCommError(h->handle, &errors, &status)) {
            h->gone = true;
            break;
        }
        if (status.cbInQue > 0)
            break;
        // A driver that ignores the time-out and returns at once must not
        // turn this loop into a busy one.
        if (NowUs() - sliceStart < 1000)
            Sleep(1);
    }
    RestoreImmediateReads(h);
}

// The Win32 handle behind an open port, for the Windows tests that read the
// driver's settings back. Not part of the platform interface.
void* NativeHandle(Handle h)
{
    return Usable(h) ? h->handle : nullptr;
}

bool IsGone(Handle h)
{
    if (h == nullptr)
        return false;
    if (!h->gone && Usable(h)) {
        // Asked directly, not only through the last read: the status call
        // fails once the device has gone.
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(h->handle, &errors, &status))
            h->gone = true;
    }
    return h->gone;
}

uint32_t TickMs()
{
    return GetTickCount();
}

void SleepMs(uint32_t ms)
{
    Sleep(ms);
}

}  // namespace portio
