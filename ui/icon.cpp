#include "ui/icon.h"

#include <wx/icon.h>

#ifdef __WXMSW__

wxIconBundle MorvikIcons()
{
    // The full icon first, then the two images of "aaaa" in place of its own
    // 32 and 16 px ones (the bundle keeps one icon per size, the last added).
    wxIconBundle icons(wxT("A"), nullptr);
    for (int size : {32, 16})
        icons.AddIcon(wxIcon(wxT("aaaa"), wxBITMAP_TYPE_ICO_RESOURCE, size, size));
    return icons;
}

#else

#include <wx/bitmap.h>
#include <wx/image.h>

#include "ui/icon_images.h"

wxIconBundle MorvikIcons()
{
    // wxGTK reads the PNGs through wxImage's handler, which the program
    // does not register otherwise.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    wxIconBundle icons;
    for (std::size_t i = 0; i < kMorvikIconImageCount; ++i) {
        const MorvikIconImage& image = kMorvikIconImages[i];
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap::NewFromPNGData(image.png, image.length));
        icons.AddIcon(icon);
    }
    return icons;
}

#endif
