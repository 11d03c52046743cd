// The card as its firmware behaves on the serial line: the command parser and
// the simulated port and analogue levels. No I/O here; main.cpp moves bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vcard {

constexpr uint8_t kEsc = 0x1B;

// What one received byte led to.
struct Step {
    bool complete = false;  // a whole command has been taken
    std::string command;    // its bytes, when complete
    std::string answer;     // what the card sends back (may be empty)
    std::string dropped;    // bytes thrown away while finding the next command
};

// A line of the card as pin number port * 8 + bit (RB0 = 0, RC0 = 8,
// RD0 = 16); -1 for a name that is no line ("RB0".."RB7", "RC0".."RC5",
// "RD0".."RD7").
int LineByName(const std::string& name);

// What is wired to the connectors, and how the card is broken. With none of
// it every line stands alone and the inputs show the simulated signals.
struct Wiring {
    bool jumpers = false;  // the self-test fixture: RB0-RB1 .. RD6-RD7
    std::vector<int> open;                       // pins cut from their net
    std::vector<std::pair<int, bool>> stuck;     // pin, held high
    std::vector<std::pair<int, int>> shorts;     // pins joined by a fault
    bool Any() const { return jumpers || !open.empty() || !stuck.empty() || !shorts.empty(); }
};

class Card {
public:
    // steady: the inputs and analogue signals keep their starting values.
    Card(uint32_t seed, bool steady);

    // Takes one byte from the line at time nowMs (milliseconds since start).
    Step Feed(uint8_t byte, uint64_t nowMs);
    // Bytes of a command begun but not finished: dropped when the next ESC
    // comes or the line is abandoned.
    const std::string& Partial() const { return partial_; }

    // The port's level as a read shows it: outputs read back what they
    // drive, inputs show the simulated signals.
    uint8_t ReadPort(int port, uint64_t nowMs);
    // The analogue value as the card formats it for mode '5', '2' or 'D'.
    std::string Analogue(int channel, char mode, uint64_t nowMs) const;

    uint8_t Direction(int port) const { return dir_[port]; }
    // Power lost and back: every line an input, outputs low, no command
    // begun.
    void PowerUp();
    uint8_t Output(int port) const { return out_[port]; }

    // Pseudo-random bytes (shared with the fault modes).
    uint32_t Random();

    void SetWiring(const Wiring& wiring) { wiring_ = wiring; }

private:
    std::string Execute(uint64_t nowMs);
    void UpdateInputs(uint64_t nowMs);
    // The level of a pin with the wiring in place: its net is held by a
    // stuck pin, else low if any output on it drives low, else high.
    bool NetLevel(int pin) const;

    uint32_t rng_;
    bool steady_;
    uint8_t dir_[3] = {0xFF, 0xFF, 0xFF};
    uint8_t out_[3] = {0x00, 0x00, 0x00};
    uint8_t in_[3] = {0x5A, 0x15, 0xC3};
    uint64_t inputEpoch_ = 0;
    std::string partial_;
    Wiring wiring_;
};

// Input levels change this often unless the card is steady.
constexpr uint64_t kInputPeriodMs = 1000;

}  // namespace vcard
