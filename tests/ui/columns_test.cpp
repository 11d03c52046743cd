// The chart's reduction of readings to pixel columns, against a brute-force
// reading of every sample, on random histories at every span.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "measure/columns.h"

namespace {

using measure::AnalogueColumn;
using measure::AnalogueSample;
using measure::kGapMs;
using measure::LaneColumn;
using measure::PortSample;
using measure::Ring;
using measure::TimeScale;

// A channel read about once a cycle for longer than the ring holds, with
// silences and changes of the read mode.
Ring<AnalogueSample> RandomChannel(std::mt19937* random)
{
    Ring<AnalogueSample> ring(measure::kAnalogueRing);
    std::uniform_int_distribution<int> step(400, 1500), dice(0, 99);
    std::uniform_real_distribution<float> value(0.0f, 5.0f);
    uint32_t ms = 1000;
    char mode = '5';
    for (std::size_t i = 0; i < measure::kAnalogueRing + 500; ++i) {
        ms += static_cast<uint32_t>(dice(*random) < 2 ? 5000 : step(*random));
        if (dice(*random) < 1)
            mode = mode == '5' ? '2' : '5';
        ring.Push(AnalogueSample{ms, value(*random), mode});
    }
    return ring;
}

TEST(ChartColumns, AnalogueKeepsEveryColumnsExtremesAtEverySpan)
{
    std::mt19937 random(7);
    const Ring<AnalogueSample> ring = RandomChannel(&random);
    const int64_t lastMs = ring[ring.Size() - 1].ms;
    for (const int64_t spanMs : {10000, 60000, 300000, 1800000}) {
        for (const int64_t endMs : {lastMs, lastMs - spanMs / 3}) {
            SCOPED_TRACE(testing::Message() << "span " << spanMs << " ms, end " << endMs);
            const TimeScale scale{64, 64 + 817, endMs - spanMs, spanMs};
            const std::vector<AnalogueColumn> columns = measure::ReduceAnalogue(ring, scale, endMs, '5');

            // Every sample of the mode from the one before the span to the
            // first after it, by column; and where the line must break.
            std::map<int, std::pair<float, float>> want;
            int breaks = 0;
            bool inSpan = false;
            for (std::size_t i = 0; i < ring.Size(); ++i) {
                const AnalogueSample& s = ring[i];
                const bool drawn = (i + 1 < ring.Size() && ring[i + 1].ms >= scale.startMs) || s.ms >= scale.startMs;
                if (!drawn || (inSpan && static_cast<int64_t>(ring[i - 1].ms) > endMs))
                    continue;
                const bool joined = inSpan && ring[i - 1].mode == '5' && s.mode == '5' &&
                                    s.ms - ring[i - 1].ms <= kGapMs;
                inSpan = true;
                if (s.mode != '5')
                    continue;
                breaks += !joined;
                auto [it, fresh] = want.emplace(scale.X(s.ms), std::make_pair(s.value, s.value));
                it->second.first = std::min(it->second.first, s.value);
                it->second.second = std::max(it->second.second, s.value);
                (void)fresh;
            }
            std::map<int, std::pair<float, float>> got;
            int gotBreaks = 0;
            for (const AnalogueColumn& c : columns) {
                gotBreaks += !c.joined;
                auto [it, fresh] = got.emplace(c.x, std::make_pair(c.lo, c.hi));
                it->second.first = std::min(it->second.first, c.lo);
                it->second.second = std::max(it->second.second, c.hi);
                (void)fresh;
            }
            EXPECT_EQ(got, want);
            EXPECT_EQ(gotBreaks, breaks);
            // What is drawn is bounded by the width, not by the history: a
            // column repeats only where the line breaks within it.
            EXPECT_LE(columns.size(), want.size() + static_cast<std::size_t>(breaks));
        }
    }
}

// A lane shows a level as one line whatever the span, a line that changed
// within a column as both levels there, and nothing across a silence.
TEST(ChartColumns, LaneShowsLevelsChangesAndSilence)
{
    struct Case {
        const char* what;
        int periodMs;      // a read every periodMs
        int toggleEvery;   // the line changes every n reads (0: stays high)
        int64_t spanMs;
        bool wantLow, wantBoth;
    } cases[] = {
        {"a high output at 10 s", 350, 0, 10000, false, false},
        {"a high output at 30 min", 350, 0, 1800000, false, false},
        {"toggling every read at 30 min", 350, 1, 1800000, false, true},
        {"toggling every 10 reads at 10 s", 350, 10, 10000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ring<PortSample> ring(measure::kPortRing);
        uint32_t ms = 0;
        for (int i = 0; i < static_cast<int>(measure::kPortRing); ++i) {
            ms += static_cast<uint32_t>(c.periodMs);
            if (i == static_cast<int>(measure::kPortRing) - 20)
                ms += 60000;  // a minute of silence shortly before the end
            const bool high = c.toggleEvery == 0 || (i / c.toggleEvery) % 2 == 1;
            ring.Push(PortSample{ms, static_cast<uint8_t>(high ? 0x04 : 0x00), 0x00});
        }
        const int64_t endMs = ms;
        const TimeScale scale{64, 64 + 800, endMs - c.spanMs, c.spanMs};
        const std::vector<LaneColumn> lane = measure::ReduceLane(ring, 2, scale, endMs);
        ASSERT_EQ(lane.size(), 801u);
        bool low = false, both = false;
        for (const LaneColumn& col : lane) {
            low = low || (col.low && !col.high);
            both = both || (col.low && col.high);
            EXPECT_TRUE(col.output || (!col.low && !col.high));
        }
        EXPECT_EQ(low, c.wantLow);
        EXPECT_EQ(both, c.wantBoth);
        if (c.spanMs >= 120000) {
            // The silence's columns stay empty, save half a gap after it began.
            const int silentFrom = scale.X(ring[ring.Size() - 21].ms + kGapMs) - scale.left + 1;
            const int silentTo = scale.X(ring[ring.Size() - 20].ms) - scale.left - 1;
            ASSERT_LT(silentFrom, silentTo);
            for (int x = silentFrom; x < silentTo; ++x)
                EXPECT_FALSE(lane[static_cast<std::size_t>(x)].low || lane[static_cast<std::size_t>(x)].high) << x;
        }
    }
}

// The time axis: round marks in the span's unit, live; paused, at round
// times of day.
TEST(ChartColumns, TimeTicksAreRoundInTheSpansUnit)
{
    const struct {
        int64_t spanMs;
        std::vector<std::string> labels;
    } cases[] = {
        {10000, {"−10 s", "−8 s", "−6 s", "−4 s", "−2 s", "teraz"}},
        {60000, {"−60 s", "−50 s", "−40 s", "−30 s", "−20 s", "−10 s", "teraz"}},
        {300000, {"−5 min", "−4 min", "−3 min", "−2 min", "−1 min", "teraz"}},
        {1800000, {"−30 min", "−25 min", "−20 min", "−15 min", "−10 min", "−5 min", "teraz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spanMs);
        const int64_t endMs = 7777777;
        std::vector<std::string> labels;
        for (const measure::TimeTick& t : measure::TimeTicks(endMs, c.spanMs, false, 0)) {
            labels.push_back(t.label);
            EXPECT_GE(t.ms, endMs - c.spanMs);
            EXPECT_LE(t.ms, endMs);
        }
        EXPECT_EQ(labels, c.labels);

        // Paused at 17:41:13.250 (local): marks at whole steps of the day,
        // the same number as live at most.
        const int64_t wallEnd = ((17 * 60 + 41) * 60 + 13) * 1000 + 250;
        const std::vector<measure::TimeTick> clock = measure::TimeTicks(endMs, c.spanMs, true, wallEnd);
        ASSERT_GE(clock.size(), 4u);
        EXPECT_LE(clock.size(), c.labels.size());
        for (const measure::TimeTick& t : clock) {
            EXPECT_EQ((wallEnd - (endMs - t.ms)) % measure::TickStepMs(c.spanMs), 0);
            EXPECT_GE(t.ms, endMs - c.spanMs);
            EXPECT_LE(t.ms, endMs);
        }
    }
}

}  // namespace
