// Colours that show the card's state change at once. GTK themes fade a
// control's colours over some 200 ms, redrawing it at the frame rate: on the
// line buttons, whose colours follow the card's inputs many times a second,
// that is most of the program's CPU time in "Test Portów", and the level
// shown lags the card's.
#pragma once

class wxWindow;

// The toolkit's colour transitions of this control are switched off; its
// look is otherwise unchanged.
void ChangeColoursAtOnce(wxWindow* window);
