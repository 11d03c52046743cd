// The part of the process-wide shared state that belongs to the serial link.
// Kept free of wxWidgets so that the serial layer builds on its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "serial/port_io.h"

constexpr std::size_t kRxBufferSize = 1024;
constexpr std::size_t kTxBufferSize = 1024;

// The one open COM port of the process (null when none); belongs to CComm.
extern portio::Handle g_comHandle;
// COM number being probed during a search; the card's port afterwards.
extern int g_probePort;
// Index into the transfer thread's table of baud rates.
extern int g_baudIndex;
// The link is up: the transfer thread may hold its port, the receive tick runs.
extern std::atomic<bool> g_linkActive;

// Receive ring, filled by the transfer thread, emptied at every receive tick.
extern uint8_t g_rxBuffer[kRxBufferSize];
extern uint8_t* g_rxBase;
extern uint8_t* g_rxRead;
extern uint8_t* g_rxWrite;

// Transmit slot: one command at g_txBase, pending while g_txRead != g_txWrite.
extern uint8_t g_txBuffer[kTxBufferSize];
extern uint8_t* g_txBase;
extern uint8_t* g_txRead;
extern uint8_t* g_txWrite;
