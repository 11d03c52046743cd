// The application object: creates and shows the main window.
#include <wx/app.h>
#include <wx/event.h>

#include "app/morvik_frame.h"
#include "ui/icon.h"

class MorvikApp : public wxApp {
public:
    bool OnInit() override;
};

wxIMPLEMENT_APP(MorvikApp);

bool MorvikApp::OnInit()
{
    // Idle and update-UI events go only to windows that ask for them, and
    // none does: otherwise every event (each receive tick among them) is
    // followed by a pass that offers both to each of the window's controls.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);

    // The command line is not looked at. The window becomes the top window
    // by being the first.
    auto* frame = new MorvikFrame(nullptr);
#ifdef __WXMSW__
    frame->SetIcon(wxIcon(wxT("aaaa"), wxBITMAP_TYPE_ICO_RESOURCE));
#else
    frame->SetIcons(MorvikIcons());
#endif
    frame->Show(true);
    // Without a window manager (a bare X server, a kiosk) the window is never
    // activated; the wiring of its first activation then runs as soon as the
    // event loop has started, so that it still opens in the disconnected
    // state. An activation that comes first does it as usual.
    frame->CallAfter([frame] { frame->WireOnce(); });
    return true;
}
