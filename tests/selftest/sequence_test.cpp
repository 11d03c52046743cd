// The self-test's sequence against the virtual card with the fixture and
// its faults, carried over a real pseudo-terminal command by command: each
// fault gives its verdict on its lines and no other line is blamed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "selftest/report.h"
#include "selftest/sequence.h"
#include "tests/serial/card_process.h"

namespace {

using selftest::Outcome;
using selftest::Sequence;

// What the card sends back to one command: two digits for a port read, a
// text for an analogue read, nothing for a write. With no command (the
// sequence waits a tick), what comes within a tick.
std::string ReadAnswer(int fd, const std::string& command)
{
    if (command.size() >= 2 && (command[1] == 'S' || command[1] == 'W'))
        return {};
    const bool port = command.size() >= 2 && command[1] == 'R';
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(command.empty() ? 50 : 500);
    while (std::chrono::steady_clock::now() < until) {
        // An analogue text is whole once the line has been quiet a moment.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, answer.empty() ? 50 : 30) <= 0) {
            if (!answer.empty() && !port)
                break;
            continue;
        }
        char buf[64];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            answer.append(buf, static_cast<std::size_t>(n));
        if (port && answer.size() >= 2)
            break;
    }
    return answer;
}

// Runs the sequence against a card started with args; cancels once
// cancelAfter commands have gone out (never with -1).
Sequence RunAgainst(const std::vector<std::string>& args, int cancelAfter = -1)
{
    Sequence seq;
    serialtest::CardProcess card(args);
    EXPECT_TRUE(card.Ready());
    if (!card.Ready())
        return seq;
    const int fd = open(card.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    std::string reply;
    for (int guard = 0; guard < 2000; ++guard) {
        if (seq.CommandsSent() == cancelAfter)
            seq.Cancel();
        const std::string command =
            seq.Next(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()), guard * 50L);
        if (seq.Finished())
            break;
        if (!command.empty()) {
            EXPECT_EQ(write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
        }
        reply = ReadAnswer(fd, command);
    }
    close(fd);
    return seq;
}

struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> faulty;  // line -> verdict; all others sound
};

class SequenceVerdicts : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SequenceVerdicts, NamesEachFaultOnItsLinesOnly)
{
    const FaultCase& c = GetParam();
    std::vector<std::string> args{"--steady", "--jumpers"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Sequence seq = RunAgainst(args);
    ASSERT_EQ(seq.Result(), c.faulty.empty() ? Outcome::Passed : Outcome::Failed)
        << selftest::Report(seq, {});
    const std::vector<selftest::LineVerdict> lines = seq.JudgeLines();
    for (int line = 0; line < selftest::kLineCount; ++line) {
        const std::string name = selftest::LineName(line);
        SCOPED_TRACE(name);
        const auto it = c.faulty.find(name);
        const selftest::LineVerdict& v = lines[static_cast<std::size_t>(line)];
        if (it == c.faulty.end()) {
            EXPECT_TRUE(v.sound) << v.text;
            EXPECT_EQ(v.text, "sprawna");
        } else {
            EXPECT_FALSE(v.sound);
            EXPECT_EQ(v.text, it->second);
            EXPECT_FALSE(v.evidence.empty());
        }
    }
    for (const selftest::AdcVerdict& v : seq.JudgeAdc())
        EXPECT_TRUE(v.sound) << v.values[0] << " / " << v.values[1] << " / " << v.values[2];
}

const char kOpen[] = "brak zmiany: przerwa lub brak zworki";

INSTANTIATE_TEST_SUITE_P(
    Fixture, SequenceVerdicts,
    ::testing::Values(
        FaultCase{"Sound", {}, {}},
        // A cut line and a missing jumper look alike from both sides.
        FaultCase{"OpenRB3", {"--open", "RB3"}, {{"RB2", kOpen}, {"RB3", kOpen}}},
        FaultCase{"OpenRD6", {"--open", "RD6"}, {{"RD6", kOpen}, {"RD7", kOpen}}},
        // A held pin holds its jumpered partner too.
        FaultCase{"StuckRC4Low", {"--stuck", "RC4=L"}, {{"RC4", "zawsze w stanie L"}, {"RC5", "zawsze w stanie L"}}},
        FaultCase{"StuckRB7High", {"--stuck", "RB7=H"}, {{"RB6", "zawsze w stanie H"}, {"RB7", "zawsze w stanie H"}}},
        FaultCase{"ShortRB0RD4",
                  {"--short", "RB0,RD4"},
                  {{"RB0", "zwarcie z RD4, RD5"},
                   {"RB1", "zwarcie z RD4, RD5"},
                   {"RD4", "zwarcie z RB0, RB1"},
                   {"RD5", "zwarcie z RB0, RB1"}}},
        FaultCase{"ShortWithinPortC",
                  {"--short", "RC1,RC2"},
                  {{"RC0", "zwarcie z RC2, RC3"},
                   {"RC1", "zwarcie z RC2, RC3"},
                   {"RC2", "zwarcie z RC0, RC1"},
                   {"RC3", "zwarcie z RC0, RC1"}}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(SequenceEnds, WithoutJumpersEveryLineMissesItsPartner)
{
    const Sequence seq = RunAgainst({"--steady"});
    ASSERT_EQ(seq.Result(), Outcome::Failed);
    for (const selftest::LineVerdict& v : seq.JudgeLines())
        EXPECT_EQ(v.text, kOpen);
    EXPECT_EQ(selftest::OverallVerdict(seq), "WYKRYTO USTERKI – 22 linie");
}

TEST(SequenceEnds, CancelSendsNothingMore)
{
    const Sequence seq = RunAgainst({"--steady", "--jumpers"}, 20);
    EXPECT_EQ(seq.Result(), Outcome::Cancelled);
    EXPECT_EQ(seq.CommandsSent(), 20);
    EXPECT_NE(selftest::Report(seq, {}).find("TEST PRZERWANY"), std::string::npos);
}

TEST(SequenceEnds, SilentCardStopsAfterAFewTries)
{
    const Sequence seq = RunAgainst({"--steady", "--jumpers", "--fault", "silent"});
    EXPECT_EQ(seq.Result(), Outcome::CardSilent);
    // The first step's writes, then one read tried three times.
    EXPECT_LE(seq.CommandsSent(), 6 + 3);
}

TEST(SequenceEnds, GarbledAnswersAreNotTakenForReadings)
{
    const Sequence seq = RunAgainst({"--steady", "--jumpers", "--fault", "garbage"});
    EXPECT_EQ(seq.Result(), Outcome::CardSilent);
}

// The report in words: a sound card's report through the virtual card, and
// a card with one fault whose count of wrong readings is chosen, so that the
// count phrases take each Polish form (1, 2-4, 5+, and 22 that is "few"
// again).
TEST(SequenceReport, SoundCardReadsSound)
{
    const Sequence seq = RunAgainst({"--steady", "--jumpers"});
    ASSERT_EQ(seq.Result(), Outcome::Passed);
    const std::string report = selftest::Report(seq, {"2026-12-16 10:00:00", 1, "1.4"});
    for (const char* phrase :
         {"Wynik: KARTA SPRAWNA\n", "Linie cyfrowe (16 kroków; ", "\nRB0  sprawna ", "16 odczytów zgodnych\n",
          "\nWejścia analogowe (zakresy 0–5 V / 0–2,5 V / 0–1023):\n", "\nAC7  sprawne "})
        EXPECT_NE(report.find(phrase), std::string::npos) << phrase << "\n" << report;
    EXPECT_EQ(report.find("jeszcze"), std::string::npos) << report;
}

// A fixture played in the test: every jumpered pair reads what its outputs
// drive (low if either drives low), and RB7 reads the wrong level in the
// first `wrongSteps` steps only, a loose contact. The pair-by-pair plan's
// 44 steps give room for every count.
Sequence RunLooseRB7(int wrongSteps)
{
    Sequence seq(selftest::Plan::PairByPair);
    uint8_t dir[3] = {0xFF, 0xFF, 0xFF};
    uint8_t out[3] = {};
    int step = -1;
    std::string reply;
    for (int guard = 0; guard < 2000; ++guard) {
        const std::string c =
            seq.Next(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()), guard * 50L);
        if (c.empty())
            break;
        reply.clear();
        if (c[1] == 'S' || c[1] == 'W') {
            (c[1] == 'S' ? dir : out)[c[2] - 'B'] = static_cast<uint8_t>(std::stoi(c.substr(3), nullptr, 16));
        } else if (c[1] == 'R') {
            const int p = c[3] - 'B';
            step += p == 0;
            int value = 0;
            for (int b = 0; b < 8; b += 2) {
                int net = 1;
                for (const int bit : {b, b + 1})
                    if (!(dir[p] >> bit & 1))
                        net &= out[p] >> bit & 1;
                value |= net << b | net << (b + 1);
            }
            if (p == 0 && step < wrongSteps)
                value ^= 0x80;
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(value & 0xFF));
            reply = hex;
        } else {
            reply = c[3] == 'D' ? "512" : c[3] == '2' ? "1.25" : "2.50";
        }
    }
    return seq;
}

TEST(SequenceReport, OneFaultCountsItsWrongReadingsInPolish)
{
    // Four wrong readings are shown; the phrase counts the rest.
    const std::pair<int, const char*> cases[] = {
        {5, "i jeszcze 1 błędny odczyt"},
        {6, "i jeszcze 2 błędne odczyty"},
        {9, "i jeszcze 5 błędnych odczytów"},
        {26, "i jeszcze 22 błędne odczyty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        const Sequence seq = RunLooseRB7(c.first);
        ASSERT_EQ(seq.Result(), Outcome::Failed);
        const std::string report = selftest::Report(seq, {"2026-12-16 10:00:00", 1, "1.4"});
        EXPECT_NE(report.find("Wynik: WYKRYTO USTERKI – 1 linia (RB7)\n"), std::string::npos) << report;
        const std::size_t row = report.find("\nRB7  ");
        ASSERT_NE(row, std::string::npos) << report;
        // The phrase closes the line's readings.
        const std::string rb7 = report.substr(row + 1, report.find('\n', row + 1) - row - 1);
        const std::string phrase = std::string("; ") + c.second;
        EXPECT_TRUE(rb7.size() > phrase.size() &&
                    rb7.compare(rb7.size() - phrase.size(), phrase.size(), phrase) == 0)
            << rb7;
        EXPECT_NE(report.find("\nRB6  sprawna "), std::string::npos) << report;
    }
    // 12-14 take the many form though they end in 2-4.
    EXPECT_EQ(selftest::Counted(12, "linia", "linie", "linii"), "12 linii");
}

// The plans, read off the commands: no write leaves two jumpered lines of
// its port as outputs driving different levels, even from the worst setup
// the window may have left (all outputs, every pair split); and the coded
// plan fits 6 s at one command per 50 ms tick.
TEST(SequencePlan, NeverDrivesAJumperFromBothEndsAndFitsSixSeconds)
{
    for (const selftest::Plan plan : {selftest::Plan::Coded, selftest::Plan::PairByPair}) {
        const bool coded = plan == selftest::Plan::Coded;
        SCOPED_TRACE(coded ? "coded" : "pair by pair");
        Sequence seq(plan);
        uint8_t dir[3] = {0x00, 0xC0, 0x00};
        uint8_t out[3] = {0x55, 0xD5, 0x55};
        int commands = 0;
        std::string reply;
        for (;;) {
            const std::string c =
                seq.Next(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()), commands * 50L);
            if (seq.Finished())
                break;
            ASSERT_FALSE(c.empty()) << "a prompt card is never waited for";
            ++commands;
            reply.clear();
            if (c[1] == 'S' || c[1] == 'W') {
                const int port = c[2] - 'B';
                const uint8_t value = static_cast<uint8_t>(std::stoi(c.substr(3), nullptr, 16));
                (c[1] == 'S' ? dir : out)[port] = value;
                for (int line = 0; line < selftest::kLineCount; line += 2) {
                    const int p = selftest::PortOf(line), b = selftest::BitOf(line);
                    if (p != port)
                        continue;  // a conflict the window left stays until its port is written
                    const bool bothOut = ((dir[p] >> b) & 3) == 0;
                    const bool differ = ((out[p] >> b) & 1) != ((out[p] >> (b + 1)) & 1);
                    EXPECT_FALSE(bothOut && differ) << "after " << c.substr(1) << " on " << selftest::LineName(line);
                }
                EXPECT_EQ(dir[1] & 0xC0, 0xC0);
            } else {
                reply = c[1] == 'R' ? "00" : "1";
            }
        }
        EXPECT_EQ(seq.Result(), Outcome::Failed);
        std::printf("%s: %d commands\n", coded ? "coded" : "pair by pair", commands);
        EXPECT_LE(commands * 50, coded ? 6000 : 15000) << commands << " commands";
    }
}

}  // namespace
