// The program's icon, drawn once (ui/morvik.svg) and rendered at build time.
// On Windows it lives in the program's resources: "aaaa" with a 32 x 32 and
// a 16 x 16 image in 16 colours, and the full icon (16 to 256 px, 32-bit
// colour) that Explorer shows (app/morvik.rc). On Linux its images are built
// in.
#pragma once

#include <wx/iconbndl.h>

// The icon for the main window in every size it comes in, so that the title
// bar, the taskbar and the task switcher each take the size they ask for.
// On Windows its 32 and 16 px images are those of "aaaa".
wxIconBundle MorvikIcons();
