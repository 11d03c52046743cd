// The few options that answer on the terminal without opening the window:
// --help, --version and --ports (the COM table of this machine); and the two
// that shape the window's start: --connect and --reconnect.
#pragma once

#include <cstdio>

// What the window does at its start besides showing itself.
struct StartOptions {
    bool connect = false;    // searches for the card at once, as "POŁĄCZENIE"
    bool reconnect = false;  // "Łącz ponownie samoczynnie" starts checked
};

// Handles the command line before the toolkit starts. Returns -1 when the
// window is to start (start, if given, then says how); otherwise the exit
// status, after writing the answer to out (errors to err).
int RunCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                   StartOptions* start = nullptr);

// The COM table: every number from 1 to 254 that leads to a device node,
// with the device and its state; numbers that lead nowhere are counted in
// one closing line. Never changes a port's settings.
void PrintPorts(std::FILE* out);
