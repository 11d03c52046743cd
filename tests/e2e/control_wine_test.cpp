// morvikctl.exe against morvik.exe under Wine: the named pipe, the finding
// of the running program through its entry, the exit codes and the text
// through a pipe, judged by the virtual card's trace, clients that come
// all at once up to the bound, and clients that hold a place without using
// it (morvik_pipe_client.exe) giving it up. (Natively the control tests
// drive morvikctl; here only what is the Windows build's.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/live_session.h"
#include "tests/support/masked_home.h"

namespace e2e {
namespace {

class WineControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UnderWine())
            GTEST_SKIP() << "morvikctl.exe under Wine (the native morvikctl has tests of its own)";
        const char* ctl = std::getenv("MORVIK_E2E_CTL");
        ASSERT_TRUE(ctl != nullptr && *ctl != '\0') << "MORVIK_E2E_CTL must name morvikctl.exe";
        ctl_ = ctl;
        const char* client = std::getenv("MORVIK_E2E_PIPE_CLIENT");
        ASSERT_TRUE(client != nullptr && *client != '\0')
            << "MORVIK_E2E_PIPE_CLIENT must name morvik_pipe_client.exe";
        client_ = client;
        dir_ = home_.Path();
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        if (program_)
            std::cerr << "program log:\n" << ReadFile(program_->LogPath()) << "\n";
        if (card_)
            std::cerr << "trace (last lines):\n" << card_->Tail(30) << "\n";
    }

    Ran Ctl(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{std::getenv("MORVIK_E2E_WINE"), ctl_};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunToEnd(argv, dir_ + "/ctl.err", 60s);
    }

    // A misbehaving client (tests/msw/pipe_client.cpp) whose output is read.
    std::unique_ptr<testsupport::ChildProcess> PipeClient(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{std::getenv("MORVIK_E2E_WINE"), client_};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::ChildProcess::Options o;
        o.captureStdout = true;
        o.logFile = dir_ + "/pipe_client.err";
        return std::make_unique<testsupport::ChildProcess>(argv, o);
    }

    // The card's state after its last write: direction B C D, output B C D.
    std::string CardState() const
    {
        std::string state;
        for (const TraceEvent& e : card_->Trace())
            if (e.kind == "state")
                state = e.bytes;
        return state;
    }

    testsupport::MaskedHome home_;
    std::string ctl_, client_, dir_;
    std::unique_ptr<VirtualCard> card_;
    std::unique_ptr<LiveProgram> program_;
};

TEST_F(WineControl, MorvikctlDrivesTheCardThroughTheNamedPipe)
{
    const auto started = std::chrono::steady_clock::now();
    // Steady inputs: D reads C3, so RD0 is high as an input.
    card_ = std::make_unique<VirtualCard>(dir_, 1, std::vector<std::string>{"--steady"});
    program_ = std::make_unique<LiveProgram>(dir_, std::vector<std::string>{}, std::vector<std::string>{"--connect"});
    ASSERT_TRUE(WaitFor([&] { return Ctl({"get", "RB0", "RC0", "RD0"}).code == 0; }, 60s, 500ms))
        << "morvikctl.exe did not reach the program: " << Ctl({"get", "RD0"}).err;

    const std::string untouched{'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
    const std::string rd0High{'\xFF', '\xFF', '\xFE', '\xFF', '\xFF', '\xFF'};
    const std::string rd0Low{'\xFF', '\xFF', '\xFE', '\xFF', '\xFF', '\xFE'};
    const struct {
        std::vector<std::string> args;
        int code;
        std::string out;    // its beginning
        std::string err;    // contained
        std::string state;  // the card's afterwards, if not empty
    } table[]{
        {{"info"}, 0, "COM1: połączono\n", "", untouched},
        {{"set", "RD0=1"}, 0, "", "", rd0High},
        {{"get", "--fresh", "RD0"}, 0, "RD0=1\n", "", rd0High},
        {{"set", "RD0=0"}, 0, "", "", rd0Low},
        {{"get", "--fresh", "--numeric", "RD0", "RB1"}, 0, "0 1\n", "", rd0Low},
        {{"set", "RD0=2"}, 2, "", "poziom to 1, 0 albo in", rd0Low},
        {{"-c", "7", "info"}, 3, "", "COM7", rd0Low},
    };
    for (const auto& c : table) {
        const Ran r = Ctl(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args[0];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (!c.state.empty()) {
            EXPECT_EQ(CardState(), c.state) << c.args[0] << " " << c.args.back() << "\n" << card_->Tail(8);
        }
    }

    // Every instance of the pipe taken by a watcher (the program serves 16
    // clients at once): the one too many finds no program to talk to. Once
    // the watchers have gone, the program serves again.
    {
        std::vector<std::unique_ptr<testsupport::ChildProcess>> watchers;
        testsupport::ChildProcess::Options o;
        o.logFile = dir_ + "/mon.log";
        for (int i = 0; i < 16; ++i)
            watchers.push_back(std::make_unique<testsupport::ChildProcess>(
                std::vector<std::string>{std::getenv("MORVIK_E2E_WINE"), ctl_, "mon", "RB0"}, o));
        Ran full;
        EXPECT_TRUE(WaitFor([&] { return (full = Ctl({"get", "RB0"})).code == 3; }, 60s, 200ms))
            << full.out << full.err << "\nwatchers: " << ReadFile(dir_ + "/mon.log");

        // Places held for nothing are given up. A client that does not read
        // its answers is cut off as soon as it is too far behind (told why
        // only if its pipe has room for it), and its place is free: the next
        // one gets it.
        const auto own = std::chrono::steady_clock::now();
        watchers.pop_back();
        const auto flood = PipeClient({"flood", "2000"});
        std::string flooded, halfOut;
        const auto saw = [](testsupport::ChildProcess& p, std::string& out, const std::string& what,
                            std::chrono::milliseconds within) {
            return WaitFor([&] {
                out += p.TakeOutput(20ms);
                return out.find(what) != std::string::npos;
            }, within, 10ms);
        };
        EXPECT_TRUE(saw(*flood, flooded, "gone", 60s)) << "a client that does not read keeps its place: " << flooded;
        const auto half = PipeClient({"half"});
        EXPECT_TRUE(saw(*half, halfOut, "MORVIK ", 60s)) << halfOut;
        // All places taken again (a watcher that did not get one at the
        // start leaves one free: a newcomer that finds it fills it), one by
        // a client that left half a line: after 5 s it gives way to a
        // newcomer, told why (ERR 12).
        Ran newcomer;
        bool gaveWay = false;
        for (const auto until = std::chrono::steady_clock::now() + 90s;
             !gaveWay && std::chrono::steady_clock::now() < until;) {
            newcomer = Ctl({"get", "RB0"});
            gaveWay = saw(*half, halfOut, "\nend", newcomer.code == 0 ? 3000ms : 0ms);
            if (!gaveWay && newcomer.code == 0)
                watchers.push_back(std::make_unique<testsupport::ChildProcess>(
                    std::vector<std::string>{std::getenv("MORVIK_E2E_WINE"), ctl_, "mon", "RB0"}, o));
        }
        EXPECT_TRUE(gaveWay) << halfOut;
        EXPECT_NE(halfOut.find("\nERR 12 "), std::string::npos) << halfOut;
        // morvikctl connects twice (it first asks which program is there):
        // the place may go to its first look, but is free again.
        EXPECT_TRUE(WaitFor([&] { return (newcomer = Ctl({"get", "RB0"})).code == 0; }, 30s, 200ms))
            << newcomer.out << newcomer.err;
        std::cout << "places given up took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - own)
                         .count()
                  << " ms\n";
    }
    Ran again;
    EXPECT_TRUE(WaitFor([&] { return (again = Ctl({"get", "RB0"})).code == 0; }, 30s, 500ms)) << again.err;

    // The program gone, its pipe and entry go with it: no program, exit 3.
    program_.reset();
    Ran none;
    EXPECT_TRUE(WaitFor([&] { return (none = Ctl({"info"})).code == 3; }, 30s, 500ms)) << none.err;
    EXPECT_NE(none.err.find("nie działa żaden program morvik"), std::string::npos) << none.err;
    std::cout << "WineControl took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
}

}  // namespace
}  // namespace e2e
