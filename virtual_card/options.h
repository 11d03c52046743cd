// The virtual card's command line: its options and their usage text.
#pragma once

#include <cstdint>
#include <string>

#include "virtual_card/card.h"
#include "virtual_card/faults.h"

namespace vcard {

extern const char kUsage[];

struct Options {
    unsigned com = 1;
    std::string trace;
    Fault fault = Fault::None;
    long delayMs = -1;
    long hangupAfter = -1;
    bool steady = false;
    uint32_t seed = 1;
    bool faultPaused = false;
    bool chaos = false;
    long chaosPeriodMs = 4000;
    // What was wrong with the command line, when ParseOptions says so.
    std::string error;
    Wiring wiring;
};

// 0 on success, 1 on a bad command line, 2 when help was asked for.
int ParseOptions(int argc, char** argv, Options& o);

}  // namespace vcard
