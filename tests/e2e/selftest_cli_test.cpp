// `morvik --self-test [--report FILE]` end to end: the real program finds a
// virtual card with the fixture, runs the test, prints the report and ends
// with its exit code; the card is left with the window's setup (read from
// its trace) however the test ended.
#include <signal.h>
#include <sys/types.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

class SelfTestCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (DISPLAY)";
        dir_ = home_.Path() + "/run";
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        std::cerr << "standard output:\n" << out_ << "\nprogram log:\n" << ReadFile(dir_ + "/morvik.log");
        if (card_)
            std::cerr << "trace (last lines):\n" << card_->Tail(40) << "\n";
    }

    VirtualCard& AddCard(const std::vector<std::string>& options)
    {
        card_ = std::make_unique<VirtualCard>(dir_, 1, options);
        return *card_;
    }

    // Starts `morvik --self-test` with extra arguments.
    void Start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv{ProgramPath(), "--self-test"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (UnderWine())
            argv.insert(argv.begin(), std::getenv("MORVIK_E2E_WINE"));
        testsupport::ChildProcess::Options o;
        o.captureStdout = true;
        o.logFile = dir_ + "/morvik.log";
        o.env = {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
        program_ = std::make_unique<testsupport::ChildProcess>(argv, o);
    }

    // Waits for the end (the whole test is well under a minute); the exit
    // code, -1 when it did not end.
    int Finish()
    {
        const bool ended = WaitFor(
            [&] {
                out_ += program_->TakeOutput(50ms);
                return !program_->Running();
            },
            90s, 100ms);
        out_ += program_->TakeOutput(200ms);
        // The Windows program's standard output ends its lines with CR LF.
        out_.erase(std::remove(out_.begin(), out_.end(), '\r'), out_.end());
        return ended ? program_->ExitCode() : -1;
    }

    // The six writes of a connection come after the test's last command,
    // and only the poll cycle's reads after them; the card's state after its
    // last write is the window's.
    void ExpectWindowSetUpLast()
    {
        const std::vector<TraceEvent> cmds = card_->Commands();
        std::size_t from = cmds.size();
        for (std::size_t i = 0; i < cmds.size(); ++i)
            if (cmds[i].bytes == kSetUp[0])
                from = i;
        ASSERT_LE(from + kSetUp.size(), cmds.size());
        std::vector<std::string> got, want;
        for (std::size_t i = 0; i < kSetUp.size(); ++i) {
            got.push_back(Show(cmds[from + i].bytes));
            want.push_back(Show(kSetUp[i]));
        }
        EXPECT_EQ(got, want);
        EXPECT_GT(from, 9u) << "no test ran after the connection's own set-up";
        for (std::size_t i = from + kSetUp.size(); i < cmds.size(); ++i)
            EXPECT_TRUE(cmds[i].bytes[1] == 'R' || cmds[i].bytes[1] == '1') << Show(cmds[i].bytes);
        std::string state;
        for (const TraceEvent& e : card_->Trace())
            if (e.kind == "state")
                state = e.bytes;
        EXPECT_EQ(state, std::string(6, '\xFF'));
    }

    testsupport::MaskedHome home_;
    std::string dir_;
    std::string out_;
    std::unique_ptr<VirtualCard> card_;
    std::unique_ptr<testsupport::ChildProcess> program_;
};

TEST_F(SelfTestCli, SoundCardPassesWithReportAndGetsTheWindowSetUpBack)
{
    AddCard({"--steady", "--jumpers"});
    // Polish letters in its name: on Windows it is opened by its wide name.
    const std::string report = dir_ + "/raport-łódź.txt";
    Start({"--report", report});
    ASSERT_EQ(Finish(), 0);
    EXPECT_NE(out_.find("Wynik: KARTA SPRAWNA"), std::string::npos);
    EXPECT_NE(out_.find("Port: COM1"), std::string::npos);
    EXPECT_NE(out_.find("RD7  sprawna"), std::string::npos);
    EXPECT_EQ(ReadFile(report), out_);
    ExpectWindowSetUpLast();
}

TEST_F(SelfTestCli, FaultyLineExitsOneAndIsNamed)
{
    AddCard({"--steady", "--jumpers", "--short", "RB0,RD4"});
    Start();
    ASSERT_EQ(Finish(), 1);
    EXPECT_NE(out_.find("Wynik: WYKRYTO USTERKI – 4 linie (RB0, RB1, RD4, RD5)"), std::string::npos);
    EXPECT_NE(out_.find("RB0  zwarcie z RD4, RD5"), std::string::npos);
    EXPECT_NE(out_.find("RC0  sprawna"), std::string::npos);
    ExpectWindowSetUpLast();
}

TEST_F(SelfTestCli, NoCardExitsThree)
{
    Start();
    EXPECT_EQ(Finish(), 3);
    EXPECT_EQ(out_.find("Wynik:"), std::string::npos);
}

TEST_F(SelfTestCli, CardFallingSilentMidTestStillGetsTheWindowSetUp)
{
    // A silent card still takes writes, so the trace shows what it holds.
    VirtualCard& card = AddCard({"--steady", "--jumpers", "--fault", "silent", "--fault-paused"});
    Start();
    ASSERT_TRUE(WaitFor([&] { return card.Commands().size() > 40; }, 60s));
    ASSERT_EQ(kill(card.Process().Pid(), SIGUSR1), 0);
    ASSERT_EQ(Finish(), 1);
    EXPECT_NE(out_.find("TEST PRZERWANY (karta przestała odpowiadać)"), std::string::npos);
    ExpectWindowSetUpLast();
}

TEST_F(SelfTestCli, CardHangingUpMidTestEndsTheRun)
{
    AddCard({"--steady", "--jumpers", "--hangup-after", "60"});
    Start();
    ASSERT_EQ(Finish(), 1);
    EXPECT_NE(out_.find("TEST PRZERWANY (połączenie z kartą zerwane)"), std::string::npos);
}

// What Python's csv and json modules read from a batch's folder (see
// read_batch.py), or its complaint.
std::string ReadBatch(const std::string& folder)
{
    const std::string command = "python3 " MORVIK_READ_BATCH " '" + folder + "' 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buf[512];
    std::size_t n;
    while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    const int status = p != nullptr ? pclose(p) : -1;
    return status == 0 ? text : "failed: " + text;
}

// A batch from the command line: a card tested twice under one number (a
// re-test adds a report and a row), once with a limit it misses; then a run
// killed mid-test. Everything kept before the kill reads back whole, and
// the killed card has left nothing.
TEST_F(SelfTestCli, BatchKeepsAReportJsonAndRowPerCardThroughAKill)
{
    VirtualCard& card = AddCard({"--steady", "--jumpers"});
    const std::string folder = dir_ + "/seria";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string within = dir_ + "/granice.txt", missed = dir_ + "/zle.txt";
    std::ofstream(within) << "# the virtual card's steady inputs\nAC0 = 2.40..2.60\n";
    std::ofstream(missed) << "AC1 = 0.00..0.10\n";

    Start({"--serial", "K-001", "--report-dir", folder, "--limits", within});
    ASSERT_EQ(Finish(), 0);
    EXPECT_NE(out_.find("Numer karty: K-001\n"), std::string::npos);
    EXPECT_NE(out_.find("\nKarta K-001: DOBRZE\n"), std::string::npos);
    out_.clear();
    Start({"--serial", "K-001", "--report-dir", folder, "--limits", missed});
    ASSERT_EQ(Finish(), 1);
    EXPECT_NE(out_.find("\nKarta K-001: USZKODZONA (AC1)\n"), std::string::npos);
    out_.clear();

    const std::size_t before = card.Commands().size();
    Start({"--serial", "K-002", "--report-dir", folder});
    ASSERT_TRUE(WaitFor([&] { return card.Commands().size() > before + 60; }, 60s));
    ASSERT_EQ(kill(program_->Pid(), SIGKILL), 0);
    Finish();

    EXPECT_EQ(ReadBatch(folder),
              "K-001|DOBRZE||2,50\n"
              "K-001|USZKODZONA|AC1|2,50\n"
              "K-001|DOBRZE||22|8\n"
              "K-001|USZKODZONA|AC1|22|8\n");
}

// A folder that vanishes during the test: the card's record cannot be kept,
// so no verdict is given, only why.
TEST_F(SelfTestCli, BatchWithoutItsFolderGivesNoVerdict)
{
    VirtualCard& card = AddCard({"--steady", "--jumpers"});
    const std::string folder = dir_ + "/seria";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    Start({"--serial", "K-003", "--report-dir", folder});
    ASSERT_TRUE(WaitFor([&] { return card.Commands().size() > 40; }, 60s));
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    ASSERT_EQ(Finish(), 1);
    EXPECT_EQ(out_.find("Karta K-003"), std::string::npos);
    EXPECT_EQ(out_.find("Wynik:"), std::string::npos);
    const std::string log = ReadFile(dir_ + "/morvik.log");
    EXPECT_NE(log.find("folder " + folder + " nie istnieje"), std::string::npos) << log;
    EXPECT_NE(log.find("wynik karty K-003 nie został zapisany"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
