#include "ui/font_underline.h"

// The native controls draw their font's underline.
void ShowFontUnderline(wxWindow*) {}
