// The benchmark's floor: what the toolkit alone costs for the main window.
// The same window class with the same controls, started the same way, with
// a 50 ms timer whose handler does nothing, and none of the program behind
// it: no wiring, no search, no link, no display updates. scripts/bench.sh
// measures it next to the program.
#include <wx/app.h>
#include <wx/timer.h>

#include "ui/gui_frame.h"
#include "ui/icon.h"

namespace {

class FloorFrame : public GUIFrame {
public:
    FloorFrame()
        : GUIFrame(nullptr, wxID_ANY, wxT("Morvik floor"), wxDefaultPosition, wxSize(820, 640),
                   wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL),
          timer_(this)
    {
        Bind(wxEVT_TIMER, [](wxTimerEvent&) {});
        timer_.Start(50, wxTIMER_CONTINUOUS);
    }

private:
    wxTimer timer_;
};

class FloorApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new FloorFrame;
        frame->SetIcons(MorvikIcons());
        frame->Show(true);
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(FloorApp);
