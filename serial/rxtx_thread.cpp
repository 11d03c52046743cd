#include "serial/rxtx_thread.h"

#include <cstring>

#include "app/link_state.h"
#include "serial/comm.h"
#include "serial/transfer_hold.h"

const uint32_t baudRates[8] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

namespace {
// Only ever touched by the one transfer thread that holds the port.
uint8_t pendingCopy[kTxBufferSize];
}  // namespace

Thread_UART_RxTx::Thread_UART_RxTx()
    : wxThread(wxTHREAD_DETACHED),
      m_stop(false),
      m_portOpen(false),
      m_generation(g_transferHold.Generation())
{
}

Thread_UART_RxTx::~Thread_UART_RxTx() = default;

wxThread::ExitCode Thread_UART_RxTx::Entry()
{
    if (g_transferHold.ThreadStarted(m_generation)) {
        for (;;) {
            g_transferHold.CheckPoint(m_generation);
            if (TestDestroy() || m_stop)
                break;
            TransferStep(this);
        }
    }
    g_transferHold.ThreadEnded(m_generation);
    return 0;
}

namespace {

void StoreReceived(const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        *g_rxWrite++ = bytes[i];
        if (g_rxWrite >= g_rxBase + kRxBufferSize)
            g_rxWrite = g_rxBase;
    }
}

void EndPass(Thread_UART_RxTx* thread, CComm& comm)
{
    comm.Close();
    thread->m_portOpen = false;
    thread->m_stop = true;
}

}  // namespace

// The pending bytes are taken out of the slot before they are written, so
// that a write that blocks on a stuck device never touches the slot late.
// Such a write ends when the link is dropped: a new search waits for this
// thread to let go of the port.
void SendPending()
{
    const long pending = g_txWrite - g_txRead;
    uint16_t length = 0;
    if (pending > 0) {
        length = static_cast<uint16_t>(pending);
        std::memcpy(pendingCopy, g_txRead, length);
    }
    g_txWrite = g_txRead;
    if (length > 0) {
        CComm comm;
        comm.Write(pendingCopy, length, &g_linkActive);
    }
}

void TransferStep(Thread_UART_RxTx* thread)
{
    CComm comm;
    const uint32_t generation = thread->m_generation;

    if (!thread->m_portOpen) {
        // A thread of a dropped link never opens a port again: the search
        // that follows the drop may be probing that very port.
        if (!g_transferHold.Current(generation)) {
            thread->m_stop = true;
            return;
        }
        g_transferHold.OpenStarting(generation);
        thread->m_portOpen =
            comm.Open(static_cast<uint8_t>(g_probePort), baudRates[g_baudIndex & 7], 8, 0, 0, 0);
        if (!g_transferHold.MarkActive(generation, thread->m_portOpen)) {
            if (thread->m_portOpen)
                EndPass(thread, comm);
            thread->m_stop = true;
            return;
        }
        if (!thread->m_portOpen)
            g_transferHold.Nap(generation, kOpenRetryMs);
        return;
    }

    uint8_t received[255];
    const uint32_t count = comm.ReadAvailable(received, sizeof received);
    StoreReceived(received, count);
    if (count > 0)
        g_transferHold.Received();
    if (g_txRead != g_txWrite)
        SendPending();

    if (!g_linkActive || !g_transferHold.Current(generation)) {
        EndPass(thread, comm);
        return;
    }
    if (comm.IsGone()) {
        // The device has failed or vanished: say so and let go of the port;
        // the user interface ends the link at its next tick.
        g_transferHold.MarkPortGone(generation);
        EndPass(thread, comm);
        return;
    }
    g_transferHold.Park(generation);
    comm.WaitInput(kTransferWaitMs, &g_transferHold.Waker());
}
