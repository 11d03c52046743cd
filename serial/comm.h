// CComm: the only code that touches the COM port. No data of its own; the one
// port handle of the process is g_comHandle.
#pragma once

#include <atomic>
#include <cstdint>

#include "serial/port_io.h"

class CComm {
public:
    virtual ~CComm();

    // report, if given, says why a port could not be opened (the search
    // tells the user when it ends without a card).
    bool Open(uint8_t port, uint32_t baud, uint8_t byteSize, uint8_t parity,
              uint8_t stopBits, uint8_t flowControl, portio::PortReport* report = nullptr);
    bool Close();
    // keepGoing: see portio::Write.
    bool Write(const void* buffer, uint16_t length, const std::atomic<bool>* keepGoing = nullptr);
    bool WriteByte(char value);
    bool WriteLine(const char* text, bool appendCR, bool omitLF);
    uint32_t ReadAvailable(void* buffer, uint32_t maxBytes);
    char ReadByte(int& count);
    void DrainInput();
    uint16_t ReadTimed(void* buffer, uint16_t size, uint32_t timeoutMs);
    bool SendAndExpect(const char* text, const char* expected, uint32_t timeoutMs);

    // For the transfer thread: wait (without spinning) for input on the open
    // port, wake such a wait from another thread, and tell a port whose
    // device has gone from one that is merely silent.
    void WaitInput(uint32_t timeoutMs, portio::Waker* waker = nullptr);
    bool IsGone();
};
