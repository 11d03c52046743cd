// The link without a window: the search and receive timers on an event
// handler of their own, and the clean end the window's close gives it.
#pragma once

#include <wx/event.h>
#include <wx/timer.h>

#include "app/link_host.h"

namespace headless {

class ServeHost : public wxEvtHandler, public LinkHost {
public:
    // Resets the link's state as the window's first activation does and
    // makes the timers the link code starts and stops.
    ServeHost();
    ~ServeHost() override;

    void StartConnection() override;
    // Ends the link (the card's lines stay as they are), then the event
    // loop. Once only; later calls do nothing.
    void EndProgram() override;
    bool Ended() const { return ended_; }

private:
    void OnSearchTimer(wxTimerEvent& event);
    void OnRxTimer(wxTimerEvent& event);
    void StopTimers();

    wxTimer search_;
    wxTimer aux_;
    wxTimer rx_;
    bool ended_ = false;
};

}  // namespace headless
