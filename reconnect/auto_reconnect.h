// "Łącz ponownie samoczynnie": while the item is checked, a card whose port
// vanished is found again as soon as its COM number leads to a device
// again, and after a search without a card every device that appears on a
// new COM number is tried once. Off at every start unless asked for on the
// command line. Never probes a port that was there during the search.
#pragma once

#include <memory>
#include <set>

#include <wx/event.h>
#include <wx/window.h>
#include <wx/string.h>
#include <wx/timer.h>

class wxFrame;
class wxMenuItem;

namespace reconnect {

class DeviceWatch;

class AutoReconnect : public wxEvtHandler {
public:
    // Adds the check item under "Połącz" in the frame's menu "Połącz" and
    // listens there for the link's news. on: the item starts checked.
    AutoReconnect(wxFrame* frame, bool on);
    // For a program without a window (headless/): no menu item; the link's
    // news are heard on source (its application object), which outlives
    // this.
    AutoReconnect(wxEvtHandler* source, bool on);
    ~AutoReconnect() override;

    bool On() const { return on_; }
    // What the status field's tooltip says while waiting; empty when idle.
    wxString Waiting() const;

private:
    enum class Wait { Nothing, SamePort, NewDevice };

    void OnMenuItem(wxCommandEvent& event);
    void OnLinkNews(wxCommandEvent& event);
    void OnFrameDestroyed(wxWindowDestroyEvent& event);
    void OnSettled(wxTimerEvent& event);

    void WaitFor(Wait what, unsigned com);
    // found: a card has just been found, the tooltip goes.
    void StopWaiting(bool found = false);
    // Looks at the devices now (after the watcher's word, on the UI thread).
    void Look();
    // Those of the devices waited for that have been there since the settle
    // timer started, tried one after the other until a card answers.
    void TryCards();
    void ShowWaiting();

    wxFrame* frame_;
    // No window at all: frame_ is null from the start.
    bool windowless_ = false;
    wxMenuItem* item_ = nullptr;
    bool on_ = false;
    Wait wait_ = Wait::Nothing;
    unsigned port_ = 0;           // SamePort: the card's COM number
    bool portTried_ = false;      // SamePort: its device did not answer
    std::set<unsigned> known_;    // NewDevice: there at the search's end, or tried
    std::set<unsigned> settling_; // devices waited for, found at the settle timer's start
    wxTimer settle_;
    wxString tooltipBefore_;
    std::unique_ptr<DeviceWatch> watch_;
};

}  // namespace reconnect
