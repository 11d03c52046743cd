// The self-test's report: plain Polish text, one line per card line.
#pragma once

#include <string>

#include "selftest/sequence.h"

namespace selftest {

struct ReportHeader {
    std::string when;     // date and time, "2026-12-15 18:40:12"
    int comPort = 0;
    std::string version;  // of the program
};

// The overall verdict in one line: "KARTA SPRAWNA", "WYKRYTO USTERKI – ...",
// "TEST PRZERWANY ...".
std::string OverallVerdict(const Sequence& sequence);
std::string Report(const Sequence& sequence, const ReportHeader& header);
// The present local time as the report shows it.
std::string NowText();

}  // namespace selftest
