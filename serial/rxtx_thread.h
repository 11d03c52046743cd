// Thread_UART_RxTx: while the card is connected, the only user of its port.
// It moves what the card sends into the receive ring and sends what the card
// protocol has placed in the transmit slot.
#pragma once

#include <cstdint>

#include <wx/thread.h>

class Thread_UART_RxTx : public wxThread {
public:
    Thread_UART_RxTx();
    ~Thread_UART_RxTx() override;

    ExitCode Entry() override;

    bool m_stop;      // the loop is to end; set by the thread itself
    bool m_portOpen;  // the thread has opened the card's port
    // The link this thread serves; fixed when it is created.
    const uint32_t m_generation;
};

// One pass of the thread's loop.
void TransferStep(Thread_UART_RxTx* thread);
// Sends the pending bytes of the transmit slot and empties it.
void SendPending();

extern const uint32_t baudRates[8];

// Longest wait for input between two passes. Everything the thread must act
// on ends the wait at once (a byte arriving, a hold by the receive tick, a
// dropped link, a device that fails), so this is only a backstop: while the
// line is quiet the thread sleeps instead of waking on a clock.
constexpr uint32_t kTransferWaitMs = 60000;
// Pause between two failed attempts to open the port.
constexpr uint32_t kOpenRetryMs = 20;
