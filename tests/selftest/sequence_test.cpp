// The self-test's sequence against the virtual card with the fixture and
// its faults, carried over a real pseudo-terminal command by command: each
// fault gives its verdict on its lines and no other line is blamed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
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
            seq.Next(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()));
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
            EXPECT_EQ(v.text, "dobrze");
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
        FaultCase{"StuckRC4Low", {"--stuck", "RC4=L"}, {{"RC4", "stale L"}, {"RC5", "stale L"}}},
        FaultCase{"StuckRB7High", {"--stuck", "RB7=H"}, {{"RB6", "stale H"}, {"RB7", "stale H"}}},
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

// The plan, read off the commands: no write leaves two jumpered lines of its
// port as outputs driving different levels, even from the worst setup the
// window may have left (all outputs, every pair split); and it fits 15 s at
// one command per 50 ms tick.
TEST(SequencePlan, NeverDrivesAJumperFromBothEndsAndFitsFifteenSeconds)
{
    Sequence seq;
    uint8_t dir[3] = {0x00, 0xC0, 0x00};
    uint8_t out[3] = {0x55, 0xD5, 0x55};
    int commands = 0;
    std::string reply;
    for (;;) {
        const std::string c =
            seq.Next(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()));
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
    EXPECT_LE(commands * 50, 15000) << commands << " commands";
}

}  // namespace
