// A control whose font is underlined shows the underline. wxGTK leaves it out
// of a check box's label (it passes the face, size, style and weight on, not
// the decoration); the Windows controls draw it themselves.
#pragma once

class wxWindow;

// Draws the window's label underlined when its font asks for it; call after
// SetFont. Does nothing where the toolkit already does it.
void ShowFontUnderline(wxWindow* window);
