// The window icon on Linux: from the PNGs built into the program.
#include "ui/icon.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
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
