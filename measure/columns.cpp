#include "measure/columns.h"

#include <algorithm>
#include <utility>

namespace measure {

std::vector<AnalogueColumn> ReduceAnalogue(const Ring<AnalogueSample>& ring, const TimeScale& scale,
                                           int64_t endMs, char mode)
{
    std::vector<AnalogueColumn> out;
    std::size_t i = FirstFrom(ring, scale.startMs);
    if (i > 0)
        --i;  // the line enters from the left edge
    bool open = false;  // the last column can take the next reading
    for (; i < ring.Size(); ++i) {
        const AnalogueSample& s = ring[i];
        if (open) {
            const AnalogueSample& prev = ring[i - 1];
            if (prev.mode != s.mode || s.ms - prev.ms > kGapMs)
                open = false;
        }
        if (s.mode != mode) {
            open = false;
        } else {
            const int x = scale.X(s.ms);
            if (open && out.back().x == x) {
                AnalogueColumn& c = out.back();
                c.last = s.value;
                c.lo = std::min(c.lo, s.value);
                c.hi = std::max(c.hi, s.value);
            } else {
                out.push_back(AnalogueColumn{x, s.value, s.value, s.value, s.value, open});
                open = true;
            }
        }
        if (static_cast<int64_t>(s.ms) > endMs)
            break;
    }
    return out;
}

void ReducePort(const Ring<PortSample>& ring, const TimeScale& scale, int64_t endMs,
                std::vector<LaneColumn> (&lanes)[8])
{
    for (auto& lane : lanes)
        lane.assign(static_cast<std::size_t>(std::max(scale.right - scale.left + 1, 0)), LaneColumn());
    if (lanes[0].empty())
        return;
    const int last = static_cast<int>(lanes[0].size()) - 1;
    std::size_t i = FirstFrom(ring, scale.startMs);
    if (i > 0)
        --i;
    for (; i < ring.Size(); ++i) {
        const PortSample& s = ring[i];
        if (static_cast<int64_t>(s.ms) > endMs)
            break;
        const bool final = i + 1 >= ring.Size();
        int64_t until = final ? std::min<int64_t>(endMs, s.ms + kGapMs) : ring[i + 1].ms;
        if (until - s.ms > kGapMs)
            until = s.ms + kGapMs / 2;  // silence follows: the trace stops
        // The columns from the reading's to the one before the next's: a
        // reading that a later one in its own column follows still shows.
        int from = scale.X(s.ms) - scale.left;
        int to = std::max(scale.X(until) - scale.left - 1, from);
        if (to < 0 || from > last)
            continue;
        from = std::max(from, 0);
        to = std::min(to, last);
        for (int bit = 0; bit < 8; ++bit) {
            const bool level = s.levels >> bit & 1;
            const bool output = !(s.directions >> bit & 1);
            for (int x = from; x <= to; ++x) {
                LaneColumn& c = lanes[bit][static_cast<std::size_t>(x)];
                (level ? c.high : c.low) = true;
                c.output = c.output || output;
            }
        }
    }
}

std::vector<LaneColumn> ReduceLane(const Ring<PortSample>& ring, int bit, const TimeScale& scale, int64_t endMs)
{
    std::vector<LaneColumn> lanes[8];
    ReducePort(ring, scale, endMs, lanes);
    return std::move(lanes[bit & 7]);
}

}  // namespace measure

namespace measure {

int64_t TickStepMs(int64_t spanMs)
{
    // Five to ten marks: 10 s by 2 s, 1 min by 10 s, 5 min by 1 min, 30 min by 5.
    static const int64_t steps[] = {1000, 2000, 5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000, 900000, 1800000};
    for (int64_t step : steps)
        if (spanMs / step <= 6)
            return step;
    return 3600000;
}

std::vector<TimeTick> TimeTicks(int64_t endMs, int64_t spanMs, bool clock, int64_t wallAtEndMs)
{
    std::vector<TimeTick> ticks;
    const int64_t step = TickStepMs(spanMs);
    if (clock) {
        // The latest round time of day at or before the right edge.
        int64_t back = wallAtEndMs % step;
        if (back < 0)
            back += step;
        for (int64_t ms = endMs - back; ms >= endMs - spanMs; ms -= step)
            ticks.insert(ticks.begin(), TimeTick{ms, std::string()});
        return ticks;
    }
    // Minutes from a 2-minute span up, seconds below.
    const bool minutes = spanMs >= 120000;
    for (int64_t back = spanMs / step * step; back > 0; back -= step) {
        const int64_t n = minutes ? back / 60000 : back / 1000;
        ticks.push_back(TimeTick{endMs - back, "\u2212" + std::to_string(n) + (minutes ? " min" : " s")});
    }
    ticks.push_back(TimeTick{endMs, "teraz"});
    return ticks;
}

}  // namespace measure
