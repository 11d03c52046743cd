#include "serial/obsluga_uart.h"

#include <chrono>
#include <cstdio>
#include <string>

#include <wx/app.h>
#include <wx/colour.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "app/input_time.h"
#include "app/shared_state.h"
#include "app/timery.h"
#include "card/procedury_ogolne.h"
#include "serial/card_exchange.h"
#include "measure/reading_sink.h"
#include "reconnect/link_news.h"
#include "serial/comm.h"
#include "serial/rxtx_thread.h"
#include "serial/search_report.h"
#include "serial/transfer_hold.h"

namespace {

constexpr int kLastPort = 254;
constexpr uint32_t kFirstStepPauseMs = 200;
// Longest wait for the thread of the old link to let go of its port. A write
// of it that waits on a stuck device ends with the link; what may take
// longer is an open still under way (up to kSlowOpenLimit on some adapters).
constexpr uint32_t kOldThreadWaitMs = 5000;
constexpr const char* kOldPortHeld =
    "Port poprzedniego połączenia nie został jeszcze zwolniony — spróbuj ponownie za chwilę.";
constexpr uint32_t kReplyWindowMs = 500;
constexpr uint32_t kProbePauseMs = 100;
constexpr int kReopenFailedRearmMs = 100;
constexpr int kNoAnswerRearmMs = 110;
constexpr int kRxTickMs = 50;
// How long a tick waits for the transfer thread to reach its loop check. A
// pass is short, so this is only reached when the thread is stuck.
constexpr uint32_t kHoldLimitMs = 100;

std::chrono::steady_clock::time_point g_linkStarted;

// Opens the port being tried; notes why it did not open where that is more
// than "no device there".
bool OpenProbePort(CComm& comm)
{
    portio::PortReport report;
    if (comm.Open(static_cast<uint8_t>(g_probePort), 57600, 8, 0, 0, 0, &report))
        return true;
    g_searchReport.NotOpened(static_cast<unsigned>(g_probePort), report);
    return false;
}

// A search that ended without a card says what it met: on standard error and
// as the status field's tooltip. The field's text and colour stay as they are.
void TellWhyNoCard()
{
    if (g_searchReport.Empty())
        return;
    std::fputs(g_searchReport.StandardErrorText().c_str(), stderr);
    std::fflush(stderr);
    if (g_textCtrlStatus)
        g_textCtrlStatus->SetToolTip(wxString::FromUTF8(g_searchReport.TooltipText().c_str()));
}

// One probe: a port read command, and a reply of exactly two hex digits
// within the reply window.
bool Probe(CComm& comm, const char* format)
{
    char command[8];
    std::snprintf(command, sizeof command, format, 27);
    comm.Write(command, 4);
    uint8_t reply[20];
    const uint16_t count = comm.ReadTimed(reply, sizeof reply, kReplyWindowMs);
    return count == 2 && ProceduryOgolne::IsHexDigit(reply[0]) && ProceduryOgolne::IsHexDigit(reply[1]);
}

// The three probes of port B, C and D, each after a pause but the first;
// the later ones only when the earlier were accepted.
bool AnswersLikeTheCard(CComm& comm)
{
    bool accepted = Probe(comm, "%cRHB");
    if (accepted) {
        portio::SleepMs(kProbePauseMs);
        accepted = Probe(comm, "%cRHC");
    }
    if (accepted) {
        portio::SleepMs(kProbePauseMs);
        accepted = Probe(comm, "%cRHD");
    }
    return accepted;
}

// Without a window (see headless/) the link has no controls to show itself
// in; these and the writes below then do nothing.
void ShowStatus(const wxColour& colour, const char* utf8)
{
    if (g_textCtrlStatus == nullptr)
        return;
    g_textCtrlStatus->SetForegroundColour(colour);
    g_textCtrlStatus->SetValue(wxString::FromUTF8(utf8));
}

// The COM field: the number being tried or linked, empty for 0.
void ShowComPort(int com)
{
    if (g_textCtrlComPort == nullptr)
        return;
    g_textCtrlComPort->Clear();
    if (com > 0)
        g_textCtrlComPort->WriteText(wxString::Format("%d", com));
}

void EnablePortPanels(bool enable)
{
    if (g_panelCon3 == nullptr)
        return;
    g_panelCon3->Enable(enable);
    g_panelCon4->Enable(enable);
    g_panelCon5->Enable(enable);
}

// The search step has blocked the event loop for seconds; clicks and keys
// made meanwhile are still waiting. They were made on a window whose port
// panels were disabled, so they must not act on the panels enabled now: let
// them be delivered first to a window that takes no input at all (no
// handler runs, nor a timer: only user input is handled here). A window that
// takes no input already (the information box is open over it: the step then
// runs in the box's loop) gets none of it and is left as it is, since
// enabling it would let it be used beneath the box.
void DropInputMadeDuringSearch()
{
    wxWindow* frame = g_panelCon3 ? wxGetTopLevelParent(g_panelCon3) : nullptr;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (frame == nullptr || loop == nullptr || loop->IsYielding() || !TakesInput(frame))
        return;
    frame->Enable(false);
    loop->YieldFor(wxEVT_CATEGORY_USER_INPUT);
    frame->Enable(true);
}

void StartLink()
{
    DropInputMadeDuringSearch();
    ShowStatus(wxColour(55, 155, 255, 255), "KARTA DOŁĄCZONA");
    EnablePortPanels(true);
    NotePanelsEnabled();
    ProceduryOgolne().RefreshLines();
    g_baudIndex = 6;
    g_txBase = g_txRead = g_txWrite = g_txBuffer;
    g_rxBase = g_rxRead = g_rxWrite = g_rxBuffer;

    auto* thread = new Thread_UART_RxTx();
    if (thread->Create() == wxTHREAD_NO_ERROR) {
        thread->SetPriority(0);
        if (thread->Run() != wxTHREAD_NO_ERROR) {
            delete thread;
            thread = nullptr;
        }
    } else {
        // A detached thread that never ran does not delete itself. The
        // receive tick finds no thread to hold and skips its exchange.
        delete thread;
        thread = nullptr;
    }
    g_rxTxThread = thread;
    g_ticksWithoutReply = 0;
    g_cardSilent = false;
    g_linkStarted = std::chrono::steady_clock::now();
    if (measure::ReadingSink* sink = measure::SinkOf(g_panelCon3))
        sink->LinkStarted(measure::Clock::now());
    Timery().StartRxTimer(kRxTickMs);
}

// The card's port failed while the link was up: end the link as a connect
// command would, and say that the card is no longer there.
void EndFailedLink()
{
    Timery().StopRxTimer();
    g_transferHold.DropLink();
    EnablePortPanels(false);
    ShowStatus(wxColour(255, 0, 0, 255), "brak połączenia");
    TellLinkNews(LinkNews::PortLost, g_probePort);
}

}  // namespace

ObslugaUART::~ObslugaUART() = default;

void ObslugaUART::DiscoveryStep()
{
    CComm comm;
    Timery timery;

    if (g_probePort == 1) {
        TellLinkNews(LinkNews::SearchStarted);
        timery.StopRxTimer();
        g_transferHold.DropLink();
        g_searchReport.Clear();
        if (g_textCtrlStatus)
            g_textCtrlStatus->UnsetToolTip();
        portio::SleepMs(kFirstStepPauseMs);
        // The thread of the old link has normally let go of its port by now.
        // The probes never run beside it: the one port handle would be
        // taken twice, and every port would fail without a reason.
        if (!g_transferHold.WaitEnded(kOldThreadWaitMs)) {
            g_probePort = kLastPort + 1;
            g_searchReport.Note(kOldPortHeld);
        }
    }

    // Numbers that do not open cost no timer period.
    bool opened = false;
    while (g_probePort <= kLastPort) {
        if (OpenProbePort(comm)) {
            opened = true;
            break;
        }
        ++g_probePort;
    }
    if (!opened) {
        ShowComPort(0);
        ShowStatus(wxColour(255, 0, 0, 255), "brak połączenia");
        TellWhyNoCard();
        TellLinkNews(LinkNews::SearchFailed);
        return;
    }

    ShowComPort(g_probePort);
    comm.Close();

    if (!OpenProbePort(comm)) {
        timery.StopSearchTimer();
        timery.StartSearchTimer(kReopenFailedRearmMs);
        ++g_probePort;
        return;
    }

    const bool accepted = AnswersLikeTheCard(comm);
    comm.Close();

    if (!accepted) {
        g_searchReport.NoAnswer(static_cast<unsigned>(g_probePort));
        ++g_probePort;
        timery.StopSearchTimer();
        timery.StartSearchTimer(kNoAnswerRearmMs);
        return;
    }
    StartLink();
}

bool ObslugaUART::TryPort(int com)
{
    // The thread of the lost link lets go of its port first. Should it still
    // hold it, nothing is probed, as in a search: the one port handle would
    // be taken twice. The tooltip keeps what it says and adds why.
    if (!g_transferHold.WaitEnded(kOldThreadWaitMs)) {
        SearchReport report;
        report.Note(kOldPortHeld);
        std::fputs(report.StandardErrorText().c_str(), stderr);
        std::fflush(stderr);
        if (g_textCtrlStatus) {
            const wxString before = g_textCtrlStatus->GetToolTipText();
            const wxString why = wxString::FromUTF8(report.TooltipText().c_str());
            if (!before.Contains(why))
                g_textCtrlStatus->SetToolTip(before.empty() ? why : before + "\n\n" + why);
        }
        return false;
    }
    CComm comm;
    if (!comm.Open(static_cast<uint8_t>(com), 57600, 8, 0, 0, 0))
        return false;
    const bool accepted = AnswersLikeTheCard(comm);
    comm.Close();
    if (!accepted)
        return false;

    g_probePort = com;
    ShowComPort(com);
    // The poll cycle starts afresh at port B, after the setup. A card that
    // was pulled has lost power: its outputs go before its directions.
    g_replyState = SendReadB;
    ProceduryOgolne().QueueRestoreWrites();
    StartLink();
    return true;
}

namespace {

// Three full cycles without an accepted reply: the card has lost power or
// its cable. The link stays and the polling goes on; when the card answers
// again it gets its whole setup anew, since it has lost it.
void FollowCardSilence()
{
    if (!g_cardSilent && g_ticksWithoutReply >= kSilentTicks) {
        g_cardSilent = true;
        ShowStatus(wxColour(255, 0, 0, 255), "brak połączenia");
    } else if (g_cardSilent && g_ticksWithoutReply == 0) {
        g_cardSilent = false;
        ShowStatus(wxColour(55, 155, 255, 255), "KARTA DOŁĄCZONA");
        ProceduryOgolne().QueueRestoreWrites();
    }
}

}  // namespace

void ObslugaUART::ReceiveTick(CardExchange* exchange)
{
    // Also when no thread ever set the link active.
    if (g_transferHold.PortUnreachable(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - g_linkStarted))) {
        EndFailedLink();
        return;
    }
    if (!g_linkActive)
        return;
    if (g_transferHold.PortGone()) {
        EndFailedLink();
        return;
    }
    // Without a thread held between two passes the buffers are not ours:
    // skip this exchange rather than wait without bound.
    if (g_transferHold.Hold(kHoldLimitMs) != TransferHold::HoldResult::Held)
        return;

    long length = g_rxWrite - g_rxRead;
    if (length < 0)
        length = 0;
    if (exchange != nullptr) {
        // A command not yet sent has had no answer: wait for it.
        if (g_txRead == g_txWrite) {
            const std::string command = exchange->Exchange(g_rxRead, static_cast<int>(length));
            if (!command.empty())
                ProceduryOgolne().PlaceCommand(command.data(), static_cast<int>(command.size()), g_replyState);
        }
        g_rxRead = g_rxBuffer;
        g_rxWrite = g_rxBuffer;
        g_rxBuffer[0] = 0;
        g_transferHold.Release();
        return;
    }
    const bool done = ProceduryOgolne().DecodeReply(g_rxRead, static_cast<int>(length));
    if (length == 0 || done) {
        g_rxRead = g_rxBuffer;
        g_rxWrite = g_rxBuffer;
        g_rxBuffer[0] = 0;
    }
    g_transferHold.Release();
    FollowCardSilence();
}
