// The chart's readings reduced to pixel columns, so that drawing costs what
// the plot is wide, not what the history holds: an analogue channel gives
// per column its first, last, lowest and highest value; a logic lane which
// levels it showed in each column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/history.h"

namespace measure {

// Readings further apart than this are not joined: the card was silent or
// the link was down in between. A full cycle takes 1.15 s.
constexpr int64_t kGapMs = 3000;

// Floor division (the quotient rounded down, for negative numbers too).
inline int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The mapping of time to pixel columns: ms startMs is at x = left, startMs +
// spanMs at x = right. Columns are fixed in time (column n holds the times
// of n * spanMs / (right - left) up to the next), so that when the view
// moves by whole columns everything in it moves by as many pixels.
struct TimeScale {
    int left, right;
    int64_t startMs, spanMs;
    // Columns per span when the scale reaches beyond the span (0: right - left).
    int columns = 0;
    // The column of ms counted from time 0.
    int64_t Column(int64_t ms) const
    {
        return FloorDiv(ms * (columns > 0 ? columns : right - left), spanMs > 0 ? spanMs : 1);
    }
    int X(int64_t ms) const { return left + static_cast<int>(Column(ms) - Column(startMs)); }
};

struct AnalogueColumn {
    int x;
    float first, last, lo, hi;
    // The line comes from the column before (same mode, no gap between).
    bool joined;
};

// The readings of mode `mode` from just before the span to the first one
// after endMs, as the line draws them (the line enters from the left edge
// and leaves by the right one). Columns in order of x.
std::vector<AnalogueColumn> ReduceAnalogue(const Ring<AnalogueSample>& ring, const TimeScale& scale,
                                           int64_t endMs, char mode);

struct LaneColumn {
    bool low = false, high = false;  // levels shown in the column
    bool output = false;             // an output at any time in the column
};

// The levels of line `bit` of a port in the columns left..right (index 0 is
// left): a reading holds until the next one, or, before a gap or at the
// live edge, for half the gap's length.
std::vector<LaneColumn> ReduceLane(const Ring<PortSample>& ring, int bit, const TimeScale& scale, int64_t endMs);
// All eight lines of a port at once, in one pass over its readings.
void ReducePort(const Ring<PortSample>& ring, const TimeScale& scale, int64_t endMs,
                std::vector<LaneColumn> (&lanes)[8]);

// Index of the first sample at or after ms (samples are in time order).
template <class T>
std::size_t FirstFrom(const Ring<T>& ring, int64_t ms)
{
    std::size_t lo = 0;
    std::size_t hi = ring.Size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (static_cast<int64_t>(ring[mid].ms) < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace measure

namespace measure {

// A mark of the time axis at ms (on the view's time line).
struct TimeTick {
    int64_t ms;
    std::string label;  // UTF-8; empty in clock form, where the caller writes the time
};

// Round marks for a view ending at endMs: live, counted back from "teraz" in
// the span's unit ("−10 s" … "−2 s", "−30 min" … "−5 min"); in clock form
// (paused) at round times of day, wallAtEndMs being the wall clock (ms since
// the epoch, local) of the right edge.
std::vector<TimeTick> TimeTicks(int64_t endMs, int64_t spanMs, bool clock, int64_t wallAtEndMs);
// The step between marks of a span, in ms.
int64_t TickStepMs(int64_t spanMs);

}  // namespace measure
