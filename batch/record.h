// One card of a batch: its verdict with the analogue limits, and its record
// in the batch's folder: NUMER_yyyymmdd-hhmmss.txt (the report), a .json
// beside it, and a row of seria.csv. The files are on the disk before the
// verdict may be shown; nothing there is ever replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/limits.h"
#include "selftest/sequence.h"

namespace batch {

extern const char kSeriesFile[];  // "seria.csv"

struct CardTest {
    std::string serial;
    int64_t startWallMs = 0;  // wall clock, milliseconds since the epoch
    long durationMs = 0;
    int comPort = 0;
    std::string version;
};

struct CardVerdict {
    bool judged = false;  // the test ran to its end
    bool sound = false;
    std::vector<std::string> faulty;  // "RB2", "AC3", in the card's order
    std::vector<std::string> words;   // "RB2: zwarcie z RD4, RD5", one per fault
    // "DOBRZE", "USZKODZONA", or "PRZERWANY" for a test that did not end.
    const char* Word() const;
};

CardVerdict Judge(const selftest::Sequence& sequence, const Limits& limits);

// Writes the card's three records into folder. False, with the reason, when
// any of them could not be kept (the report and JSON of a failed row stay:
// they are whole, and the row's absence says the card was not recorded).
bool KeepRecord(const std::string& folder, const CardTest& test, const selftest::Sequence& sequence,
                const Limits& limits, std::string* reportPath, std::string* error);

// The report text as the .txt holds it.
std::string ReportText(const CardTest& test, const selftest::Sequence& sequence, const Limits& limits);

}  // namespace batch
