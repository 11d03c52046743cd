#include "headless/serve_host.h"

#include <wx/app.h>

#include "app/shared_state.h"
#include "app/timery.h"
#include "card/procedury_ogolne.h"
#include "serial/obsluga_uart.h"
#include "serial/port_io.h"
#include "serial/transfer_hold.h"

namespace headless {

namespace {
// The same pauses as the window's connect command and close.
constexpr uint32_t kDropPauseMs = 200;
constexpr uint32_t kClosePauseMs = 400;
constexpr uint32_t kCloseWaitMs = 1000;
constexpr int kFirstStepMs = 100;
}  // namespace

ServeHost::ServeHost()
    : search_(this, kSearchTimerId), aux_(this, kAuxTimerId), rx_(this, kRxTimerId)
{
    Bind(wxEVT_TIMER, &ServeHost::OnSearchTimer, this, kSearchTimerId);
    Bind(wxEVT_TIMER, &ServeHost::OnRxTimer, this, kRxTimerId);
    // The link code and the self-test find the timers in the shared state,
    // as they find the window's.
    g_timerSearch = &search_;
    g_timerAux = &aux_;
    g_timerRx = &rx_;
    ProceduryOgolne().ResetDisplay();
}

ServeHost::~ServeHost()
{
    StopTimers();
    g_timerSearch = nullptr;
    g_timerAux = nullptr;
    g_timerRx = nullptr;
}

void ServeHost::OnSearchTimer(wxTimerEvent&)
{
    ObslugaUART().DiscoveryStep();
}

void ServeHost::OnRxTimer(wxTimerEvent&)
{
    ObslugaUART().ReceiveTick();
}

void ServeHost::StopTimers()
{
    search_.Stop();
    aux_.Stop();
    rx_.Stop();
}

void ServeHost::StartConnection()
{
    if (ended_)
        return;
    Timery timery;
    if (search_.IsRunning())
        timery.StopSearchTimer();
    timery.StopRxTimer();
    g_transferHold.DropLink();
    // Time for a running transfer thread to close its port and end.
    portio::SleepMs(kDropPauseMs);
    ProceduryOgolne().ResetDisplay();
    timery.StartSearchTimer(kFirstStepMs);
}

void ServeHost::EndProgram()
{
    if (ended_)
        return;
    ended_ = true;
    StopTimers();
    // No write goes to the card: its lines stay as the last writes left them.
    g_transferHold.DropLink();
    portio::SleepMs(kClosePauseMs);
    g_transferHold.WaitEnded(kCloseWaitMs);
    if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->ExitMainLoop();
}

}  // namespace headless
