// The program without a window, with no X or Wayland display in its
// environment: `morvik --serve` finds the virtual card, polls it and records,
// and ends on SIGINT or SIGTERM with code 0 and no write to the card;
// `morvik --self-test` gives its verdict and exit code as with the window.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/live_session.h"
#include "tests/support/masked_home.h"

namespace e2e {
namespace {

// Bare names remove the variables: no display of any kind.
const std::vector<std::string> kNoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE=1"};

std::size_t CountLines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// One whole poll cycle as the card sees it: the three port reads, then the
// eight analogue channels.
std::vector<std::string> OneCycle()
{
    std::vector<std::string> cycle{Esc("RHB"), Esc("RHC"), Esc("RHD")};
    for (char k = '0'; k <= '7'; ++k)
        cycle.push_back(Esc(std::string("1A5") + k));
    return cycle;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (UnderWine())
            GTEST_SKIP() << "--serve and the missing display are the Linux program's";
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        std::cerr << "standard output:\n" << out_ << "\nprogram log:\n" << ReadFile(dir_ + "/morvik.log");
        if (card_)
            std::cerr << "trace (last lines):\n" << card_->Tail(40) << "\n";
    }

    void Start(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{ProgramPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::ChildProcess::Options o;
        o.captureStdout = true;
        o.logFile = dir_ + "/morvik.log";
        o.env = kNoDisplay;
        program_ = std::make_unique<testsupport::ChildProcess>(argv, o);
    }

    // The exit code, -1 when it did not end within limit.
    int Finish(std::chrono::milliseconds limit)
    {
        const bool ended = WaitFor(
            [&] {
                out_ += program_->TakeOutput(50ms);
                return !program_->Running();
            },
            limit, 100ms);
        out_ += program_->TakeOutput(200ms);
        return ended ? program_->ExitCode() : -1;
    }

    // How many whole poll cycles, in order, the card has been asked for.
    std::size_t Cycles() const
    {
        const std::vector<std::string> cycle = OneCycle();
        std::size_t whole = 0, at = 0;
        for (const TraceEvent& e : card_->Commands()) {
            at = e.bytes == cycle[at] ? at + 1 : (e.bytes == cycle[0] ? 1 : 0);
            if (at == cycle.size()) {
                ++whole;
                at = 0;
            }
        }
        return whole;
    }

    testsupport::MaskedHome home_;
    std::string dir_;  // the current run's trace, log and files
    std::string out_;
    std::unique_ptr<VirtualCard> card_;
    std::unique_ptr<testsupport::ChildProcess> program_;
};

// Both signals end it the same way: the link ends, the recording is closed,
// exit code 0, and the card gets no write after its set-up (its lines stay
// as they were).
TEST_F(Headless, ServePollsRecordsAndEndsCleanlyOnSignal)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        // A trace, log and record of its own for each.
        dir_ = home_.Path() + "/run-" + std::to_string(signal);
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        card_ = std::make_unique<VirtualCard>(dir_, 1, std::vector<std::string>{"--steady"});
        const std::string csv = dir_ + "/pomiary.csv";
        Start({"--serve", "--connect", "--record", csv});
        WaitFor([&] { return Cycles() >= 2 || !program_->Running(); }, 60s);
        ASSERT_GE(Cycles(), 2u) << "the poll cycle did not run";
        ASSERT_EQ(kill(program_->Pid(), signal), 0);
        ASSERT_EQ(Finish(20s), 0);

        // The header and a row for each whole cycle but the first, which
        // may have begun before the recording's first full cycle.
        EXPECT_GE(CountLines(ReadFile(csv)), 1 + Cycles() - 1);
        EXPECT_NE(ReadFile(dir_ + "/morvik.log").find("KARTA DOŁĄCZONA (COM1)"), std::string::npos);

        const std::vector<TraceEvent> cmds = card_->Commands();
        std::size_t lastWrite = 0;
        for (std::size_t i = 0; i < cmds.size(); ++i)
            if (cmds[i].bytes.size() > 1 && (cmds[i].bytes[1] == 'S' || cmds[i].bytes[1] == 'W'))
                lastWrite = i;
        // The six set-up writes of the connection are the last writes.
        ASSERT_GE(lastWrite, 5u);
        EXPECT_EQ(Show(cmds[lastWrite].bytes), Show(Esc("WDFF")));
        EXPECT_EQ(Show(cmds[lastWrite - 5].bytes), Show(Esc("SBFF")));
        card_.reset();
    }
}

// --reconnect without a window: the link's news reach the reconnection
// through the application object; a pulled card is found again on its
// number and gets its setup back, outputs first.
TEST_F(Headless, ServeWithReconnectFindsAPulledCardAgain)
{
    dir_ = home_.Path() + "/run";
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    card_ = std::make_unique<VirtualCard>(dir_, 1, std::vector<std::string>{"--steady"});
    Start({"--serve", "--connect", "--reconnect"});
    WaitFor([&] { return Cycles() >= 1 || !program_->Running(); }, 60s);
    ASSERT_GE(Cycles(), 1u);
    ASSERT_EQ(kill(card_->Process().Pid(), SIGUSR2), 0);  // pulled
    const std::string log = dir_ + "/morvik.log";
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("brak połączenia") != std::string::npos; }, 20s));
    const std::size_t before = card_->Commands().size();
    ASSERT_EQ(kill(card_->Process().Pid(), SIGUSR2), 0);  // plugged back
    const std::vector<std::string> restore{Esc("WBFF"), Esc("WCFF"), Esc("WDFF"),
                                           Esc("SBFF"), Esc("SCFF"), Esc("SDFF")};
    auto restored = [&] {
        const std::vector<TraceEvent> cmds = card_->Commands();
        std::vector<std::string> writes;
        for (std::size_t i = before; i < cmds.size(); ++i)
            if (cmds[i].bytes.size() > 1 && (cmds[i].bytes[1] == 'S' || cmds[i].bytes[1] == 'W'))
                writes.push_back(cmds[i].bytes);
        return writes == restore;
    };
    EXPECT_TRUE(WaitFor(restored, 30s)) << "the card was not found again and set up";
    ASSERT_EQ(kill(program_->Pid(), SIGTERM), 0);
    ASSERT_EQ(Finish(20s), 0);
    const std::string said = ReadFile(log);
    EXPECT_NE(said.find("KARTA DOŁĄCZONA (COM1)"), said.rfind("KARTA DOŁĄCZONA (COM1)")) << said;
}

// The self-test's verdict and exit code without a display, as the window's
// (selftest_cli_test.cpp checks every verdict with one; the run is the same).
// About 17 s: the sound card's run is the whole test sequence (some 14 s),
// which no shorter run covers.
TEST_F(Headless, SelfTestGivesItsVerdictWithoutADisplay)
{
    struct Case {
        std::vector<std::string> card;  // empty: no card
        int exit;
        std::string says;
    };
    const Case cases[] = {
        {{"--steady", "--jumpers"}, 0, "Wynik: KARTA SPRAWNA"},
        {{}, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.empty() ? "no card" : c.says);
        dir_ = home_.Path() + "/run-" + std::to_string(c.exit);
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        out_.clear();
        if (!c.card.empty())
            card_ = std::make_unique<VirtualCard>(dir_, 1, c.card);
        const std::string report = dir_ + "/raport.txt";
        Start({"--self-test", "--report", report});
        ASSERT_EQ(Finish(90s), c.exit);
        if (c.says.empty()) {
            EXPECT_EQ(out_.find("Wynik:"), std::string::npos);
            EXPECT_NE(ReadFile(dir_ + "/morvik.log").find("morvik: nie znaleziono karty"), std::string::npos);
        } else {
            EXPECT_NE(out_.find(c.says), std::string::npos);
            EXPECT_EQ(ReadFile(report), out_);
        }
        card_.reset();
    }
}

}  // namespace
}  // namespace e2e
