// The hand-over from the poll cycle to the measurements: the decoder reports
// every reading it accepts, with the time it took it, to the sink that the
// main window carries. The link code knows nothing beyond this interface.
#pragma once

#include <chrono>
#include <cstdint>

class wxWindow;

namespace measure {

using Clock = std::chrono::steady_clock;

class ReadingSink {
public:
    virtual ~ReadingSink() = default;

    // A card has been found: what came before belongs to another connection.
    virtual void LinkStarted(Clock::time_point at) = 0;
    // An accepted port reading: the levels as read and the direction image
    // (bit set = input) that stood when it was read.
    virtual void PortRead(int port, uint8_t levels, uint8_t directions, Clock::time_point at) = 0;
    // The reply to an analogue read of channel in mode '5', '2' or 'D', as
    // received (zero-terminated); the sink decides whether it is a value.
    virtual void AnalogueRead(int channel, char mode, const char* text, Clock::time_point at) = 0;
    // The poll cycle ended: complete when all eight channels were asked for;
    // not complete when it was cut short and starts again at port B (port D
    // failed, or a write took a read's place). Readings after a cut belong
    // to the next cycle.
    virtual void CycleEnded(bool complete, Clock::time_point at) = 0;
};

// A program run without a window (headless/) carries its sink on its
// application object instead.
class SinkCarrier {
public:
    virtual ~SinkCarrier() = default;
    virtual ReadingSink* CarriedSink() = 0;
};

// The sink of the main window that holds control; null when there is none
// (no window yet, or a window without measurements). Without a control, the
// sink the application object carries, if it carries one.
ReadingSink* SinkOf(wxWindow* control);

}  // namespace measure
