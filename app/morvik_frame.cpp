#include "app/morvik_frame.h"

#include <initializer_list>

#include <wx/timer.h>

#include "app/shared_state.h"
#include "app/timery.h"
#include "card/procedury_ogolne.h"
#include "selftest/menu.h"
#include "measure/measurements.h"
#include "serial/obsluga_uart.h"
#include "serial/port_io.h"
#include "serial/transfer_hold.h"
#include "ui/instant_colours.h"

namespace {
// How much longer than the fixed pause closing waits for the transfer thread.
constexpr uint32_t kCloseWaitMs = 1000;
}  // namespace

MorvikFrame::MorvikFrame(wxFrame* parent)
    : GUIFrame(parent, wxID_ANY, wxT("Morvik"), wxDefaultPosition,
               // 820 x 640 at 96 DPI, at the scale of the screen.
               wxWindow::FromDIP(wxSize(820, 640), nullptr),
               wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL)
{
    // The menu "Pomiary" and the readings behind it; the window owns them.
    measure::Install(this);
    selftest::InstallMenu(this);
}

MorvikFrame::~MorvikFrame() = default;

void MorvikFrame::CreateTimers()
{
    g_timerSearch = new wxTimer(this, kSearchTimerId);
    Connect(kSearchTimerId, wxEVT_TIMER, wxTimerEventHandler(MorvikFrame::OnSearchTimer),
            nullptr, this);
    g_timerAux = new wxTimer(this, kAuxTimerId);
    Connect(kAuxTimerId, wxEVT_TIMER, wxTimerEventHandler(MorvikFrame::OnAuxTimer),
            nullptr, this);
    g_timerRx = new wxTimer(this, kRxTimerId);
    Connect(kRxTimerId, wxEVT_TIMER, wxTimerEventHandler(MorvikFrame::OnRxTimer),
            nullptr, this);
}

void MorvikFrame::OnSearchTimer(wxTimerEvent&)
{
    ObslugaUART uart;
    uart.DiscoveryStep();
}

void MorvikFrame::OnAuxTimer(wxTimerEvent&) {}

void MorvikFrame::OnRxTimer(wxTimerEvent&)
{
    ObslugaUART uart;
    uart.ReceiveTick();
}

bool MorvikFrame::WireOnce()
{
    if (g_wiringDone)
        return false;
    g_wiringDone = true;

    g_textCtrlComPort = m_textCtrlComPort;
    g_textCtrlStatus = m_textCtrlStatus;
    g_radioBoxMode = m_radioBoxMode;
    g_panelCon3 = m_panelCon3;
    g_panelCon4 = m_panelCon4;
    g_panelCon5 = m_panelCon5;
    g_checkBoxJP1 = m_checkBoxJP1;
    g_checkBoxJP2 = m_checkBoxJP2;
    g_staticTextAdcMode = m_staticTextAdcMode;

    wxButton* const lines[kLineButtonCount] = {
        m_buttonRB0, m_buttonRB1, m_buttonRB2, m_buttonRB3,
        m_buttonRB4, m_buttonRB5, m_buttonRB6, m_buttonRB7,
        m_buttonRC0, m_buttonRC1, m_buttonRC2, m_buttonRC3, m_buttonRC4, m_buttonRC5,
        m_buttonRD0, m_buttonRD1, m_buttonRD2, m_buttonRD3,
        m_buttonRD4, m_buttonRD5, m_buttonRD6, m_buttonRD7,
    };
    for (int i = 0; i < kLineButtonCount; ++i)
        g_lineButtons[i] = lines[i];

    wxTextCtrl* const adc[kAdcChannelCount] = {
        m_textCtrlAC0, m_textCtrlAC1, m_textCtrlAC2, m_textCtrlAC3,
        m_textCtrlAC4, m_textCtrlAC5, m_textCtrlAC6, m_textCtrlAC7,
    };
    for (int i = 0; i < kAdcChannelCount; ++i)
        g_adcFields[i] = adc[i];

    ProceduryOgolne proc;
    proc.ResetDisplay();
    proc.RefreshLines();

    // The connectors and the status show the card's state as it is.
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_panelCon3, m_panelCon4, m_panelCon5, m_textCtrlStatus})
        ChangeColoursAtOnce(w);

    // The port lines stay out of reach until a card has been found.
    g_panelCon3->Enable(false);
    g_panelCon4->Enable(false);
    g_panelCon5->Enable(false);

    CreateTimers();
    return true;
}

void MorvikFrame::OnActivate(wxActivateEvent& event)
{
    // Only the first activation does anything; later ones, and their
    // default handling, are swallowed.
    if (!WireOnce())
        return;
    event.Skip();
}

void MorvikFrame::OnActivateApp(wxActivateEvent& event)
{
    event.Skip();
}

void MorvikFrame::OnClose(wxCloseEvent&)
{
    // A close request can come before the first activation, when no timer
    // exists yet.
    Timery timery;
    if (g_timerSearch && g_timerSearch->IsRunning())
        timery.StopSearchTimer();
    if (g_timerAux && g_timerAux->IsRunning())
        timery.StopAuxTimer();
    if (g_timerRx && g_timerRx->IsRunning())
        timery.StopRxTimer();

    g_transferHold.DropLink();
    // The transfer thread sees the dropped link, closes its port and ends.
    portio::SleepMs(400);
    // Should it not have ended yet (a write stuck on a dead device), give it
    // a little longer rather than let the process exit under it.
    g_transferHold.WaitEnded(kCloseWaitMs);

    // Never vetoed, whatever the request says.
    Destroy();
}

void MorvikFrame::OnMenuExit(wxCommandEvent&)
{
    Close(true);
}

void MorvikFrame::StartConnection()
{
    // Without a window manager the window may never be activated; a connect
    // command then does the wiring itself, so that the timers exist.
    WireOnce();

    Timery timery;
    if (g_timerSearch->IsRunning())
        timery.StopSearchTimer();
    timery.StopRxTimer();

    g_transferHold.DropLink();
    // Time for a running transfer thread to close its port and end.
    portio::SleepMs(200);

    g_panelCon3->Enable(false);
    g_panelCon4->Enable(false);
    g_panelCon5->Enable(false);

    ProceduryOgolne proc;
    proc.ResetDisplay();

    timery.StartSearchTimer(100);
}

void MorvikFrame::EndProgram()
{
    Close(true);
}

void MorvikFrame::OnMenuConnect(wxCommandEvent&)
{
    StartConnection();
}

void MorvikFrame::OnMenuInfo(wxCommandEvent&)
{
    ProceduryOgolne proc;
    proc.ShowAbout();
}

void MorvikFrame::OnButtonConnect(wxCommandEvent& event)
{
    StartConnection();
    event.Skip();
}

void MorvikFrame::OnModeSelected(wxCommandEvent& event)
{
    ProceduryOgolne proc;
    m_radioBoxMode->Update();
    proc.RefreshLines();
    event.Skip();
}

void MorvikFrame::ToggleLineOf(wxButton* button, int port, int bit, wxCommandEvent& event)
{
    ProceduryOgolne proc;
    proc.ToggleLine(button, port, bit);
    event.Skip();
}

// Port index 0 = B, 1 = C, 2 = D; the second number is the line's bit.
void MorvikFrame::OnButtonRB6(wxCommandEvent& e) { ToggleLineOf(m_buttonRB6, 0, 6, e); }
void MorvikFrame::OnButtonRB7(wxCommandEvent& e) { ToggleLineOf(m_buttonRB7, 0, 7, e); }
void MorvikFrame::OnButtonRB4(wxCommandEvent& e) { ToggleLineOf(m_buttonRB4, 0, 4, e); }
void MorvikFrame::OnButtonRB5(wxCommandEvent& e) { ToggleLineOf(m_buttonRB5, 0, 5, e); }
void MorvikFrame::OnButtonRB2(wxCommandEvent& e) { ToggleLineOf(m_buttonRB2, 0, 2, e); }
void MorvikFrame::OnButtonRB3(wxCommandEvent& e) { ToggleLineOf(m_buttonRB3, 0, 3, e); }
void MorvikFrame::OnButtonRB0(wxCommandEvent& e) { ToggleLineOf(m_buttonRB0, 0, 0, e); }
void MorvikFrame::OnButtonRB1(wxCommandEvent& e) { ToggleLineOf(m_buttonRB1, 0, 1, e); }
void MorvikFrame::OnButtonRC4(wxCommandEvent& e) { ToggleLineOf(m_buttonRC4, 1, 4, e); }
void MorvikFrame::OnButtonRC5(wxCommandEvent& e) { ToggleLineOf(m_buttonRC5, 1, 5, e); }
void MorvikFrame::OnButtonRC2(wxCommandEvent& e) { ToggleLineOf(m_buttonRC2, 1, 2, e); }
void MorvikFrame::OnButtonRC3(wxCommandEvent& e) { ToggleLineOf(m_buttonRC3, 1, 3, e); }
void MorvikFrame::OnButtonRC0(wxCommandEvent& e) { ToggleLineOf(m_buttonRC0, 1, 0, e); }
void MorvikFrame::OnButtonRC1(wxCommandEvent& e) { ToggleLineOf(m_buttonRC1, 1, 1, e); }
void MorvikFrame::OnButtonRD1(wxCommandEvent& e) { ToggleLineOf(m_buttonRD1, 2, 1, e); }
void MorvikFrame::OnButtonRD0(wxCommandEvent& e) { ToggleLineOf(m_buttonRD0, 2, 0, e); }
void MorvikFrame::OnButtonRD3(wxCommandEvent& e) { ToggleLineOf(m_buttonRD3, 2, 3, e); }
void MorvikFrame::OnButtonRD2(wxCommandEvent& e) { ToggleLineOf(m_buttonRD2, 2, 2, e); }
void MorvikFrame::OnButtonRD5(wxCommandEvent& e) { ToggleLineOf(m_buttonRD5, 2, 5, e); }
void MorvikFrame::OnButtonRD4(wxCommandEvent& e) { ToggleLineOf(m_buttonRD4, 2, 4, e); }
void MorvikFrame::OnButtonRD7(wxCommandEvent& e) { ToggleLineOf(m_buttonRD7, 2, 7, e); }
void MorvikFrame::OnButtonRD6(wxCommandEvent& e) { ToggleLineOf(m_buttonRD6, 2, 6, e); }
