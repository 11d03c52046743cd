// One life of the card's pseudo-terminal: takes commands and answers them
// (or misbehaves as asked) until a signal, the hang-up or a chaos hang-up.
#pragma once

#include <csignal>
#include <cstdint>

#include "virtual_card/card.h"
#include "virtual_card/faults.h"
#include "virtual_card/options.h"
#include "virtual_card/trace.h"

namespace vcard {

// Set by the signal handlers of main.cpp; the pipe wakes the line's poll.
extern volatile sig_atomic_t g_stop;
extern volatile sig_atomic_t g_faultToggles;
extern volatile sig_atomic_t g_pulls;
extern int g_signalPipe[2];

// RunLine's status when the chaos mode hung the line up.
constexpr int kChaosHangup = 3;
// RunLine's status when SIGUSR2 pulled the card.
constexpr int kPulled = 4;

// Runs the line on the master side of a pseudo-terminal whose slave the card
// keeps open. Returns the exit status, kChaosHangup or kPulled.
int RunLine(const Options& o, int master, int slave, Trace& trace, Card& card, ChaosDice& dice,
            uint64_t start);

}  // namespace vcard
