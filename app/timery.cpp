#include "app/timery.h"

#include <wx/timer.h>

#include "app/shared_state.h"
#include "serial/transfer_hold.h"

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
    // A transfer thread may just have been started: reset the receive
    // positions while it is held between two passes.
    const bool held = g_transferHold.Hold(100) == TransferHold::HoldResult::Held;
    g_rxBase = g_rxBuffer;
    g_rxWrite = g_rxBuffer;
    g_rxRead = g_rxBuffer;
    if (held)
        g_transferHold.Release();
    g_timerRx->Start(ms, wxTIMER_CONTINUOUS);
}

void Timery::StopRxTimer()
{
    g_timerRx->Stop();
}
