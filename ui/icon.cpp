#include "ui/icon.h"

#include "ui/morvik16.xpm"
#include "ui/morvik32.xpm"

const char* const* MorvikIconXpm(int size)
{
    switch (size) {
    case 32:
        return morvik32_xpm;
    case 16:
        return morvik16_xpm;
    default:
        return nullptr;
    }
}

wxIconBundle MorvikIcons()
{
    wxIconBundle icons;
#ifdef __WXMSW__
    icons.AddIcon(wxIcon(wxT("aaaa"), wxBITMAP_TYPE_ICO_RESOURCE));
#else
    icons.AddIcon(wxIcon(MorvikIconXpm(32)));
    icons.AddIcon(wxIcon(MorvikIconXpm(16)));
#endif
    return icons;
}
