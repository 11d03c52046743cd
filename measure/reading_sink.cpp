// Kept apart from the measurements: the application's header brings the
// Windows headers, whose macros would rename the history's members there.
#include "measure/reading_sink.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace measure {

ReadingSink* SinkOf(wxWindow* control)
{
    if (control == nullptr) {
        auto* carrier = dynamic_cast<SinkCarrier*>(wxAppConsole::GetInstance());
        return carrier ? carrier->CarriedSink() : nullptr;
    }
    wxWindow* top = wxGetTopLevelParent(control);
    return top ? dynamic_cast<ReadingSink*>(top->GetClientObject()) : nullptr;
}

}  // namespace measure
