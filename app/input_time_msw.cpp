#include "app/input_time.h"

#include <wx/window.h>

#include <windows.h>

namespace {
bool g_noted = false;
DWORD g_enabledAt = 0;
}  // namespace

void NotePanelsEnabled()
{
    g_enabledAt = GetTickCount();
    g_noted = true;
}

bool InputMadeBeforePanelsEnabled()
{
    if (!g_noted)
        return false;
    // GetMessageTime is the time of the message that caused what is handled
    // now (the button-up of a click, the key of a key press), on the same
    // clock as GetTickCount; the difference survives the clock's wrap.
    const DWORD madeAt = static_cast<DWORD>(GetMessageTime());
    return static_cast<LONG>(madeAt - g_enabledAt) < 0;
}

bool TakesInput(wxWindow* window)
{
    return window->IsEnabled() && IsWindowEnabled(static_cast<HWND>(window->GetHWND())) != FALSE;
}
