// The coded plan against the pair-by-pair one, fault by fault: the virtual
// card's model in-process, with every fault it can make on its own and two
// at once, must get the same verdict on every line from both plans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selftest/report.h"
#include "selftest/sequence.h"
#include "virtual_card/card.h"

namespace {

using selftest::Outcome;
using selftest::Plan;
using selftest::Sequence;

// A prompt card: each answer arrives by the next tick.
Sequence RunAgainst(Plan plan, const vcard::Wiring& wiring)
{
    vcard::Card card(1, true);
    card.SetWiring(wiring);
    Sequence seq(plan);
    std::string reply;
    for (int tick = 1; tick < 2000 && !seq.Finished(); ++tick) {
        const std::string command =
            seq.Next(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()), tick * 50L);
        reply.clear();
        for (const char c : command)
            reply += card.Feed(static_cast<uint8_t>(c), static_cast<uint64_t>(tick) * 50).answer;
    }
    return seq;
}

// One fault as the card's options would give it.
struct Fault {
    std::string name;
    void (*apply)(vcard::Wiring&, int, int);
    int a, b;
};

std::vector<Fault> EveryFault()
{
    std::vector<Fault> all;
    const auto name = [](int pin) {
        return selftest::LineName(pin < 8 ? pin : pin < 16 ? pin : pin - 2);
    };
    std::vector<int> pins;  // the card's pin numbers, port * 8 + bit
    for (int line = 0; line < selftest::kLineCount; ++line)
        pins.push_back(selftest::PortOf(line) * 8 + selftest::BitOf(line));
    for (const int p : pins) {
        all.push_back({"--open " + name(p), [](vcard::Wiring& w, int x, int) { w.open.push_back(x); }, p, 0});
        for (const bool high : {false, true})
            all.push_back({"--stuck " + name(p) + (high ? "=H" : "=L"),
                           [](vcard::Wiring& w, int x, int h) { w.stuck.push_back({x, h != 0}); }, p, high});
    }
    for (std::size_t i = 0; i < pins.size(); ++i)
        for (std::size_t j = i + 1; j < pins.size(); ++j)
            all.push_back({"--short " + name(pins[i]) + "," + name(pins[j]),
                           [](vcard::Wiring& w, int x, int y) { w.shorts.push_back({x, y}); }, pins[i], pins[j]});
    return all;
}

// What differs between the two plans' verdicts, or "" when they agree.
std::string Compare(const std::vector<const Fault*>& faults)
{
    vcard::Wiring wiring;
    wiring.jumpers = true;
    std::string label;
    for (const Fault* f : faults) {
        f->apply(wiring, f->a, f->b);
        label += f->name + " ";
    }
    const Sequence coded = RunAgainst(Plan::Coded, wiring);
    const Sequence old = RunAgainst(Plan::PairByPair, wiring);
    if (coded.Result() != old.Result())
        return label + ": " + selftest::OverallVerdict(coded) + " / " + selftest::OverallVerdict(old);
    const auto a = coded.JudgeLines(), b = old.JudgeLines();
    for (int line = 0; line < selftest::kLineCount; ++line)
        if (a[line].text != b[line].text)
            return label + ": " + selftest::LineName(line) + " " + a[line].text + " / " + b[line].text;
    return {};
}

TEST(CodedPlan, SameVerdictsAsPairByPairOnEverySingleFault)
{
    const std::vector<Fault> all = EveryFault();
    std::vector<std::string> differ;
    for (const Fault& f : all) {
        const std::string d = Compare({&f});
        if (!d.empty())
            differ.push_back(d);
    }
    EXPECT_TRUE(differ.empty()) << differ.size() << " of " << all.size() << ", e.g. " << differ.front();
}

// Every seventh of the 43956 pairs of faults (all of them take half a
// minute, and agree): opens, held lines and shorts of every pairing.
TEST(CodedPlan, SameVerdictsAsPairByPairOnTwoFaultsAtOnce)
{
    const std::vector<Fault> all = EveryFault();
    std::vector<std::string> differ;
    int cases = 0, pair = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            if (pair++ % 7 != 0)
                continue;
            ++cases;
            const std::string d = Compare({&all[i], &all[j]});
            if (!d.empty())
                differ.push_back(d);
        }
    EXPECT_TRUE(differ.empty()) << differ.size() << " of " << cases << ", e.g. " << differ.front();
}

}  // namespace
