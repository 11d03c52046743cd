// Build-time tool: writes the program's own icon (the XPM images of the
// window) as PNG files for the desktop's icon theme. Needs no display.
//   morvik-icon-png <size> <out.png>   size 16, 32, or 48 (scaled from 32)
#include <cstdio>
#include <cstdlib>

#include <wx/image.h>
#include <wx/init.h>

#include "ui/icon.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: morvik-icon-png 16|32|48 out.png\n");
        return 2;
    }
    wxInitializer init;
    if (!init.IsOk())
        return 1;
    wxImage::AddHandler(new wxPNGHandler);
    const int size = std::atoi(argv[1]);
    // 48 has no image of its own: the 32 x 32 one, scaled smoothly.
    const char* const* xpm = MorvikIconXpm(size == 48 ? 32 : size);
    if (xpm == nullptr) {
        std::fprintf(stderr, "no icon of size %d\n", size);
        return 2;
    }
    wxImage image(xpm);
    if (!image.IsOk())
        return 1;
    if (image.GetWidth() != size)
        image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
    return image.SaveFile(wxString::FromUTF8(argv[2]), wxBITMAP_TYPE_PNG) ? 0 : 1;
}
