#include "serial/comm.h"

#include <cstring>

#include "app/link_state.h"

namespace {

// A wait that ended early but brought nothing to read is followed by this
// pause, so that a device reporting input it never delivers cannot make the
// timed loops spin.
constexpr uint32_t kIdlePauseMs = 1;

// DrainInput gives up after this long: a device flooding the line faster
// than it can be read must not keep the caller there for ever.
constexpr uint32_t kDrainLimitMs = 50;

// Milliseconds left of a window that began at start, 0 when it is over.
uint32_t Left(uint32_t start, uint32_t windowMs)
{
    const uint32_t elapsed = portio::TickMs() - start;
    return elapsed >= windowMs ? 0 : windowMs - elapsed;
}

// Waits for input within what is left of the window. woken tells whether the
// previous wait ended early and the read that followed found nothing.
void WaitMore(uint32_t left, bool& woken)
{
    if (woken) {
        portio::SleepMs(left < kIdlePauseMs ? left : kIdlePauseMs);
        left = left > kIdlePauseMs ? left - kIdlePauseMs : 0;
    }
    portio::WaitInput(g_comHandle, left);
    woken = true;
}

}  // namespace

CComm::~CComm() = default;

bool CComm::Open(uint8_t port, uint32_t baud, uint8_t byteSize, uint8_t parity,
                 uint8_t stopBits, uint8_t flowControl, portio::PortReport* report)
{
    if (port == 0)
        return false;
    // Only one port at a time: opening over an open one would lose its
    // handle and keep that port locked until the process ends.
    if (g_comHandle)
        return false;
    g_comHandle = portio::Open(port, portio::LineSettings{baud, byteSize, parity, stopBits, flowControl},
                               report);
    return g_comHandle != nullptr;
}

bool CComm::Close()
{
    if (!g_comHandle)
        return false;
    const bool closed = portio::Close(g_comHandle);
    g_comHandle = nullptr;
    return closed;
}

bool CComm::Write(const void* buffer, uint16_t length, const std::atomic<bool>* keepGoing)
{
    return portio::Write(g_comHandle, buffer, length, keepGoing);
}

bool CComm::WriteByte(char value)
{
    return portio::Write(g_comHandle, &value, 1);
}

bool CComm::WriteLine(const char* text, bool appendCR, bool omitLF)
{
    bool result = portio::Write(g_comHandle, text ? text : "", text ? std::strlen(text) : 0);
    if (appendCR) {
        result = portio::Write(g_comHandle, "\r", 1);
        if (!omitLF)
            result = portio::Write(g_comHandle, "\n", 1);
    }
    return result;
}

uint32_t CComm::ReadAvailable(void* buffer, uint32_t maxBytes)
{
    return static_cast<uint32_t>(portio::ReadNow(g_comHandle, buffer, maxBytes));
}

char CComm::ReadByte(int& count)
{
    char value = 0;
    count = static_cast<int>(portio::ReadNow(g_comHandle, &value, 1));
    return value;
}

void CComm::DrainInput()
{
    char scrap[256];
    const uint32_t start = portio::TickMs();
    while (portio::ReadNow(g_comHandle, scrap, sizeof scrap) > 0 && Left(start, kDrainLimitMs) > 0) {
    }
}

uint16_t CComm::ReadTimed(void* buffer, uint16_t size, uint32_t timeoutMs)
{
    // A buffer of no room is full from the start.
    if (!buffer || size == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, size);

    const uint32_t start = portio::TickMs();
    uint16_t count = 0;
    bool woken = false;
    // The whole window is waited out even when bytes have come: only a full
    // buffer ends it early.
    for (uint32_t left = Left(start, timeoutMs); left > 0; left = Left(start, timeoutMs)) {
        const std::size_t got = portio::ReadNow(g_comHandle, out + count, size - count);
        count = static_cast<uint16_t>(count + got);
        if (count >= size)
            break;
        if (got > 0)
            woken = false;
        else
            WaitMore(left, woken);
    }
    return count;
}

bool CComm::SendAndExpect(const char* text, const char* expected, uint32_t timeoutMs)
{
    if (!text || !expected)
        return false;
    // The last byte stays zero so that the collection is always a text.
    char collected[256] = {};
    std::size_t count = 0;

    DrainInput();
    WriteLine(text, true, true);

    const uint32_t start = portio::TickMs();
    bool woken = false;
    for (uint32_t left = Left(start, timeoutMs); left > 0; left = Left(start, timeoutMs)) {
        int got = 0;
        const char value = ReadByte(got);
        if (got == 0) {
            WaitMore(left, woken);
            continue;
        }
        woken = false;
        collected[count++] = value;
        if (std::strstr(collected, expected))
            return true;
        if (count >= sizeof collected - 1)
            return false;
    }
    return false;
}

void CComm::WaitInput(uint32_t timeoutMs, portio::Waker* waker)
{
    portio::WaitInput(g_comHandle, timeoutMs, waker);
}

bool CComm::IsGone()
{
    return portio::IsGone(g_comHandle);
}
