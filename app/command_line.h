// The few options that answer on the terminal without opening the window:
// --help, --version and --ports (the COM table of this machine).
#pragma once

#include <cstdio>

// Handles the command line before the toolkit starts. Returns -1 when there
// are no arguments and the window is to start as usual; otherwise the exit
// status, after writing the answer to out (errors to err).
int RunCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// The COM table: every number from 1 to 254 that leads to a device node,
// with the device and its state; numbers that lead nowhere are counted in
// one closing line. Never changes a port's settings.
void PrintPorts(std::FILE* out);
