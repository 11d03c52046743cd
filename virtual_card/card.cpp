#include "virtual_card/card.h"

#include <cmath>
#include <cstdio>

namespace vcard {

namespace {

int PortIndex(uint8_t letter)
{
    switch (letter) {
    case 'B': return 0;
    case 'C': return 1;
    case 'D': return 2;
    default: return -1;
    }
}

bool IsHex(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Can the bytes taken so far still grow into a command? The first byte is
// always ESC.
bool Plausible(const std::string& s)
{
    const auto at = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
    if (s.size() < 2)
        return true;
    switch (at(1)) {
    case 'R':
        return (s.size() < 3 || at(2) == 'H') && (s.size() < 4 || PortIndex(at(3)) >= 0);
    case 'S':
    case 'W':
        return (s.size() < 3 || PortIndex(at(2)) >= 0) && (s.size() < 4 || IsHex(at(3))) &&
               (s.size() < 5 || IsHex(at(4)));
    case '1':
        return (s.size() < 3 || at(2) == 'A') &&
               (s.size() < 4 || at(3) == '5' || at(3) == '2' || at(3) == 'D') &&
               (s.size() < 5 || (at(4) >= '0' && at(4) <= '7'));
    default:
        return false;
    }
}

std::size_t CommandLength(const std::string& s)
{
    return s.size() >= 2 && s[1] == 'R' ? 4 : 5;
}

}  // namespace

int LineByName(const std::string& name)
{
    if (name.size() != 3 || name[0] != 'R' || name[2] < '0' || name[2] > '7')
        return -1;
    const int port = PortIndex(static_cast<uint8_t>(name[1]));
    const int bit = name[2] - '0';
    if (port < 0 || (port == 1 && bit > 5))
        return -1;
    return port * 8 + bit;
}

namespace {

constexpr int kPins = 24;

int Find(int* parent, int pin)
{
    while (parent[pin] != pin)
        pin = parent[pin] = parent[parent[pin]];
    return pin;
}

}  // namespace

bool Card::NetLevel(int pin) const
{
    bool cut[kPins] = {};
    for (const int p : wiring_.open)
        cut[p] = true;
    int parent[kPins];
    for (int p = 0; p < kPins; ++p)
        parent[p] = p;
    const auto join = [&](int a, int b) {
        if (!cut[a] && !cut[b])
            parent[Find(parent, a)] = Find(parent, b);
    };
    if (wiring_.jumpers) {
        for (int port = 0; port < 3; ++port)
            for (int bit = 0; bit < (port == 1 ? 6 : 8); bit += 2)
                join(port * 8 + bit, port * 8 + bit + 1);
    }
    for (const auto& s : wiring_.shorts)
        join(s.first, s.second);

    const int net = Find(parent, pin);
    bool held = false, heldHigh = true;
    bool low = false;
    for (int p = 0; p < kPins; ++p) {
        if (Find(parent, p) != net)
            continue;
        for (const auto& s : wiring_.stuck) {
            if (s.first == p) {
                held = true;
                heldHigh = heldHigh && s.second;
            }
        }
        const int port = p / 8, bit = p % 8;
        const bool output = (dir_[port] & (1u << bit)) == 0;
        if (output && (out_[port] & (1u << bit)) == 0)
            low = true;
    }
    return held ? heldHigh : !low;
}

Card::Card(uint32_t seed, bool steady) : rng_(seed ? seed : 1), steady_(steady) {}

void Card::PowerUp()
{
    for (int p = 0; p < 3; ++p) {
        dir_[p] = 0xFF;
        out_[p] = 0x00;
    }
    partial_.clear();
}

uint32_t Card::Random()
{
    // xorshift32
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return rng_;
}

Step Card::Feed(uint8_t byte, uint64_t nowMs)
{
    Step step;
    if (byte == kEsc) {
        // Every command starts here; an unfinished one is abandoned.
        step.dropped = partial_;
        partial_.assign(1, static_cast<char>(kEsc));
        return step;
    }
    if (partial_.empty()) {
        step.dropped.assign(1, static_cast<char>(byte));
        return step;
    }
    partial_.push_back(static_cast<char>(byte));
    if (!Plausible(partial_)) {
        step.dropped.swap(partial_);
        return step;
    }
    if (partial_.size() < CommandLength(partial_))
        return step;
    step.complete = true;
    step.answer = Execute(nowMs);
    step.command.swap(partial_);
    return step;
}

std::string Card::Execute(uint64_t nowMs)
{
    const auto at = [&](std::size_t i) { return static_cast<uint8_t>(partial_[i]); };
    switch (at(1)) {
    case 'R': {
        char text[3];
        std::snprintf(text, sizeof text, "%02X", ReadPort(PortIndex(at(3)), nowMs));
        return text;
    }
    case 'S':
    case 'W': {
        const int port = PortIndex(at(2));
        const auto value = static_cast<uint8_t>(HexValue(at(3)) * 16 + HexValue(at(4)));
        (at(1) == 'S' ? dir_ : out_)[port] = value;
        return {};
    }
    default:
        return Analogue(at(4) - '0', static_cast<char>(at(3)), nowMs);
    }
}

void Card::UpdateInputs(uint64_t nowMs)
{
    if (steady_)
        return;
    const uint64_t epoch = nowMs / kInputPeriodMs;
    if (epoch == inputEpoch_)
        return;
    inputEpoch_ = epoch;
    for (auto& v : in_)
        v = static_cast<uint8_t>(Random() >> 24);
}

uint8_t Card::ReadPort(int port, uint64_t nowMs)
{
    UpdateInputs(nowMs);
    if (wiring_.Any()) {
        uint8_t wired = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (NetLevel(port * 8 + bit))
                wired = static_cast<uint8_t>(wired | (1u << bit));
        }
        return port == 1 ? static_cast<uint8_t>(wired | 0xC0) : wired;
    }
    uint8_t level = static_cast<uint8_t>((out_[port] & ~dir_[port]) | (in_[port] & dir_[port]));
    // Port C has no lines 6 and 7; the pins idle high.
    if (port == 1)
        level |= 0xC0;
    return level;
}

std::string Card::Analogue(int channel, char mode, uint64_t nowMs) const
{
    // Slow sine waves, a different period and phase on every channel.
    const double pi = 3.14159265358979323846;
    const double t = steady_ ? 0.0 : static_cast<double>(nowMs);
    const double period = 8000.0 + 1300.0 * channel;
    const double level = 0.5 + 0.45 * std::sin(2.0 * pi * t / period + channel);
    const int raw = static_cast<int>(std::lround(level * 1023.0));
    char text[16];
    switch (mode) {
    case '5': std::snprintf(text, sizeof text, "%.2f", raw * 5.0 / 1023.0); break;
    case '2': std::snprintf(text, sizeof text, "%.2f", raw * 2.5 / 1023.0); break;
    default: std::snprintf(text, sizeof text, "%d", raw); break;
    }
    return text;
}

}  // namespace vcard
