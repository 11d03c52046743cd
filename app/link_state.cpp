#include "app/link_state.h"

portio::Handle g_comHandle = nullptr;
int g_probePort = 0;
int g_baudIndex = 0;
std::atomic<bool> g_linkActive{false};

uint8_t g_rxBuffer[kRxBufferSize] = {};
uint8_t* g_rxBase = nullptr;
uint8_t* g_rxRead = nullptr;
uint8_t* g_rxWrite = nullptr;

uint8_t g_txBuffer[kTxBufferSize] = {};
uint8_t* g_txBase = nullptr;
uint8_t* g_txRead = nullptr;
uint8_t* g_txWrite = nullptr;
