// How the virtual card misbehaves on request: the steady faults of --fault
// and the one-shot faults of the chaos mode with their random streams.
#pragma once

#include <cstdint>
#include <string>

namespace vcard {

enum class Fault { None, Silent, Echo, Garbage, Split, Slow, Flood };

// One-shot faults of the chaos mode.
enum class Chaos { None, Hangup, Garbage, Late, Twice, Flood, Drop };
const char* const kChaosNames[] = {"none", "hangup", "garbage", "late", "twice", "flood", "drop"};

bool ParseFault(const std::string& s, Fault& f);

// The chaos mode's two random streams: the plan (when, which fault, how long
// down) depends on the seed alone, so a run is replayed fault for fault; the
// noise (garbage bytes, delays) follows the traffic.
class ChaosDice {
public:
    explicit ChaosDice(uint32_t seed) : plan_(Mix(seed)), noise_(Mix(seed ^ 0x5BD1E995u)) {}
    uint32_t Plan() { return Next(plan_); }
    uint32_t Noise() { return Next(noise_); }

private:
    // Spreads every bit of the seed over the state (never zero).
    static uint32_t Mix(uint32_t x)
    {
        x += 0x9E3779B9u;
        x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
        x = (x ^ (x >> 13)) * 0xC2B2AE35u;
        x ^= x >> 16;
        return x ? x : 1u;
    }
    static uint32_t Next(uint32_t& x)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    uint32_t plan_, noise_;
};

}  // namespace vcard
