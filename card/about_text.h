// Text of the information box "INFORMACJA": 22 lines joined by single line
// feeds, with no line feed after the last one.
#pragma once

#include <wx/string.h>

wxString AboutText();
