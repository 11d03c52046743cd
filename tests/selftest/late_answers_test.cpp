// The self-test's sequence against a sound card whose answers come late.
// The card's answers name no command, so a late one can be taken for the
// next command's: a late card may cost time or end the test as silent, but
// a sound card must never be called faulty. The real sequence is fed tick by
// tick from the virtual card's model in-process, on a simulated line where
// each answer's delay is chosen, so that every position of the run can be
// made late and the run stays fast and exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "selftest/report.h"
#include "selftest/sequence.h"
#include "virtual_card/card.h"

namespace {

using selftest::Outcome;
using selftest::Sequence;

constexpr long kTickMs = 50;
// A command reaches the card this long after the tick that placed it.
constexpr long kSendMs = 2;
constexpr long kLost = -1;

// Runs the sequence against a sound card with the fixture. delayMs(n) is
// how long the card takes over its n-th answer (kLost: it never sends it).
// Answers leave in the order of their commands, as the card's do; a tick
// hands over all that has arrived by then.
// pauseMs(tick): how long this program itself did not run before the tick
// (a loaded machine), 0 mostly.
Sequence RunOnSimulatedLine(const std::function<long(int)>& delayMs,
                            const std::function<long(long)>& pauseMs = [](long) { return 0L; })
{
    vcard::Card card(1, true);
    vcard::Wiring wiring;
    wiring.jumpers = true;
    card.SetWiring(wiring);
    Sequence seq;
    std::deque<std::pair<long, std::string>> line;  // arrival, bytes
    long lastArrival = 0;
    int answers = 0;
    long paused = 0;
    for (long tick = 1; tick < 5000 && !seq.Finished(); ++tick) {
        paused += pauseMs(tick);
        const long now = tick * kTickMs + paused;
        std::string reply;
        while (!line.empty() && line.front().first <= now) {
            reply += line.front().second;
            line.pop_front();
        }
        const std::string command =
            seq.Next(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()), now);
        for (const char c : command) {
            const vcard::Step step = card.Feed(static_cast<uint8_t>(c), static_cast<uint64_t>(now + kSendMs));
            if (!step.complete || step.answer.empty())
                continue;
            const long delay = delayMs(answers++);
            if (delay == kLost)
                continue;
            lastArrival = std::max(lastArrival, now + kSendMs + delay);
            line.emplace_back(lastArrival, step.answer);
        }
    }
    return seq;
}

// The answers of a run in which every answer is prompt.
int AnswersOfAPromptRun()
{
    int answers = 0;
    RunOnSimulatedLine([&](int) {
        ++answers;
        return 5L;
    });
    return answers;
}

// A delay that lands the answer one tick late: just past the next tick.
constexpr long kOneTickLate = 55;

// The experiment: a burst of answers one tick late at every
// position of the run. Each run must pass: an answer a tick late is still
// the only one the card owes.
TEST(LateAnswers, ABurstOneTickLateAnywhereStillPasses)
{
    const int total = AnswersOfAPromptRun();
    ASSERT_GT(total, 50);
    for (const int burst : {1, 3}) {
        std::vector<std::string> wrong;
        for (int at = 0; at < total; ++at) {
            const Sequence seq = RunOnSimulatedLine(
                [&](int n) { return n >= at && n < at + burst ? kOneTickLate : 5L; });
            if (seq.Result() != Outcome::Passed)
                wrong.push_back(std::to_string(at) + ": " + selftest::OverallVerdict(seq));
        }
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << total << " positions with " << burst
                                   << " late, e.g. " << wrong.front();
    }
}

// Whatever the card's delay, a sound card passes or the test stops as
// silent; a delay within two ticks is waited for and passes.
TEST(LateAnswers, NoDelayMakesASoundCardFaulty)
{
    struct Case {
        const char* name;
        std::function<long(int)> delay;
        bool passes;  // else: passes or stops as silent
    };
    std::mt19937 random(7);
    const auto between = [&](long low, long high) {
        return [&random, low, high](int) { return std::uniform_int_distribution<long>(low, high)(random); };
    };
    const std::vector<Case> cases = {
        {"30 ms", [](int) { return 30L; }, true},
        {"48 ms, at the tick", [](int) { return 48L; }, true},
        {"53-60 ms, just past the tick", between(53, 60), true},
        {"53-60 ms again", between(53, 60), true},
        {"53-60 ms again", between(53, 60), true},
        {"53-60 ms again", between(53, 60), true},
        {"40-60 ms, either side of the tick", between(40, 60), true},
        {"95 ms", [](int) { return 95L; }, true},
        {"120 ms", [](int) { return 120L; }, false},
        {"100-200 ms", between(100, 200), false},
        {"250 ms", [](int) { return 250L; }, false},
        {"700 ms", [](int) { return 700L; }, false},
        // A command the card misses now and then: sent again.
        {"every 40th lost",
         [](int n) { return n % 40 == 39 ? kLost : 5L; }, true},
        {"every 40th lost, 53-60 ms",
         [&](int n) { return n % 40 == 39 ? kLost : between(53, 60)(n); }, false},
    };
    for (const Case& c : cases) {
        const Sequence seq = RunOnSimulatedLine(c.delay);
        const Outcome result = seq.Result();
        if (c.passes)
            EXPECT_EQ(result, Outcome::Passed) << c.name << "\n" << selftest::Report(seq, {});
        else
            EXPECT_TRUE(result == Outcome::Passed || result == Outcome::CardSilent)
                << c.name << "\n" << selftest::Report(seq, {});
    }
}

// A card that misses one command anywhere in the run: the read is sent
// again and the test passes. Only at a raw conversion read, where bare
// digits may be two answers run together, may it stop as silent instead.
TEST(LateAnswers, ALostAnswerAnywhereIsAskedForAgain)
{
    const int total = AnswersOfAPromptRun();
    const int rawReads = selftest::kAdcChannels;  // the run's last answers
    std::vector<std::string> wrong;
    for (int at = 0; at < total; ++at) {
        const Sequence seq = RunOnSimulatedLine([&](int n) { return n == at ? kLost : 5L; });
        const bool silentAllowed = at >= total - rawReads && seq.Result() == Outcome::CardSilent;
        if (seq.Result() != Outcome::Passed && !silentAllowed)
            wrong.push_back(std::to_string(at) + ": " + selftest::OverallVerdict(seq));
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << total << " positions, e.g. " << wrong.front();
}

// One answer anywhere in the run so late that the read is sent again: the
// late answer and the next arrive run together ("F3F3", "4.394.39",
// "899899"). They count off both sends, so the answer to the next send is
// taken and the test passes.
TEST(LateAnswers, AnswersRunTogetherCountOffTheirSends)
{
    const int total = AnswersOfAPromptRun();
    for (const long delay : {150L, 400L}) {
        std::vector<std::string> wrong;
        for (int at = 0; at < total; ++at) {
            const Sequence seq = RunOnSimulatedLine([&](int n) { return n == at ? delay : 5L; });
            if (seq.Result() != Outcome::Passed)
                wrong.push_back(std::to_string(at) + ": " + selftest::OverallVerdict(seq));
        }
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << total << " positions with " << delay
                                   << " ms, e.g. " << wrong.front();
    }
}

// Delays drawn at random for every answer, from windows of up to 350 ms,
// with commands missed now and then: never a wrong verdict.
TEST(LateAnswers, RandomDelaysAndLossesNeverMakeASoundCardFaulty)
{
    int passed = 0;
    std::vector<std::string> wrong;
    for (unsigned seed = 0; seed < 300; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
        const long low = pick(0, 150);
        const long high = low + pick(0, 200);
        const long lossEvery = pick(0, 3) == 0 ? pick(5, 60) : 0;
        const Sequence seq = RunOnSimulatedLine([&](int) {
            if (lossEvery > 0 && pick(0, lossEvery) == 0)
                return kLost;
            return pick(low, high);
        });
        passed += seq.Result() == Outcome::Passed;
        if (seq.Result() != Outcome::Passed && seq.Result() != Outcome::CardSilent)
            wrong.push_back("seed " + std::to_string(seed) + ": " + selftest::OverallVerdict(seq));
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " runs, e.g. " << wrong.front();
    // Most of these cards are slow, not silent: the test waits for them.
    EXPECT_GT(passed, 150);
}

// A loaded machine: the card's process does not run for most of a second
// and then sends all it owes at once, run together. That is not a silent
// card: the test waits by the clock, and asks again once the line is quiet.
TEST(LateAnswers, AStalledCardIsNotSilence)
{
    const std::vector<std::pair<const char*, std::function<long(int)>>> cases = {
        {"stalled 800 ms at every 30th answer", [](int n) { return n % 30 == 29 ? 800L : 5L; }},
        {"stalled 1.5 s once", [](int n) { return n == 40 ? 1500L : 5L; }},
    };
    for (const auto& [name, delay] : cases) {
        const Sequence seq = RunOnSimulatedLine(delay);
        EXPECT_EQ(seq.Result(), Outcome::Passed) << name << "\n" << selftest::Report(seq, {});
    }
}

// The program itself does not run for seconds while it waits for a slow
// answer (asked for three times by then): the answers it owes pile up in
// the meantime. The time it did not run is not the card's silence.
TEST(LateAnswers, TheProgramStallingIsNotTheCardsSilence)
{
    for (const long at : {79L, 82L, 85L}) {  // three sends of one read owed
        const Sequence seq =
            RunOnSimulatedLine([](int n) { return n >= 40 && n < 43 ? 400L : 5L; },
                               [at](long tick) { return tick == at ? 2500L : 0L; });
        EXPECT_EQ(seq.Result(), Outcome::Passed) << "stalled before tick " << at << "\n"
                                                 << selftest::Report(seq, {});
    }
}

}  // namespace
