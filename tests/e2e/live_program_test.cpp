// The real program, end to end: `morvik` on the test's X display, virtual
// cards on pseudo-terminals published as COM numbers in a masked home folder,
// real X input. What the program does is checked on the wire (the cards'
// traces) and on the screen (the window's pixels and its COM field).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/live_session.h"
#include "tests/support/masked_home.h"

namespace e2e {
namespace {

std::vector<std::string> Shown(const std::vector<TraceEvent>& cmds, std::size_t from = 0,
                               std::size_t count = static_cast<std::size_t>(-1))
{
    std::vector<std::string> out;
    for (std::size_t i = from; i < cmds.size() && out.size() < count; ++i)
        out.push_back(Show(cmds[i].bytes));
    return out;
}

std::vector<std::string> Shown(const std::vector<std::string>& bytes)
{
    std::vector<std::string> out;
    for (const auto& b : bytes)
        out.push_back(Show(b));
    return out;
}

const std::vector<std::string> kProbes{Esc("RHB"), Esc("RHC"), Esc("RHD")};

// One poll cycle with both jumper boxes clear (analogue mode 5).
std::vector<std::string> Cycle()
{
    std::vector<std::string> c{Esc("RHB"), Esc("RHC"), Esc("RHD")};
    for (int ch = 0; ch < 8; ++ch)
        c.push_back(Esc("1A5" + std::to_string(ch)));
    return c;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The six bytes the card last reported holding (directions B C D, outputs
// B C D) as hex, "" before any write.
std::string CardState(const VirtualCard& card)
{
    std::string last;
    for (const TraceEvent& e : card.Trace())
        if (e.kind == "state")
            last = e.bytes;
    std::string out;
    char hex[4];
    for (unsigned char c : last) {
        std::snprintf(hex, sizeof hex, out.empty() ? "%02X" : " %02X", c);
        out += hex;
    }
    return out;
}

// Index of the first place at or after from where cmds holds want in a row;
// cmds.size() when nowhere.
std::size_t FindRun(const std::vector<TraceEvent>& cmds, const std::vector<std::string>& want, std::size_t from = 0)
{
    for (std::size_t i = from; i + want.size() <= cmds.size(); ++i) {
        std::size_t k = 0;
        while (k < want.size() && cmds[i + k].bytes == want[k])
            ++k;
        if (k == want.size())
            return i;
    }
    return cmds.size();
}

// The levels the card gives in --steady mode.
constexpr int kSteadyB = 0x5A, kSteadyC = 0x15, kSteadyD = 0xC3;

class LiveProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (DISPLAY); see scripts/lib.sh start_xvfb";
        dir_ = home_.Path() + "/run";
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    }

    void TearDown() override
    {
        // A crash (or a sanitizer's report) after the last check must not
        // pass unnoticed.
        if (program_ && !expectExit_ && !program_->Process().Running())
            ADD_FAILURE() << "the program ended by itself: exit code " << program_->Process().ExitCode()
                          << ", signal " << program_->Process().TermSignal();
        if (!HasFailure())
            return;
        std::ostringstream report;
        if (program_) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string("e2e-") + info->test_suite_name() + "." + info->name() + ".ppm";
            for (char& c : name)
                if (c == '/')
                    c = '_';
            if (program_->Process().Running())
                program_->SavePicture(name);
            std::ifstream log(program_->LogPath());
            report << "program output:\n" << log.rdbuf() << "\npicture of the window: " << name << "\n";
        }
        for (const auto& c : cards_)
            report << "trace of COM" << c->Com() << " (last lines):\n" << c->Tail() << "\n";
        std::cerr << report.str();
    }

    VirtualCard& AddCard(unsigned com, const std::vector<std::string>& options = {"--steady"})
    {
        cards_.push_back(std::make_unique<VirtualCard>(dir_, com, options));
        return *cards_.back();
    }

    LiveProgram& Start(const std::vector<std::string>& args = {})
    {
        program_ = std::make_unique<LiveProgram>(dir_, std::vector<std::string>{}, args);
        return *program_;
    }

    // Waits until the card has received at least n commands; returns them.
    std::vector<TraceEvent> WaitCommands(VirtualCard& card, std::size_t n, std::chrono::milliseconds timeout = 30s)
    {
        std::vector<TraceEvent> cmds;
        WaitFor([&] { return (cmds = card.Commands()).size() >= n; }, timeout);
        return cmds;
    }

    testsupport::MaskedHome home_;
    std::string dir_;
    bool expectExit_ = false;
    std::vector<std::unique_ptr<VirtualCard>> cards_;
    std::unique_ptr<LiveProgram> program_;
};

TEST_F(LiveProgramTest, MenuConnectFindsTheCardSetsItUpAndPollsIt)
{
    VirtualCard& card = AddCard(4);
    LiveProgram& p = Start();

    // Start-up: disconnected, panels disabled, nothing sent.
    EXPECT_EQ(p.ReadStatus(), Status::NoLink) << StatusName(p.ReadStatus());
    EXPECT_FALSE(p.PortPanelsEnabled());
    EXPECT_TRUE(card.Trace().empty());

    p.ConnectByMenu();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
    EXPECT_EQ(p.ComField(), "4");
    EXPECT_TRUE(WaitFor([&] { return p.PortPanelsEnabled(); }, 5s));

    const std::vector<std::string> cycle = Cycle();
    const std::vector<std::string> expected = Concat({kProbes, kSetUp, cycle, cycle, {Esc("RHB")}});
    const std::vector<TraceEvent> cmds = WaitCommands(card, expected.size());
    ASSERT_EQ(Shown(cmds, 0, expected.size()), Shown(expected));

    // The lower bounds below leave room for the card seeing the first of two
    // commands late; they still fail for a program that skips the waits.
    // Each accepted probe waits out its full reply window (and a pause).
    EXPECT_GE(cmds[1].ms - cmds[0].ms, 450);
    EXPECT_GE(cmds[2].ms - cmds[1].ms, 450);
    // One command per 50 ms tick: six set-up writes take six ticks before the
    // first read, and a cycle takes 23 ticks (reads and analogue requests
    // each cost a second tick for the reply, plus one tick to end the round).
    const std::size_t firstRead = kProbes.size() + kSetUp.size();
    const auto setUpSpan = cmds[firstRead].ms - cmds[kProbes.size()].ms;
    EXPECT_GE(setUpSpan, 6 * 50 - 100);
    EXPECT_LE(setUpSpan, 6 * 50 * 5);
    const auto twoCycles = cmds[firstRead + 2 * cycle.size()].ms - cmds[firstRead].ms;
    EXPECT_GE(twoCycles, 2 * 23 * 50 - 300);
    EXPECT_LE(twoCycles, 2 * 23 * 50 * 3);
}

TEST_F(LiveProgramTest, SearchSkipsPortsThatDoNotAnswerLikeTheCard)
{
    std::vector<VirtualCard*> impostors{&AddCard(1, {"--fault", "silent"}), &AddCard(2, {"--fault", "echo"}),
                                        &AddCard(3, {"--fault", "garbage"})};
    VirtualCard& card = AddCard(4);
    LiveProgram& p = Start();

    p.ConnectByButton();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 40s)) << StatusName(p.ReadStatus());
    EXPECT_EQ(p.ComField(), "4");

    const std::vector<std::string> start = Concat({kProbes, kSetUp, {Esc("RHB")}});
    const std::vector<TraceEvent> cmds = WaitCommands(card, start.size());
    ASSERT_EQ(Shown(cmds, 0, start.size()), Shown(start));

    // Each impostor got the first probe only, one port after the other, each
    // after the full reply window of the one before; none hears anything
    // once the link runs on COM4.
    std::int64_t previous = 0;
    for (VirtualCard* bad : impostors) {
        const std::vector<TraceEvent> got = bad->Commands();
        SCOPED_TRACE("COM" + std::to_string(bad->Com()));
        ASSERT_EQ(Shown(got), Shown({Esc("RHB")}));
        if (previous != 0) {
            EXPECT_GE(got[0].ms - previous, 450);
        }
        previous = got[0].ms;
    }
    EXPECT_GE(cmds[0].ms - previous, 450);
}

TEST_F(LiveProgramTest, LineClicksInConfigurationReachTheCardWithinTwoTicks)
{
    VirtualCard& card = AddCard(1);
    LiveProgram& p = Start();
    p.ConnectByMenu();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
    ASSERT_GE(WaitCommands(card, kProbes.size() + kSetUp.size() + 1).size(), kProbes.size() + kSetUp.size() + 1);

    // Input to output sends the port's new direction byte (port C keeps its
    // two unused bits high); output back to input sends the output byte (the
    // line driven high) and then the direction byte (the card lets it go).
    const struct {
        const char* line;
        std::string write;
        LineLook look;
        std::string then;
    } clicks[] = {
        {"RB3", Esc("SBF7"), LineLook::Other, Esc("RHB")},
        {"RC5", Esc("SCDF"), LineLook::Other, Esc("RHB")},
        {"RD0", Esc("SDFE"), LineLook::Other, Esc("RHB")},
        {"RB3", Esc("WBFF"), LineLook::InLow, Esc("SBFF")},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(std::string(c.line) + " -> " + Show(c.write));
        const std::int64_t clicked = MonotonicMs();
        const std::int64_t delivered = p.ClickLine(c.line);

        std::vector<TraceEvent> cmds;
        std::size_t at = 0;
        const bool sent = WaitFor(
            [&] {
                cmds = card.Commands();
                for (at = 0; at < cmds.size(); ++at)
                    if (cmds[at].ms >= clicked && cmds[at].bytes == c.write)
                        return at + 1 < cmds.size();  // and the command after it
                return false;
            },
            10s);
        ASSERT_TRUE(sent) << "not sent; last commands: " << ::testing::PrintToString(Shown(cmds, cmds.size() > 8 ? cmds.size() - 8 : 0));
        // At the first or second tick after the click: at most one command
        // already under way comes between (one more for a late event).
        std::size_t between = 0;
        for (std::size_t i = 0; i < at; ++i)
            between += cmds[i].ms > delivered;
        EXPECT_LE(between, 2u) << ::testing::PrintToString(Shown(cmds, at - between, between + 1));
        EXPECT_LE(cmds[at].ms - delivered, 2000);
        // After a write the cycle starts again at port B.
        EXPECT_EQ(Show(cmds[at + 1].bytes), Show(c.then));
        EXPECT_TRUE(WaitFor([&] { return ReadLine(p.Picture(), p.Where().lines.at(c.line)) == c.look; }, 5s));
    }
    // The card ends as the window shows it: only RC5 and RD0 are outputs.
    std::string held;
    EXPECT_TRUE(WaitFor([&] { return (held = CardState(card)) == "FF DF FE FF FF FF"; }, 5s)) << held;
}

TEST_F(LiveProgramTest, TestModeShowsInputLevelsAndConfigurationHidesThem)
{
    AddCard(1);
    LiveProgram& p = Start();
    p.ConnectByMenu();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());

    const struct {
        char port;
        int lines;
        int value;
    } ports[] = {{'B', 8, kSteadyB}, {'C', 6, kSteadyC}, {'D', 8, kSteadyD}};
    auto mismatches = [&](bool showLevels) {
        const Image img = p.Picture();
        std::string wrong;
        for (const auto& port : ports) {
            for (int n = 0; n < port.lines; ++n) {
                const std::string name = std::string("R") + port.port + std::to_string(n);
                const bool high = (port.value >> n) & 1;
                const LineLook want = showLevels && high ? LineLook::InHigh : LineLook::InLow;
                if (ReadLine(img, p.Where().lines.at(name)) != want)
                    wrong += name + " ";
            }
        }
        return wrong;
    };

    p.SelectMode(1);
    std::string wrong;
    EXPECT_TRUE(WaitFor([&] { return (wrong = mismatches(true)).empty(); }, 15s))
        << "lines not showing the card's levels: " << wrong;

    p.SelectMode(0);
    EXPECT_TRUE(WaitFor([&] { return (wrong = mismatches(false)).empty(); }, 15s))
        << "lines still showing levels in configuration mode: " << wrong;
}

// The jumper boxes choose the analogue read mode: the card's next analogue
// requests carry the new mode letter (JP1 alone: raw conversion, 'D'; both:
// 0-2,5 V, '2'; none: 0-5 V, '5').
TEST_F(LiveProgramTest, JumperBoxesChangeTheAnalogueMode)
{
    VirtualCard& card = AddCard(1);
    LiveProgram& p = Start();
    p.ConnectByMenu();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());

    const struct {
        int box;
        char mode;
    } steps[] = {{0, 'D'}, {1, '2'}, {0, '5'}};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string("JP") + std::to_string(s.box + 1) + " -> mode " + s.mode);
        const std::int64_t clicked = p.ClickJumper(s.box);
        std::vector<TraceEvent> cmds;
        const bool seen = WaitFor(
            [&] {
                cmds = card.Commands();
                int inMode = 0;
                for (const auto& c : cmds)
                    if (c.ms >= clicked && c.bytes.size() == 5 && c.bytes.compare(1, 2, "1A") == 0 &&
                        c.bytes[3] == s.mode)
                        ++inMode;
                return inMode >= 8;  // a whole cycle of channels
            },
            20s);
        ASSERT_TRUE(seen) << "last commands: "
                          << ::testing::PrintToString(Shown(cmds, cmds.size() > 12 ? cmds.size() - 12 : 0));
    }
}

// The card vanishes: "brak połączenia", and the next connect finds a card.
TEST_F(LiveProgramTest, CardHangingUpShowsDisconnectedWithoutSpinning)
{
    constexpr int kHangUpAfter = 30;  // probes, set-up and about two cycles
    VirtualCard& card = AddCard(1, {"--steady", "--hangup-after", std::to_string(kHangUpAfter)});
    LiveProgram& p = Start();
    p.ConnectByMenu();

    ASSERT_TRUE(card.Process().WaitExit(60s)) << "the card did not hang up";
    const std::vector<TraceEvent> cmds = card.Commands();
    ASSERT_EQ(cmds.size(), static_cast<std::size_t>(kHangUpAfter)) << "the link never ran";
    ASSERT_EQ(Show(cmds[kProbes.size()].bytes), Show(kSetUp[0]));

    EXPECT_TRUE(p.WaitStatus(Status::NoLink, 10s)) << StatusName(p.ReadStatus());
    EXPECT_TRUE(WaitFor([&] { return !p.PortPanelsEnabled(); }, 5s));
    ASSERT_TRUE(p.Process().Running());
    const double cpu = p.CpuShare(2s);
    RecordProperty("cpu_percent", static_cast<int>(cpu * 100));
    EXPECT_GE(cpu, 0.0);
    EXPECT_LT(cpu, 0.30) << "share of one core while the card is gone";

    // Connecting again finds a card that has come back (here on COM2).
    AddCard(2);
    p.ConnectByMenu();
    EXPECT_TRUE(p.WaitStatus(Status::Linked, 40s)) << StatusName(p.ReadStatus());
    EXPECT_EQ(p.ComField(), "2");
}

// A click on a greyed line while the search probes the card (the search
// step blocks the window) must not act once the card is found and the
// panels are enabled: the card is set up with every line an input.
TEST_F(LiveProgramTest, ClickMadeDuringTheSearchDoesNotActLater)
{
    VirtualCard& card = AddCard(1);
    LiveProgram& p = Start();
    p.ConnectByMenu();
    ASSERT_FALSE(WaitCommands(card, 1).empty()) << "the search did not probe the card";
    p.ClickLine("RB3");
    p.ClickLine("RD5");

    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
    // The set-up, then a cycle of reads and nothing else: a port may be
    // read again after a late answer on a loaded machine, but no click acts.
    const std::vector<std::string> start = Concat({kProbes, kSetUp});
    const std::vector<TraceEvent> cmds = WaitCommands(card, start.size() + Cycle().size());
    EXPECT_EQ(Shown(cmds, 0, start.size()), Shown(start));
    for (std::size_t i = start.size(); i < cmds.size(); ++i) {
        const std::string& c = cmds[i].bytes;
        EXPECT_TRUE(c.compare(1, 2, "RH") == 0 || c.compare(1, 2, "1A") == 0)
            << "not a read: " << ::testing::PrintToString(Shown(cmds, i, 1));
    }
    EXPECT_EQ(ReadLine(p.Picture(), p.Where().lines.at("RB3")), LineLook::InLow);
    EXPECT_EQ(ReadLine(p.Picture(), p.Where().lines.at("RD5")), LineLook::InLow);
    EXPECT_EQ(CardState(card), "FF FF FF FF FF FF");
    // The input dropped before the panels were enabled leaves the window
    // as it was: the status still reads plainly.
    EXPECT_EQ(p.ReadStatus(), Status::Linked) << StatusName(p.ReadStatus());

    // A click made now counts.
    const std::size_t before = card.Commands().size();
    p.ClickLine("RB3");
    EXPECT_TRUE(WaitFor([&] { return FindRun(card.Commands(), {Esc("SBF7")}, before) < card.Commands().size(); }, 10s));
}

// A card that stops answering behind a port that stays: after three full
// cycles without a reply the window says so; when the card answers again it
// is shown attached and gets the window's whole setup again.
TEST_F(LiveProgramTest, CardFallingSilentIsShownLostAndSetUpAgainWhenBack)
{
    VirtualCard& card = AddCard(1, {"--steady", "--fault", "silent", "--fault-paused"});
    LiveProgram& p = Start();
    p.ConnectByMenu();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
    ASSERT_GE(WaitCommands(card, kProbes.size() + kSetUp.size() + 1).size(), kProbes.size() + kSetUp.size() + 1);
    p.ClickLine("RB3");  // made an output: the setup sent later must keep it
    ASSERT_TRUE(WaitFor([&] { return CardState(card) == "F7 FF FF FF FF FF"; }, 10s)) << CardState(card);

    const std::int64_t silent = MonotonicMs();
    ASSERT_EQ(kill(card.Process().Pid(), SIGUSR1), 0);
    // Not at the first missing reply: a cycle or two of silence is no loss.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(p.ReadStatus(), Status::Linked) << StatusName(p.ReadStatus());
    ASSERT_TRUE(p.WaitStatus(Status::NoLink, 20s)) << StatusName(p.ReadStatus());
    // Three cycles of 23 ticks of 50 ms, counted from the last reply.
    EXPECT_GE(MonotonicMs() - silent, 3 * 23 * 50 - 500);
    // The link stays and the polling goes on.
    EXPECT_TRUE(p.PortPanelsEnabled());
    const std::size_t quiet = card.Commands().size();
    EXPECT_TRUE(WaitFor([&] { return card.Commands().size() > quiet + 5; }, 5s));

    const std::size_t back = card.Commands().size();
    ASSERT_EQ(kill(card.Process().Pid(), SIGUSR1), 0);
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 20s)) << StatusName(p.ReadStatus());
    const std::vector<std::string> setUp{Esc("WBFF"), Esc("WCFF"), Esc("WDFF"),
                                         Esc("SBF7"), Esc("SCFF"), Esc("SDFF")};
    std::vector<TraceEvent> cmds;
    EXPECT_TRUE(WaitFor([&] { return FindRun(cmds = card.Commands(), setUp, back) < cmds.size(); }, 10s))
        << ::testing::PrintToString(Shown(cmds, back));
    EXPECT_TRUE(p.PortPanelsEnabled());
}

// A card that lost power holds its output latches at their power-up levels:
// after the silence each port gets its output byte before the direction byte
// that makes a line an output, so a line shown "OUT L" never pulses high.
TEST_F(LiveProgramTest, OutputsComeBeforeDirectionsWhenASilentCardIsBack)
{
    VirtualCard& card = AddCard(1, {"--steady", "--fault", "silent", "--fault-paused"});
    LiveProgram& p = Start();
    p.ConnectByMenu();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
    ASSERT_GE(WaitCommands(card, kProbes.size() + kSetUp.size() + 1).size(), kProbes.size() + kSetUp.size() + 1);
    p.ClickLine("RD0");  // an output, high
    ASSERT_TRUE(WaitFor([&] { return CardState(card) == "FF FF FE FF FF FF"; }, 10s)) << CardState(card);
    p.SelectMode(1);
    p.ClickLine("RD0");  // driven low
    ASSERT_TRUE(WaitFor([&] { return CardState(card) == "FF FF FE FF FF FE"; }, 10s)) << CardState(card);

    ASSERT_EQ(kill(card.Process().Pid(), SIGUSR1), 0);
    ASSERT_TRUE(p.WaitStatus(Status::NoLink, 20s)) << StatusName(p.ReadStatus());
    const std::size_t back = card.Commands().size();
    ASSERT_EQ(kill(card.Process().Pid(), SIGUSR1), 0);
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 20s)) << StatusName(p.ReadStatus());

    std::vector<TraceEvent> cmds;
    ASSERT_TRUE(WaitFor([&] { return FindRun(cmds = card.Commands(), {Esc("SDFE")}, back) < cmds.size(); }, 10s))
        << ::testing::PrintToString(Shown(cmds, back));
    const std::size_t direction = FindRun(cmds, {Esc("SDFE")}, back);
    EXPECT_LT(FindRun(cmds, {Esc("WDFE")}, back), direction) << ::testing::PrintToString(Shown(cmds, back));
    for (std::size_t i = back; i < direction; ++i)
        EXPECT_NE(cmds[i].bytes.substr(0, 3), Esc("SD")) << "a direction write before the output: " << Show(cmds[i].bytes);
    EXPECT_TRUE(WaitFor([&] { return CardState(card) == "FF FF FE FF FF FE"; }, 5s)) << CardState(card);
}

// Another program takes the card's port between the search and the link:
// the window must not go on claiming a card that it never reaches.
//
// Wine opens the device behind a COM number whatever lock another process
// holds on it, so there the port cannot be taken from outside, and a real
// driver's refusal stays unproven. What the Windows program can show there
// is its own refusal of a port that another instance of it holds.
TEST_F(LiveProgramTest, PortTakenAfterTheSearchEndsTheLink)
{
    if (UnderWine()) {
        RecordProperty("after_the_search", "not checked under Wine: only another instance holds the port");
        VirtualCard& card = AddCard(1);
        const std::string holderDir = dir_ + "/holder";
        ASSERT_EQ(mkdir(holderDir.c_str(), 0700), 0);
        LiveProgram holder(holderDir);
        holder.ConnectByMenu();
        ASSERT_TRUE(holder.WaitStatus(Status::Linked, 30s)) << StatusName(holder.ReadStatus());

        // Started later, this window lies on top of the holder's.
        LiveProgram& p = Start();
        p.ConnectByMenu();
        EXPECT_FALSE(p.WaitStatus(Status::Linked, 10s)) << "a port that another instance holds was taken";
        // The holder (its window now hidden) still polls the card.
        EXPECT_TRUE(holder.Process().Running());
        const std::size_t polled = card.Commands().size();
        EXPECT_TRUE(WaitFor([&] { return card.Commands().size() > polled + 4; }, 5s)) << card.Tail();

        // Let go, the port is found.
        holder.RequestClose();
        ASSERT_TRUE(holder.Process().WaitExit(10s));
        p.ConnectByMenu();
        EXPECT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
        return;
    }
    VirtualCard& card = AddCard(1);
    LiveProgram& p = Start();
    const std::string port = home_.Path() + "/.morvik/ports/com1";

    bool taken = false;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
        const std::size_t before = card.Commands().size();
        p.ConnectByMenu();
        // From the third probe on the search holds the port; the moment it
        // lets go, take it (as root the exclusive mode does not stop this
        // open, so the lock is what counts).
        ASSERT_TRUE(WaitFor([&] { return FindRun(card.Commands(), {Esc("RHD")}, before) < card.Commands().size(); }, 30s));
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end) {
            if (fd < 0)
                fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
                taken = true;
                break;
            }
        }
        if (!taken && fd >= 0) {
            close(fd);
            fd = -1;
        }
        // The program's own thread won the race: try again.
    }
    ASSERT_TRUE(taken) << "could not take the port between the search and the link";
    const std::size_t probed = card.Commands().size();

    // The card was found (blue) and then, within a second without reaching
    // it, the link ends (red).
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 10s)) << StatusName(p.ReadStatus());
    ASSERT_TRUE(p.WaitStatus(Status::NoLink, 10s)) << StatusName(p.ReadStatus());
    EXPECT_TRUE(WaitFor([&] { return !p.PortPanelsEnabled(); }, 5s));
    // Released now, the port hears nothing more: the link has ended.
    close(fd);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(card.Commands().size(), probed) << ::testing::PrintToString(Shown(card.Commands(), probed));
    EXPECT_EQ(p.ReadStatus(), Status::NoLink);

    // And a new connect finds the card.
    p.ConnectByMenu();
    EXPECT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
}

// "Łącz ponownie samoczynnie". A pulled card (SIGUSR2 to the virtual card:
// its line hangs up and its entry leads nowhere; the next SIGUSR2 puts it
// back on the same number at its power-up state).
void Pull(VirtualCard& card)
{
    ASSERT_EQ(kill(card.Process().Pid(), SIGUSR2), 0);
}

// The six set-up writes, in whatever order the program sends them.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(LiveProgramTest, ReconnectFindsAPulledCardBackOnItsNumberAndSetsItUp)
{
    VirtualCard& card = AddCard(3);
    LiveProgram& p = Start({"--reconnect"});
    p.ConnectByMenu();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
    ASSERT_GE(WaitCommands(card, kProbes.size() + kSetUp.size() + 1).size(), kProbes.size() + kSetUp.size() + 1);
    p.ClickLine("RB3");  // an output before the pull stays one after it
    ASSERT_TRUE(WaitFor([&] { return CardState(card) == "F7 FF FF FF FF FF"; }, 10s)) << CardState(card);

    Pull(card);
    ASSERT_TRUE(p.WaitStatus(Status::NoLink, 10s)) << StatusName(p.ReadStatus());
    EXPECT_TRUE(WaitFor([&] { return !p.PortPanelsEnabled(); }, 5s));
    // Away for a while: nothing is there to probe.
    std::this_thread::sleep_for(1500ms);
    const std::size_t before = card.Commands().size();
    EXPECT_EQ(p.ReadStatus(), Status::NoLink);

    const std::int64_t back = MonotonicMs();
    Pull(card);
    std::vector<TraceEvent> cmds;
    ASSERT_TRUE(WaitFor([&] { return (cmds = card.Commands()).size() > before; }, 10s)) << "never probed";
    const std::int64_t probed = cmds[before].ms;
    RecordProperty("first_probe_after_return_ms", static_cast<int>(probed - back));
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 10s)) << StatusName(p.ReadStatus());
    RecordProperty("linked_after_return_ms", static_cast<int>(MonotonicMs() - back));
    EXPECT_EQ(p.ComField(), "3");
    EXPECT_TRUE(WaitFor([&] { return p.PortPanelsEnabled(); }, 5s));

    // The search's three probes, then the window's whole setup (the card
    // came back at its power-up state), then the poll cycle.
    cmds = WaitCommands(card, before + kProbes.size() + kSetUp.size() + 1);
    ASSERT_GE(cmds.size(), before + kProbes.size() + kSetUp.size() + 1);
    EXPECT_EQ(Shown(cmds, before, kProbes.size()), Shown(kProbes));
    std::vector<std::string> setUp;
    for (std::size_t i = before + kProbes.size(); i < before + kProbes.size() + kSetUp.size(); ++i)
        setUp.push_back(cmds[i].bytes);
    EXPECT_EQ(Shown(Sorted(setUp)), Shown(Sorted({Esc("SBF7"), Esc("SCFF"), Esc("SDFF"), Esc("WBFF"),
                                                   Esc("WCFF"), Esc("WDFF")})));
    EXPECT_TRUE(WaitFor([&] { return CardState(card) == "F7 FF FF FF FF FF"; }, 10s)) << CardState(card);
    EXPECT_EQ(ReadLine(p.Picture(), p.Where().lines.at("RB3")), LineLook::Other);
}

// An unattended bench: a search at start-up finds no card; only a device
// that appears afterwards is probed, never a port that was there already.
TEST_F(LiveProgramTest, ReconnectTriesANewDeviceAfterAFailedSearchButNoOldPort)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine's list of COM names does not change as devices come and go";
    VirtualCard& modem = AddCard(1, {"--fault", "silent"});
    LiveProgram& p = Start({"--connect", "--reconnect"});
    ASSERT_FALSE(WaitCommands(modem, 1).empty()) << "the search at start-up did not run";
    // The search goes on past COM1 and ends within a step.
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(Shown(modem.Commands()), Shown({Esc("RHB")}));
    EXPECT_EQ(p.ReadStatus(), Status::NoLink) << StatusName(p.ReadStatus());

    VirtualCard& card = AddCard(5);
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 15s)) << StatusName(p.ReadStatus());
    EXPECT_EQ(p.ComField(), "5");
    const std::vector<TraceEvent> cmds = WaitCommands(card, kProbes.size() + kSetUp.size() + 1);
    ASSERT_GE(cmds.size(), kProbes.size() + kSetUp.size());
    EXPECT_EQ(Shown(cmds, 0, kProbes.size()), Shown(kProbes));
    EXPECT_EQ(Shown(Sorted([&] {
                  std::vector<std::string> v;
                  for (std::size_t i = kProbes.size(); i < kProbes.size() + kSetUp.size(); ++i)
                      v.push_back(cmds[i].bytes);
                  return v;
              }())),
              Shown(Sorted(kSetUp)));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Shown(modem.Commands()), Shown({Esc("RHB")})) << "a port of the search was probed again";
}

// With the item off nothing is probed unasked; checked from the menu it
// follows the card; switched off again it stops waiting at once.
TEST_F(LiveProgramTest, ReconnectItemDecidesWhetherAnythingIsProbedUnasked)
{
    VirtualCard& card = AddCard(2);
    LiveProgram& p = Start();
    auto pulledAndBack = [&](std::size_t& before) {
        Pull(card);
        ASSERT_TRUE(p.WaitStatus(Status::NoLink, 10s)) << StatusName(p.ReadStatus());
        std::this_thread::sleep_for(1s);
        before = card.Commands().size();
        Pull(card);
    };
    p.ConnectByMenu();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());

    std::size_t before = 0;
    pulledAndBack(before);
    AddCard(6);
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(card.Commands().size(), before) << "probed with the item off";
    EXPECT_TRUE(cards_.back()->Commands().empty()) << "a new device probed with the item off";
    EXPECT_EQ(p.ReadStatus(), Status::NoLink);

    p.ConnectByMenu();
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
    p.ToggleReconnectByMenu();  // on
    pulledAndBack(before);
    ASSERT_TRUE(p.WaitStatus(Status::Linked, 15s)) << StatusName(p.ReadStatus());
    EXPECT_EQ(p.ComField(), "2");

    Pull(card);
    ASSERT_TRUE(p.WaitStatus(Status::NoLink, 10s)) << StatusName(p.ReadStatus());
    p.ToggleReconnectByMenu();  // off while waiting
    std::this_thread::sleep_for(500ms);
    before = card.Commands().size();
    Pull(card);
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(card.Commands().size(), before) << "probed after the item was switched off";
    EXPECT_EQ(p.ReadStatus(), Status::NoLink);
}

enum class When { Searching, Connected };
enum class How { CloseBox, MenuExit };

struct CloseCase {
    When when;
    How how;
    const char* name;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosingTest : public LiveProgramTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingTest, EndsTheProcessPromptly)
{
    const CloseCase& c = GetParam();
    if (c.when == When::Searching) {
        // Ports that open but never answer keep the search going for seconds.
        for (unsigned com = 1; com <= 4; ++com)
            AddCard(com, {"--fault", "silent"});
    } else {
        AddCard(1);
    }
    LiveProgram& p = Start();
    p.ConnectByMenu();
    if (c.when == When::Searching) {
        ASSERT_FALSE(WaitCommands(*cards_[1], 1).empty()) << "the search did not reach COM2";
    } else {
        ASSERT_TRUE(p.WaitStatus(Status::Linked, 30s)) << StatusName(p.ReadStatus());
        ASSERT_GE(WaitCommands(*cards_[0], 12).size(), 12u);
    }

    expectExit_ = true;
    const auto t0 = std::chrono::steady_clock::now();
    if (c.how == How::CloseBox)
        p.RequestClose();
    else
        p.ExitByMenu();
    ASSERT_TRUE(p.Process().WaitExit(5s)) << "still running 5 s after the close request";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(p.Process().ExitCode(), 0) << "ended by signal " << p.Process().TermSignal();
    RecordProperty("close_ms", static_cast<int>(took.count()));
}

INSTANTIATE_TEST_SUITE_P(Close, ClosingTest,
                         ::testing::Values(CloseCase{When::Searching, How::CloseBox, "SearchingCloseBox"},
                                           CloseCase{When::Searching, How::MenuExit, "SearchingMenuExit"},
                                           CloseCase{When::Connected, How::CloseBox, "ConnectedCloseBox"},
                                           CloseCase{When::Connected, How::MenuExit, "ConnectedMenuExit"}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
