#include "app/input_time.h"

#include <wx/window.h>

// The search lets the input it held up reach the still disabled window before
// the panels are enabled (see the discovery), so nothing older arrives later.
void NotePanelsEnabled() {}

bool InputMadeBeforePanelsEnabled()
{
    return false;
}

bool TakesInput(wxWindow* window)
{
    return window->IsEnabled();
}
