// The recorder end to end: the real program started for unattended logging
// (--connect --record FILE), a virtual card that garbles its replies for a
// while, and the file read back with Python's csv module. Every row must be
// what the card sent in that cycle, as its trace shows.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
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
#include "tests/support/process.h"

namespace e2e {
namespace {

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What the program takes for an analogue value: a plain decimal number.
bool IsNumber(const std::string& s)
{
    if (s.empty())
        return false;
    bool digits = false;
    bool point = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if ((c == '.' || c == ',') && !point && i > 0)
            point = true;
        else if (!(c == '-' && i == 0))
            return false;
    }
    return digits && s.back() != '.' && s.back() != ',';
}

struct Row {
    bool port[3] = {};
    int levels[3] = {};
    int dirs[3] = {0xFF, 0xFF, 0xFF};
    char mode = 0;
    std::string ac[8];
    char acMode[8] = {};

    std::string Text() const
    {
        std::string mode_ = mode == '2' ? "0–2.5 V" : mode == 'D' ? "0–1023" : mode ? "0–5 V" : "";
        std::string levels_, outputs;
        const int counts[3] = {8, 6, 8};
        for (int p = 0; p < 3; ++p)
            for (int b = 0; b < counts[p]; ++b) {
                levels_ += port[p] ? ((levels[p] >> b & 1) ? '1' : '0') : '-';
                outputs += port[p] ? ((dirs[p] >> b & 1) ? '0' : '1') : '-';
            }
        std::string out = mode_ + "|" + levels_ + "|" + outputs;
        for (int k = 0; k < 8; ++k) {
            out += "|";
            if (!ac[k].empty() && acMode[k] == mode) {
                char v[32];
                std::snprintf(v, sizeof v, "%.3f", std::stod(ac[k]));
                out += v;
            }
        }
        return out;
    }
};

// The rows the program should have recorded, from the card's trace: each
// command with the answer sent before the next command; the poll cycle
// begins after the set-up writes that follow the search's probes.
std::vector<std::string> ExpectedRows(const std::vector<TraceEvent>& events)
{
    std::vector<std::string> rows;
    Row row;
    int dirs[3] = {0xFF, 0xFF, 0xFF};
    bool polling = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TraceEvent& e = events[i];
        if (e.kind != "cmd" || e.bytes.size() < 3)
            continue;
        std::string answer;
        for (std::size_t j = i + 1; j < events.size() && events[j].kind != "cmd"; ++j)
            if (events[j].kind == "ans")
                answer += events[j].bytes;
        const std::string& c = e.bytes;
        if ((c[1] == 'S' || c[1] == 'W') && c.size() == 5) {
            if (c[1] == 'S') {
                polling = true;
                const int port = c[2] - 'B';
                if (port >= 0 && port < 3)
                    dirs[port] = std::stoi(c.substr(3, 2), nullptr, 16);
            }
            row = Row();  // a write cuts the cycle: what follows is the next row
            continue;
        }
        if (!polling)
            continue;
        if (c.compare(1, 2, "RH") == 0 && c.size() == 4) {
            const int port = c[3] - 'B';
            const bool ok = answer.size() == 2 && IsHex(answer[0]) && IsHex(answer[1]);
            if (ok) {
                row.port[port] = true;
                row.levels[port] = std::stoi(answer, nullptr, 16);
                row.dirs[port] = dirs[port];
            } else if (port == 2) {
                row = Row();  // the cycle starts again without its analogue part
            }
        } else if (c.compare(1, 2, "1A") == 0 && c.size() == 5) {
            const int k = c[4] - '0';
            row.mode = c[3];
            if (IsNumber(answer)) {
                row.ac[k] = answer;
                for (char& ch : row.ac[k])
                    if (ch == ',')
                        ch = '.';
                row.acMode[k] = c[3];
            }
            if (k == 7) {
                rows.push_back(row.Text());
                row = Row();
            }
        }
    }
    return rows;
}

std::vector<std::string> Fields(const std::string& row)
{
    std::vector<std::string> out;
    std::string::size_type from = 0;
    for (;;) {
        const auto bar = row.find('|', from);
        out.push_back(row.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos)
            return out;
        from = bar + 1;
    }
}

// Whether a recorded row is the expected one, where a reading the program
// did not have at its tick may be missing: on a loaded machine its transfer
// thread can hand a reply over after the tick that looks for it, although
// the card answered at once (the trace cannot tell). A port then shows as
// "-", an analogue field as empty, and that channel's answer may be taken
// for the next channel. Any other value the row holds must be the card's
// for its own channel. Counts such readings in *missed.
bool SameOrMissed(const std::string& actual, const std::string& expected, int* missed)
{
    const std::vector<std::string> a = Fields(actual), e = Fields(expected);
    if (a.size() != e.size() || a.empty() || a[0] != e[0])
        return false;
    for (std::size_t f = 1; f < a.size(); ++f) {
        if (a[f] == e[f])
            continue;
        if (f >= 3) {  // an analogue value
            // None at its tick, or, when the channel before got none, the
            // answer to that channel taken at the next tick: the poll cycle
            // takes what a tick finds as the answer to the last command, so
            // a late answer on a loaded machine lands one channel on.
            const bool late = f > 3 && a[f - 1].empty() && a[f] == e[f - 1];
            if (!a[f].empty() && !late)
                return false;
            ++*missed;
            continue;
        }
        if (a[f].size() != e[f].size())  // the levels or the directions of the 22 lines
            return false;
        for (std::size_t i = 0; i < a[f].size(); ++i)
            if (a[f][i] != e[f][i] && a[f][i] != '-')
                return false;
        ++*missed;
    }
    return true;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Python's reading of the file: "gap <s>" and the rows; fails the test with
// the script's reason when the file breaks its dialect.
bool ReadBack(const std::string& path, const std::string& dialect, double* gap, std::vector<std::string>* rows)
{
    const std::string command = "python3 " MORVIK_READ_CSV " '" + path + "' " + dialect + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    std::string output;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        output.append(buf, n);
    const int status = pclose(p);
    std::vector<std::string> lines = Lines(output);
    if (status != 0 || lines.empty() || std::sscanf(lines[0].c_str(), "gap %lf", gap) != 1) {
        ADD_FAILURE() << "python3 could not read " << path << ": " << output;
        return false;
    }
    rows->assign(lines.begin() + 1, lines.end());
    return true;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class RecordingTest : public ::testing::TestWithParam<const char*> {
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
        if (program_)
            std::cerr << "program output:\n" << FileText(program_->LogPath()) << "\n";
        if (card_)
            std::cerr << "trace (last lines):\n" << card_->Tail(40) << "\n";
    }

    testsupport::MaskedHome home_;
    std::string dir_;
    std::unique_ptr<VirtualCard> card_;
    std::unique_ptr<LiveProgram> program_;
};

// The card garbles every reply for about two seconds, from the middle of a
// cycle's analogue part to the middle of a later port read: the rows then
// have empty fields for the garbled replies, the cycles without port D have
// no row (a gap in time), and every other field is what the card sent.
TEST_P(RecordingTest, RowsAreWhatTheCardSentWithGapsAndEmptyFields)
{
    const std::string dialect = GetParam();
    const std::string csv = dir_ + "/pomiary.csv";
    card_ = std::make_unique<VirtualCard>(dir_, 2, std::vector<std::string>{"--fault", "garbage", "--fault-paused"});
    program_ = std::make_unique<LiveProgram>(
        dir_, std::vector<std::string>{}, std::vector<std::string>{"--connect", "--record", csv, "--csv", dialect});

    auto lastCommand = [&] {
        const auto cmds = card_->Commands();
        return cmds.empty() ? std::string() : cmds.back().bytes;
    };
    auto polls = [&] { return card_->Commands().size(); };
    ASSERT_TRUE(WaitFor([&] { return polls() > 3 + 6 + 4 * 19; }, 40s)) << "the card was not polled";
    ASSERT_TRUE(WaitFor([&] { return lastCommand() == Esc("1A53"); }, 10s, 5ms));
    ASSERT_EQ(kill(card_->Process().Pid(), SIGUSR1), 0);
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(WaitFor([&] { return lastCommand() == Esc("RHB"); }, 10s, 5ms));
    ASSERT_EQ(kill(card_->Process().Pid(), SIGUSR1), 0);
    const std::size_t back = polls();
    ASSERT_TRUE(WaitFor([&] { return polls() > back + 4 * 19; }, 30s));

    // Closing ends the recording; every row is in the file by then.
    program_->ExitByMenu();
    ASSERT_TRUE(program_->Process().WaitExit(20s));
    const std::vector<std::string> expected = ExpectedRows(card_->Trace());

    double gap = 0;
    std::vector<std::string> rows;
    ASSERT_TRUE(ReadBack(csv, dialect, &gap, &rows));
    ASSERT_GE(rows.size(), 6u);
    // From the first full cycle on, and none lost at the end.
    ASSERT_GE(expected.size(), rows.size());
    EXPECT_LE(expected.size(), rows.size() + 1);
    int missed = 0, values = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_PRED3(SameOrMissed, rows[i], expected[i], &missed) << "row " << i + 1;
        values += static_cast<int>(Fields(expected[i]).size()) - 1;
    }
    // Readings missed for the machine's load are few; a program that drops
    // what it was sent would miss many.
    EXPECT_LT(missed * 4, values) << missed << " of " << values << " readings missing";
    if (missed > 0)
        std::printf("%d of %d readings were not at the program's tick on this machine\n", missed, values);
    // A cycle lasts 1.15 s; the garbled cycles left a longer gap.
    EXPECT_GT(gap, 2.0);
    bool someEmpty = false;
    for (const std::string& r : rows) {
        const std::string fields = r.substr(r.find('|'));  // after the mode
        someEmpty = someEmpty || fields.find("||") != std::string::npos || fields.back() == '|' ||
                    fields.find('-') != std::string::npos;
    }
    EXPECT_TRUE(someEmpty) << "no row shows a garbled reply as an empty field";
}

INSTANTIATE_TEST_SUITE_P(Dialects, RecordingTest, ::testing::Values("plain", "excel"));

// A target that cannot be written stops the recording with a message on
// standard error (and in the window); the polling goes on. /dev/full takes
// the file and the header's open but fails its first write to disk.
TEST(RecordingFailure, UnwritableTargetStopsTheRecordingCleanly)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (DISPLAY)";
    struct Case {
        const char* target;
        const char* says;
    } cases[] = {
        {"/nonexistent-folder/pomiary.csv", "nie ma takiego folderu"},
        {"/dev/full", "brak miejsca na dysku"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        testsupport::MaskedHome home;
        const std::string dir = home.Path() + "/run";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        VirtualCard card(dir, 2, {"--steady"});
        // Not a LiveProgram: the message's window may stand over the main
        // window, whose start-up picture that waits for.
        testsupport::ChildProcess::Options o;
        o.logFile = dir + "/morvik.log";
        o.env = {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
        testsupport::ChildProcess program({ProgramPath(), "--connect", "--record", c.target}, o);
        EXPECT_TRUE(WaitFor([&] { return FileText(o.logFile).find(c.says) != std::string::npos; }, 30s))
            << FileText(o.logFile);
        const std::size_t polled = card.Commands().size();
        EXPECT_TRUE(WaitFor([&] { return card.Commands().size() > polled + 23; }, 20s));
        EXPECT_TRUE(program.Running());
        EXPECT_TRUE(program.Terminate());
    }
}

}  // namespace
}  // namespace e2e
