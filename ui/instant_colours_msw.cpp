#include "ui/instant_colours.h"

// Windows' common controls take a new colour at their next paint.
void ChangeColoursAtOnce(wxWindow*) {}
