// Win32 backend of the serial platform layer: the COM port through the
// communications functions of kernel32. The handle is opened for overlapped
// I/O so that a wait for input sleeps in the kernel until a byte, the waker
// or the time-out comes, and a pending wait never holds up a write.
#include "serial/win32_sdk.h"
#include "serial/win32_text.h"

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
    // Completion events of the overlapped operations: one for WaitInput's
    // pending read, one for ReadNow, one for Write (which another thread may
    // call while a wait is pending).
    HANDLE waitEvent = nullptr;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    // The handle's reads wait for their first byte (set by the first
    // WaitInput and kept: ReadNow asks only for bytes that are there, so it
    // never waits).
    bool waitingReads = false;
    // WaitInput's read. It stays pending from one wait to the next, so that
    // a wait that ends without input costs no more than the sleep on its
    // events; when bytes come it takes the whole answer, so that one read
    // per answer is enough (each read costs Wine several server requests).
    OVERLAPPED waitOv{};
    bool readPending = false;
    // What that read took, handed out by ReadNow before anything newer:
    // received[taken..filled) is still to go.
    unsigned char received[256];
    std::size_t taken = 0;
    std::size_t filled = 0;
    // Sticky: the device has failed or vanished.
    bool gone = false;
};

struct Waker::Impl {
    // Auto-reset: the wait that sees it signalled consumes the wake-up.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Used only when the event could not be made: waits then look at it in
    // short slices.
    std::atomic<bool> woken{false};
};

namespace {

// Slice of a wait whose waker has no event (its creation failed): bounds how
// late the wake-up is noticed.
constexpr DWORD kFallbackSliceMs = 10;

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

// A read waits for its first byte without a time-out (WaitInput bounds the
// wait itself and cancels the read), then takes what follows until the line
// pauses for longer than this. The card sends an answer's bytes back to
// back, a fraction of a millisecond apart, so a whole answer ends one read.
constexpr DWORD kAnswerGapMs = 2;

bool SetWaitingReads(HANDLE handle)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kAnswerGapMs;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteStallMs;
    return SetCommTimeouts(handle, &timeouts) != FALSE;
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

// Whether an operation that failed with this error has still ended in the
// normal way: cancelled, or ended by the port's own time-out (which Wine
// reports as a failure). What it moved counts.
bool EndedNormally(DWORD error)
{
    return error == ERROR_OPERATION_ABORTED || error == ERROR_SEM_TIMEOUT || error == ERROR_TIMEOUT;
}

// Waits for an overlapped operation started on d's handle with ov; when it
// has not ended within ms it is cancelled. Bytes moved, or -1 when the
// operation failed (GetLastError tells why; a cancel is not a failure).
long Finish(Device* d, OVERLAPPED& ov, DWORD ms, const std::atomic<bool>* keepGoing = nullptr)
{
    // With keepGoing the wait is made in slices, to notice it turn false.
    const DWORD slice = keepGoing != nullptr ? 100 : ms;
    const DWORD start = GetTickCount();
    // Most operations have ended by the time they are started (the driver
    // took the bytes, or they were there): no wait for them.
    while (!HasOverlappedIoCompleted(&ov)) {
        const DWORD passed = GetTickCount() - start;
        const DWORD left = passed >= ms ? 0 : ms - passed;
        if (WaitForSingleObject(ov.hEvent, std::min(left, slice)) == WAIT_OBJECT_0)
            break;
        if (left <= slice || (keepGoing != nullptr && !keepGoing->load())) {
            CancelIoEx(d->handle, &ov);
            break;
        }
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(d->handle, &ov, &moved, TRUE) && !EndedNormally(GetLastError()))
        return -1;
    return static_cast<long>(moved);
}

// Whether ReadFile or WriteFile on the overlapped handle has started (it may
// still be pending) rather than failed at once.
bool Start(BOOL started)
{
    return started || GetLastError() == ERROR_IO_PENDING;
}

// Takes the result of WaitInput's read once it has ended (at once, or
// waiting for it when wait is set): its bytes are handed out by ReadNow; a
// failure, or an empty end of a read that has no total time-out, means the
// device has gone (a vanished device reads as end of file).
void CollectPendingRead(Device* d, bool wait)
{
    if (!d->readPending || (!wait && !HasOverlappedIoCompleted(&d->waitOv)))
        return;
    DWORD got = 0;
    const BOOL ok = GetOverlappedResult(d->handle, &d->waitOv, &got, TRUE);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    d->readPending = false;
    // Bytes that came before a line error or a cancel are the line's all
    // the same.
    d->taken = 0;
    d->filled = std::min<std::size_t>(got, sizeof d->received);
    if (!ok) {
        // A line error or a cancel: the next wait clears the error.
        if (!EndedNormally(error))
            d->gone = true;
        return;
    }
    if (d->filled > 0)
        return;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(d->handle, &errors, &status) || status.cbInQue == 0)
        d->gone = true;
}

void CloseEvents(Device* d)
{
    for (HANDLE e : {d->waitEvent, d->readEvent, d->writeEvent})
        if (e != nullptr)
            CloseHandle(e);
}

void Report(PortReport* report, PortState state, std::string reason)
{
    if (report) {
        report->state = state;
        report->reason = std::move(reason);
    }
}

// The system's own text for an error, in the user's language, as UTF-8;
// the number where the system has no text for it.
std::string SystemMessage(DWORD error)
{
    const std::string result = win32::SystemText(error);
    if (result.empty())
        return "błąd systemu nr " + std::to_string(error);
    return result + " (błąd systemu nr " + std::to_string(error) + ")";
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
        // What most drivers answer for a port that another program has open.
        Report(report, PortState::Held, kHeldReason);
        break;
    case ERROR_SHARING_VIOLATION:
        Report(report, PortState::Held, kHeldReason);
        break;
    default:
        Report(report, PortState::Refused, "nie można otworzyć portu: " + SystemMessage(error));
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
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ReportOpenError(report, GetLastError());
        return nullptr;
    }

    HANDLE guard = TakeGuard(port);
    if (guard == nullptr)
        Report(report, PortState::Held, kHeldByMorvikReason);
    else
        Report(report, PortState::Refused, SettingsRefusedReason(settings));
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
    if (device != nullptr) {
        device->waitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        device->readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        device->writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!device->waitEvent || !device->readEvent || !device->writeEvent) {
            CloseEvents(device);
            delete device;
            device = nullptr;
        }
    }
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
        Report(&report, PortState::Held, kHeldByMorvikReason);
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
        if (h->readPending) {
            DWORD got = 0;
            CancelIoEx(h->handle, &h->waitOv);
            GetOverlappedResult(h->handle, &h->waitOv, &got, TRUE);
        }
        PurgeComm(h->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
        closed = CloseHandle(h->handle) != FALSE;
    }
    if (h->guard != nullptr)
        CloseHandle(h->guard);
    CloseEvents(h);
    delete h;
    return closed;
}

bool Write(Handle h, const void* data, std::size_t length, const std::atomic<bool>* keepGoing)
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
        OVERLAPPED ov{};
        ov.hEvent = h->writeEvent;
        if (!Start(WriteFile(h->handle, bytes, chunk, nullptr, &ov))) {
            NoteFailure(h);
            return false;
        }
        // The driver ends the write after the stall limit; the extra margin
        // is for one that does not keep to its time-outs.
        const long written = Finish(h, ov, kWriteStallMs + 2000, keepGoing);
        if (written < 0) {
            NoteFailure(h);
            return false;
        }
        // Nothing taken within the stall limit: the device is stuck.
        if (written == 0 || (keepGoing != nullptr && !keepGoing->load()))
            return false;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

std::size_t ReadNow(Handle h, void* buffer, std::size_t maxBytes)
{
    if (!Usable(h) || buffer == nullptr || maxBytes == 0)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    CollectPendingRead(h, false);
    std::size_t count = std::min(maxBytes, h->filled - h->taken);
    std::copy_n(h->received + h->taken, count, out);
    h->taken += count;
    // While WaitInput's read is pending, bytes that come are its own: what
    // the driver holds then belongs after them, and is read once they are
    // handed out.
    if (count == maxBytes || h->gone || h->readPending)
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
    // The bytes are there, so the read ends at once; a driver that still
    // holds it is given a moment and then cancelled.
    OVERLAPPED ov{};
    ov.hEvent = h->readEvent;
    if (!Start(ReadFile(h->handle, out + count, wanted, nullptr, &ov))) {
        NoteFailure(h);
        return count;
    }
    const long got = Finish(h, ov, 1000);
    if (got < 0) {
        NoteFailure(h);
        return count;
    }
    return count + static_cast<std::size_t>(got);
}

Waker::Waker() : impl_(new Impl) {}

Waker::~Waker()
{
    if (impl_->event != nullptr)
        CloseHandle(impl_->event);
    delete impl_;
}

void Waker::Wake()
{
    if (impl_->event != nullptr)
        SetEvent(impl_->event);
    else
        impl_->woken.store(true);
}

void WaitInput(Handle h, uint32_t timeoutMs, Waker* waker)
{
    HANDLE wakeEvent = waker != nullptr ? waker->impl_->event : nullptr;
    const bool sliced = waker != nullptr && wakeEvent == nullptr;
    auto woken = [&] {
        if (wakeEvent != nullptr)
            return WaitForSingleObject(wakeEvent, 0) == WAIT_OBJECT_0;
        return sliced && waker->impl_->woken.exchange(false);
    };
    const DWORD start = GetTickCount();
    auto remaining = [start, timeoutMs]() -> DWORD {
        const DWORD passed = GetTickCount() - start;
        return passed >= timeoutMs ? 0 : timeoutMs - passed;
    };
    // Waits for one of the events (the waker's last), at most the time left;
    // the index of the one that came, or -1 on time-out.
    auto sleepOn = [&](HANDLE first) -> int {
        HANDLE events[2];
        DWORD n = 0;
        if (first != nullptr)
            events[n++] = first;
        if (wakeEvent != nullptr)
            events[n++] = wakeEvent;
        for (;;) {
            DWORD left = remaining();
            if (left == 0)
                return -1;
            if (sliced)
                left = std::min(left, kFallbackSliceMs);
            const DWORD r = n == 0 ? (Sleep(left), WAIT_TIMEOUT)
                                   : WaitForMultipleObjects(n, events, FALSE, left);
            if (r < WAIT_OBJECT_0 + n)
                return static_cast<int>(r - WAIT_OBJECT_0);
            if (r != WAIT_TIMEOUT) {
                // A wait that fails must not become a busy loop.
                Sleep(std::min(remaining(), kFallbackSliceMs));
            }
            if (sliced && waker->impl_->woken.exchange(false))
                return static_cast<int>(n);
        }
    };

    if (!Usable(h) || h->gone) {
        // Nothing to wait on: a plain pause that a wake-up still cuts short.
        if (!Usable(h) && !woken())
            sleepOn(nullptr);
        return;
    }
    // A wake-up given before this wait is seen by the sleep below, at once.
    CollectPendingRead(h, false);
    if (h->gone || h->taken < h->filled)
        return;

    if (!h->readPending) {
        // Already something there? Also clears a pending line error.
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(h->handle, &errors, &status)) {
            h->gone = true;
            return;
        }
        if (status.cbInQue > 0 || remaining() == 0)
            return;
        // A read that waits for the next answer: the thread sleeps until it
        // ends, the waker is woken or the time runs out.
        if (!h->waitingReads) {
            if (!SetWaitingReads(h->handle)) {
                h->gone = true;
                return;
            }
            h->waitingReads = true;
        }
        h->waitOv = OVERLAPPED{};
        h->waitOv.hEvent = h->waitEvent;
        if (!Start(ReadFile(h->handle, h->received, sizeof h->received, nullptr, &h->waitOv))) {
            NoteFailure(h);
            return;
        }
        h->readPending = true;
    }
    if (sleepOn(h->waitEvent) == 0)
        CollectPendingRead(h, true);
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
    if (!h->gone && Usable(h))
        CollectPendingRead(h, false);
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
