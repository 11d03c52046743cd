// The control endpoint of the windowed program: the link over the shared
// state, fed by the window's measurements and link news, and its endpoint.
// Owned by the application; lives as long as the window it serves.
#pragma once

#include <memory>

#include <wx/event.h>

#include "control/endpoint.h"
#include "control/shared_state_link.h"

class wxFrame;
class wxWindowDestroyEvent;

namespace control {

class WindowHost : public wxEvtHandler {
public:
    explicit WindowHost(wxFrame* frame);
    ~WindowHost() override;

    // Opens the endpoint; call once the event loop runs. A failure is said
    // on standard error and the window goes on without it.
    void Start();
    Endpoint* Serving() const { return endpoint_.get(); }

private:
    void OnLinkNews(wxCommandEvent& event);
    void OnFrameDestroyed(wxWindowDestroyEvent& event);
    void Stop();

    wxFrame* frame_;
    SharedStateLink link_;
    std::unique_ptr<Endpoint> endpoint_;
};

}  // namespace control
