// `morvik --serve` and `morvik --self-test` without a display: the program
// on a console event loop, with no window and no toolkit display. The same
// link, search, poll cycle, recorder and reconnection as the window's; the
// readings go to the measurements this application object carries.
#pragma once

#include "app/command_line.h"

namespace headless {

// No X or Wayland display is named in the environment: the window cannot
// open, and `--self-test` runs without it.
bool NoDisplay();

// Runs the program without a window until SIGINT or SIGTERM (`--serve`) or
// the self-test's end, and returns its exit status: 0 after a signal, the
// self-test's own code for `--self-test`.
int Run(int argc, char** argv, const StartOptions& start);

}  // namespace headless
