// The command line's answers on Windows, where the program has no console of
// its own: they go to the console it was started from, or to the file or
// pipe its output was redirected to.
#pragma once

#include "app/command_line.h"

// Runs RunCommandLine on argv and delivers what it wrote; returns its status.
int AnswerOnConsole(int argc, const char* const* argv, StartOptions* start);
