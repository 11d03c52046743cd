// The readings of the current connection, kept per channel in rings that hold
// well over 30 minutes at the rates the poll cycle can deliver, so memory
// stays bounded however long the program runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/reading_sink.h"

namespace measure {

constexpr int kPortCount = 3;
constexpr int kLineCount = 22;
constexpr int kChannelCount = 8;

struct PortSample {
    uint32_t ms;         // since the connection began
    uint8_t levels;
    uint8_t directions;  // bit set = input
};

struct AnalogueSample {
    uint32_t ms;
    float value;  // in the mode's unit: volts, or counts for 'D'
    char mode;    // '5', '2' or 'D'
};

template <class T>
class Ring {
public:
    explicit Ring(std::size_t capacity) : items_(capacity) {}
    void Push(const T& item)
    {
        items_[(first_ + count_) % items_.size()] = item;
        if (count_ < items_.size())
            ++count_;
        else
            first_ = (first_ + 1) % items_.size();
    }
    void Clear() { first_ = count_ = 0; }
    std::size_t Size() const { return count_; }
    std::size_t Capacity() const { return items_.size(); }
    // Oldest first.
    const T& operator[](std::size_t i) const { return items_[(first_ + i) % items_.size()]; }

private:
    std::vector<T> items_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// Port reads come at most every third tick (a write before each), analogue
// reads once per cycle of 23 ticks: these hold more than 30 minutes of each.
constexpr std::size_t kPortRing = 12800;
constexpr std::size_t kAnalogueRing = 2400;

class History {
public:
    History();

    void Begin(Clock::time_point origin);
    bool Started() const { return started_; }
    // Not AddPort: the Windows spooler header defines that name as a macro.
    void AddPortReading(int port, uint8_t levels, uint8_t directions, Clock::time_point at);
    void AddAnalogue(int channel, float value, char mode, Clock::time_point at);

    const Ring<PortSample>& Port(int port) const { return ports_[port]; }
    const Ring<AnalogueSample>& Analogue(int channel) const { return analogue_[channel]; }
    // Milliseconds since the connection began.
    uint32_t MsAt(Clock::time_point at) const;
    // Changes with every sample, so a viewer redraws only for new data.
    uint64_t Generation() const { return generation_; }
    // Bytes held by the rings.
    std::size_t MemoryBytes() const;

private:
    std::vector<Ring<PortSample>> ports_;
    std::vector<Ring<AnalogueSample>> analogue_;
    Clock::time_point origin_{};
    bool started_ = false;
    uint64_t generation_ = 0;
};

// A reply is a value when it is a plain decimal number ("3.27", "670"); a
// comma is taken for the point. Writes the value in the point form to norm.
bool ParseAnalogue(const char* text, float* value, char* norm, std::size_t normSize);

// Line i of the 22 (RB0..RB7, RC0..RC5, RD0..RD7): its name, and its port
// (0 = B, 1 = C, 2 = D) and bit.
const char* LineName(int i);
void LineAt(int i, int* port, int* bit);

// The unit and range of a read mode.
const char* ModeName(char mode, bool decimalComma);  // "0–5 V", "0–2,5 V", "0–1023"
double ModeFullScale(char mode);                      // 5, 2.5, 1023
const char* ModeUnit(char mode);                      // "V" or ""

}  // namespace measure
