// The few options that answer on the terminal without opening the window:
// --help, --version and --ports (the COM table of this machine), and the
// check of --self-test, which runs in the window.
#pragma once

#include <cstdio>

#include <string>

// Handles the command line before the toolkit starts. Returns -1 when the
// window is to start (no arguments, or a well-formed --self-test); otherwise
// the exit status, after writing the answer to out (errors to err).
int RunCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// True for a well-formed `--self-test [--report FILE]`; the file, or "",
// goes to reportFile.
bool SelfTestRequested(int argc, const char* const* argv, std::string* reportFile);

// The COM table: every number from 1 to 254 that leads to a device node,
// with the device and its state; numbers that lead nowhere are counted in
// one closing line. Never changes a port's settings.
void PrintPorts(std::FILE* out);
