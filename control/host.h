// The control endpoint as the program carries it: the link over the shared
// state, fed with the readings (through the measurements) and the link's
// news, and its endpoint. The windowed program and the one without a window
// each own one; it lives no longer than what feeds it.
#pragma once

#include <memory>

#include <wx/event.h>

#include "control/endpoint.h"
#include "control/shared_state_link.h"

class wxFrame;
class wxWindowDestroyEvent;

namespace measure {
class Measurements;
}

namespace control {

class Host : public wxEvtHandler {
public:
    // The window's: its measurements and link news; it stops when the
    // window is destroyed.
    explicit Host(wxFrame* frame);
    // Without a window: the link's news arrive at newsTarget (EVT_LINK_NEWS),
    // the readings at measurements (null: none).
    Host(wxEvtHandler* newsTarget, measure::Measurements* measurements);
    ~Host() override;

    // Opens the endpoint; call once the event loop runs. A failure is said
    // on standard error and the program goes on without it.
    void Start();
    Endpoint* Serving() const { return endpoint_.get(); }

private:
    void OnLinkNews(wxCommandEvent& event);
    void OnFrameDestroyed(wxWindowDestroyEvent& event);
    void Stop();
    void Detach();

    wxEvtHandler* news_;
    wxFrame* frame_ = nullptr;
    measure::Measurements* measurements_;
    SharedStateLink link_;
    std::unique_ptr<Endpoint> endpoint_;
};

}  // namespace control
