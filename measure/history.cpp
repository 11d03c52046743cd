#include "measure/history.h"

#include <cstring>

namespace measure {

History::History()
    : ports_(kPortCount, Ring<PortSample>(kPortRing)),
      analogue_(kChannelCount, Ring<AnalogueSample>(kAnalogueRing))
{
}

void History::Begin(Clock::time_point origin)
{
    for (auto& r : ports_)
        r.Clear();
    for (auto& r : analogue_)
        r.Clear();
    origin_ = origin;
    started_ = true;
    ++generation_;
}

uint32_t History::MsAt(Clock::time_point at) const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - origin_).count();
    return ms < 0 ? 0u : static_cast<uint32_t>(ms);
}

void History::AddPortReading(int port, uint8_t levels, uint8_t directions, Clock::time_point at)
{
    if (!started_ || port < 0 || port >= kPortCount)
        return;
    ports_[port].Push(PortSample{MsAt(at), levels, directions});
    ++generation_;
}

void History::AddAnalogue(int channel, float value, char mode, Clock::time_point at)
{
    if (!started_ || channel < 0 || channel >= kChannelCount)
        return;
    analogue_[channel].Push(AnalogueSample{MsAt(at), value, mode});
    ++generation_;
}

std::size_t History::MemoryBytes() const
{
    std::size_t bytes = 0;
    for (const auto& r : ports_)
        bytes += r.Capacity() * sizeof(PortSample);
    for (const auto& r : analogue_)
        bytes += r.Capacity() * sizeof(AnalogueSample);
    return bytes;
}

bool ParseAnalogue(const char* text, float* value, char* norm, std::size_t normSize)
{
    if (text == nullptr)
        return false;
    const std::size_t length = std::strlen(text);
    if (length == 0 || length + 1 > normSize)
        return false;
    bool digits = false;
    bool point = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            norm[i] = c;
        } else if ((c == '.' || c == ',') && !point && i > 0) {
            point = true;
            norm[i] = '.';
        } else if (c == '-' && i == 0) {
            norm[i] = c;
        } else {
            return false;
        }
    }
    if (!digits || norm[length - 1] == '.')
        return false;
    norm[length] = 0;
    // By hand: the C library's reading follows the user's locale, in which
    // the decimal separator may be a comma.
    double v = 0.0;
    double scale = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = norm[i];
        if (c == '.') {
            scale = 1.0;
        } else if (c >= '0' && c <= '9') {
            if (scale > 0.0) {
                scale /= 10.0;
                v += (c - '0') * scale;
            } else {
                v = v * 10.0 + (c - '0');
            }
        }
    }
    *value = static_cast<float>(norm[0] == '-' ? -v : v);
    return true;
}

const char* LineName(int i)
{
    static const char* const names[kLineCount] = {
        "RB0", "RB1", "RB2", "RB3", "RB4", "RB5", "RB6", "RB7", "RC0", "RC1", "RC2",
        "RC3", "RC4", "RC5", "RD0", "RD1", "RD2", "RD3", "RD4", "RD5", "RD6", "RD7",
    };
    return i >= 0 && i < kLineCount ? names[i] : "";
}

void LineAt(int i, int* port, int* bit)
{
    *port = i < 8 ? 0 : i < 14 ? 1 : 2;
    *bit = i < 8 ? i : i < 14 ? i - 8 : i - 14;
}

const char* ModeName(char mode, bool decimalComma)
{
    switch (mode) {
    case '2': return decimalComma ? "0–2,5 V" : "0–2.5 V";
    case 'D': return "0–1023";
    default: return "0–5 V";
    }
}

double ModeFullScale(char mode)
{
    switch (mode) {
    case '2': return 2.5;
    case 'D': return 1023.0;
    default: return 5.0;
    }
}

const char* ModeUnit(char mode)
{
    return mode == 'D' ? "" : "V";
}

}  // namespace measure
