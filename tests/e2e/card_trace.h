// The virtual card's trace file: one line per event on the line,
// "<ms> <kind> <hex> <text>", ms on the monotonic clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct TraceEvent {
    std::int64_t ms = 0;  // CLOCK_MONOTONIC, milliseconds
    std::string kind;     // cmd, ans, drop, hup
    std::string bytes;    // decoded from the hex field
};

// The complete lines of the file so far; a line still being written is left
// for the next read.
std::vector<TraceEvent> ReadTrace(const std::string& path);

// Only the commands the card received, as raw bytes.
std::vector<TraceEvent> Commands(const std::vector<TraceEvent>& events);

// ESC followed by text: Esc("RHB") is 1B 52 48 42.
std::string Esc(const std::string& text);

// The six writes of a new connection with the window's images after a
// connection: every line an input, every output high.
extern const std::vector<std::string> kSetUp;

// Readable form of command bytes for messages: ESC shown as "ESC ".
std::string Show(const std::string& bytes);

// The monotonic clock the trace uses, now.
std::int64_t MonotonicMs();

}  // namespace e2e
