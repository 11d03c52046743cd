// The command line: the options that answer on the terminal without opening
// the window (--help, --version, --ports), and those that shape the window's
// start (--connect, --reconnect, --record FILE, --csv, --self-test, --report,
// --serve).
#pragma once

#include <cstdio>
#include <string>

// What the window does at its start besides showing itself.
struct StartOptions {
    bool connect = false;      // searches for the card at once, as "POŁĄCZENIE"
    bool reconnect = false;    // "Łącz ponownie samoczynnie" starts checked
    std::string record;        // records into this file from the first full cycle
    bool spreadsheet = false;  // the record in the decimal-comma dialect
    bool selfTest = false;     // runs the card's self-test, then ends
    std::string report;        // the self-test's report also goes here
    std::string serial;        // a batch: the card's number ...
    std::string reportDir;     // ... and the folder of the batch's records
    std::string limits;        // ... and the analogue inputs' limits file
    bool serve = false;        // no window: runs until SIGINT or SIGTERM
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
