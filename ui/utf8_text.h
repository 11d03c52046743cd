// Sources are UTF-8; the Polish letters must survive on every platform.
#pragma once

#include <wx/string.h>

inline wxString U8(const char* text)
{
    return wxString::FromUTF8(text);
}
