#include "app/timery.h"

#include <wx/timer.h>

#include "app/shared_state.h"

Timery::~Timery() = default;

void Timery::StartSearchTimer(int ms)
{
    g_timerSearch->Start(ms, wxTIMER_ONE_SHOT);
}

void Timery::StopSearchTimer()
{
    g_timerSearch->Stop();
}

void Timery::StartAuxTimer() {}

void Timery::StopAuxTimer() {}

void Timery::StartRxTimer(int ms)
{
    g_rxBase = g_rxBuffer;
    g_rxWrite = g_rxBuffer;
    g_rxRead = g_rxBuffer;
    g_timerRx->Start(ms, wxTIMER_CONTINUOUS);
}

void Timery::StopRxTimer()
{
    g_timerRx->Stop();
}
