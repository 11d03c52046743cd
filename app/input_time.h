// The age of the user input being handled, against the moment the port panels
// were enabled. Input made while the panels were disabled (the card search
// blocks the window for seconds) must not act on them once they are enabled.
// On GTK such input is let through to the disabled window before the panels
// are enabled; on Windows the time of the message being handled tells it.
#pragma once

// Said right after the port panels have been enabled.
void NotePanelsEnabled();

// True while handling input (a click, a key) that was made before the last
// NotePanelsEnabled.
bool InputMadeBeforePanelsEnabled();

class wxWindow;

// The window takes user input now: the program has not disabled it, nor has a
// modal box that it owns (on Windows such a box disables its owner beneath
// the library's own record of it).
bool TakesInput(wxWindow* window);
