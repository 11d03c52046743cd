#include "reconnect/auto_reconnect.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "app/shared_state.h"
#include "reconnect/device_watch.h"
#include "reconnect/link_news.h"
#include "serial/obsluga_uart.h"

namespace reconnect {

namespace {

// A device must have been there this long before it is probed: an adapter
// being plugged in bounces, and its driver needs a moment.
constexpr int kSettleMs = 500;

}  // namespace

AutoReconnect::AutoReconnect(wxFrame* frame, bool on) : frame_(frame), on_(on), settle_(this)
{
    wxMenuBar* bar = frame_->GetMenuBar();
    const int index = bar ? bar->FindMenu(wxString::FromUTF8("Połącz")) : wxNOT_FOUND;
    if (index != wxNOT_FOUND) {
        item_ = bar->GetMenu(static_cast<size_t>(index))
                    ->AppendCheckItem(wxID_ANY, wxString::FromUTF8("Łącz ponownie samoczynnie"));
        item_->Check(on_);
        frame_->Bind(wxEVT_MENU, &AutoReconnect::OnMenuItem, this, item_->GetId());
    }
    frame_->Bind(EVT_LINK_NEWS, &AutoReconnect::OnLinkNews, this);
    frame_->Bind(wxEVT_DESTROY, &AutoReconnect::OnFrameDestroyed, this);
    Bind(wxEVT_TIMER, &AutoReconnect::OnSettled, this);
}

AutoReconnect::AutoReconnect(wxEvtHandler* source, bool on)
    : frame_(nullptr), windowless_(true), on_(on), settle_(this)
{
    source->Bind(EVT_LINK_NEWS, &AutoReconnect::OnLinkNews, this);
    Bind(wxEVT_TIMER, &AutoReconnect::OnSettled, this);
}

AutoReconnect::~AutoReconnect()
{
    // The watcher's thread ends before anything it reports to goes.
    watch_.reset();
    settle_.Stop();
}

wxString AutoReconnect::Waiting() const
{
    switch (wait_) {
    case Wait::SamePort:
        return wxString::Format(wxString::FromUTF8("Program czeka, aż karta wróci na port COM%u."), port_);
    case Wait::NewDevice:
        return wxString::FromUTF8("Program czeka na nowe urządzenie pod nowym numerem COM.");
    case Wait::Nothing: break;
    }
    return wxString();
}

void AutoReconnect::OnMenuItem(wxCommandEvent& event)
{
    on_ = event.IsChecked();
    if (!on_)
        StopWaiting();
}

void AutoReconnect::OnFrameDestroyed(wxWindowDestroyEvent& event)
{
    event.Skip();
    if (event.GetEventObject() != frame_)
        return;
    // The window and its controls are going: nothing is probed any more.
    on_ = false;
    wait_ = Wait::Nothing;
    watch_.reset();
    settle_.Stop();
    frame_ = nullptr;
}

void AutoReconnect::OnLinkNews(wxCommandEvent& event)
{
    event.Skip();
    switch (static_cast<LinkNews>(event.GetInt())) {
    case LinkNews::SearchStarted: StopWaiting(); break;
    case LinkNews::SearchFailed:
        if (on_)
            WaitFor(Wait::NewDevice, 0);
        break;
    case LinkNews::PortLost:
        if (on_ && event.GetExtraLong() > 0)
            WaitFor(Wait::SamePort, static_cast<unsigned>(event.GetExtraLong()));
        break;
    }
}

void AutoReconnect::WaitFor(Wait what, unsigned com)
{
    StopWaiting();
    wait_ = what;
    port_ = com;
    portTried_ = false;
    // Whatever is there now was there during the search: a modem or another
    // instrument is never probed unasked.
    if (what == Wait::NewDevice)
        known_ = PresentPorts();
    tooltipBefore_ = g_textCtrlStatus ? g_textCtrlStatus->GetToolTipText() : wxString();
    ShowWaiting();
    // The watcher's word comes from its own thread; it is acted on here.
    watch_ = std::make_unique<DeviceWatch>([this] { CallAfter(&AutoReconnect::Look); });
    Look();
}

void AutoReconnect::StopWaiting(bool found)
{
    if (wait_ == Wait::Nothing)
        return;
    wait_ = Wait::Nothing;
    watch_.reset();
    settle_.Stop();
    settling_.clear();
    known_.clear();
    if (g_textCtrlStatus) {
        // Why an earlier search found nothing is over once a card is found.
        if (found || tooltipBefore_.empty())
            g_textCtrlStatus->UnsetToolTip();
        else
            g_textCtrlStatus->SetToolTip(tooltipBefore_);
    }
    tooltipBefore_.clear();
}

void AutoReconnect::ShowWaiting()
{
    if (g_textCtrlStatus == nullptr)
        return;
    wxString tip = Waiting();
    if (!tooltipBefore_.empty())
        tip += "\n\n" + tooltipBefore_;
    g_textCtrlStatus->SetToolTip(tip);
}

void AutoReconnect::Look()
{
    std::set<unsigned> candidates;
    if (wait_ == Wait::SamePort) {
        if (!LeadsToDevice(port_))
            portTried_ = false;  // gone: it is tried again when it comes back
        else if (!portTried_)
            candidates.insert(port_);
    } else if (wait_ == Wait::NewDevice) {
        for (unsigned com : PresentPorts())
            if (known_.count(com) == 0)
                candidates.insert(com);
    }
    if (candidates.empty()) {
        settle_.Stop();
        settling_.clear();
        return;
    }
    if (candidates == settling_)
        return;  // already counting their half second (or being tried)
    settling_ = candidates;
    settle_.StartOnce(kSettleMs);
}

void AutoReconnect::OnSettled(wxTimerEvent&)
{
    TryCards();
}

void AutoReconnect::TryCards()
{
    // A closing window is left alone.
    if (!windowless_ && (frame_ == nullptr || wxTheApp->IsScheduledForDestruction(frame_)))
        return;
    // A search or a link of its own has the ports; a search's end tells
    // again.
    if ((g_timerSearch && g_timerSearch->IsRunning()) || (g_timerRx && g_timerRx->IsRunning()))
        return;
    const std::set<unsigned> settled = settling_;
    for (unsigned com : settled) {
        if (wait_ == Wait::Nothing)
            return;
        const bool there = wait_ == Wait::SamePort ? (!portTried_ && com == port_ && LeadsToDevice(com))
                                                   : (known_.count(com) == 0 && PresentPorts().count(com) != 0);
        if (!there)
            continue;
        // Each coming of a device is probed once.
        if (wait_ == Wait::SamePort)
            portTried_ = true;
        else
            known_.insert(com);
        if (ObslugaUART().TryPort(static_cast<int>(com))) {
            StopWaiting(true);
            return;
        }
    }
    settling_.clear();
    // Something may have come while the probes held the window.
    Look();
}

}  // namespace reconnect
