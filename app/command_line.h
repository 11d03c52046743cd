// The few options that answer on the terminal without opening the window:
// --help, --version and --ports (the COM table of this machine); and those
// that shape the window's start: --connect, --record FILE, --csv excel|plain.
#pragma once

#include <cstdio>
#include <string>

// What the window does at start-up, for unattended logging.
struct StartOptions {
    bool connect = false;      // search for the card at once
    std::string record;        // record into this file from the first cycle
    bool spreadsheet = false;  // the record in the decimal-comma dialect
};

// Reads the start options; false, with the user's message in error, for
// anything else on the command line.
bool ParseStartOptions(int argc, const char* const* argv, StartOptions* options, std::string* error);

// Handles the command line before the toolkit starts. Returns -1 when there
// are no arguments, or only start options, and the window is to start; otherwise the exit
// status, after writing the answer to out (errors to err).
int RunCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// The COM table: every number from 1 to 254 that leads to a device node,
// with the device and its state; numbers that lead nowhere are counted in
// one closing line. Never changes a port's settings.
void PrintPorts(std::FILE* out);
