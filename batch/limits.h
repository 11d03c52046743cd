// Limits for the analogue inputs from a small text file, one a line:
//   AC3 = 2.40..2.60
// in volts, for a fixture that puts known voltages on the inputs. A limit
// holds in each voltage range that can show it: always the 0-5 V one, the
// 0-2.5 V one too when its top is at most 2.5 V. Empty lines and lines
// starting with '#' are skipped; a decimal comma is taken as a point.
#pragma once

#include <string>

#include "selftest/sequence.h"

namespace batch {

struct Limit {
    bool set = false;
    double low = 0, high = 0;
};

struct Limits {
    Limit channel[selftest::kAdcChannels];
    bool Any() const;
};

// Reads the text; false with "wiersz N: what is wrong" in error.
bool ParseLimits(const std::string& text, Limits* limits, std::string* error);
// Reads the file; false with the file's name and the line in error.
bool LoadLimits(const std::string& path, Limits* limits, std::string* error);

// Whether a channel's readings (as the card sent them, per mode "5", "2",
// "D") keep its limit; true when it has none.
bool WithinLimit(const Limit& limit, const std::string values[selftest::kAdcModes]);
// "2.40..2.60" with a point.
std::string LimitText(const Limit& limit);

}  // namespace batch
