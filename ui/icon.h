// The program's icon "aaaa": a 32 x 32 and a 16 x 16 image in 16 colours.
// On Windows it is the resource of that name (app/morvik.rc, made from the
// same pixels by ui/xpm_to_ico.py); elsewhere the images are built in.
#pragma once

#include <wx/icon.h>
#include <wx/iconbndl.h>

// The built-in images (XPM data); size is 32 or 16, anything else gives null.
const char* const* MorvikIconXpm(int size);

// The icon for the main window: both sizes, the toolkit picks.
wxIconBundle MorvikIcons();
