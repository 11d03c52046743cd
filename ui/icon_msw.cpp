// The window icon on Windows: from the program's icon resources.
#include "ui/icon.h"

#include <wx/icon.h>

wxIconBundle MorvikIcons()
{
    // The full icon first, then the two images of "aaaa" in place of its own
    // 32 and 16 px ones (the bundle keeps one icon per size, the last added).
    wxIconBundle icons(wxT("A"), nullptr);
    for (int size : {32, 16})
        icons.AddIcon(wxIcon(wxT("aaaa"), wxBITMAP_TYPE_ICO_RESOURCE, size, size));
    return icons;
}
