// The way into the self-test from the window: "Pomiary" -> "Test karty…".
#pragma once

class wxFrame;

namespace selftest {

// Adds the item to the menu "Pomiary" (made before "Info" when the window
// has none) and opens the self-test's dialog when it is chosen.
void InstallMenu(wxFrame* frame);

}  // namespace selftest
