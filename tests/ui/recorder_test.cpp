// The recorder on real files: what a failed write leaves in the file, the
// time of each row, and a failure of the last flush while the main window
// closes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/toplevel.h>

#include "measure/measurements.h"
#include "measure/recorder.h"
#include "tests/support/gui_harness.h"

namespace {

using measure::Clock;
using namespace std::chrono_literals;

std::string Home()
{
    return std::getenv("HOME");
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// The data rows of a plain recording, without their line ends; a text that
// does not end with a line end adds its tail as the last row.
std::vector<std::string> DataRows(const std::string& text)
{
    std::vector<std::string> rows;
    std::size_t at = text.find("\r\n");  // after the header
    while (at != std::string::npos && at + 2 < text.size()) {
        const std::size_t end = text.find("\r\n", at + 2);
        rows.push_back(text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2));
        at = end;
    }
    return rows;
}

measure::CycleRow SomeRow()
{
    measure::CycleRow row;
    row.portValid[0] = true;
    row.levels[0] = 0x5A;
    row.directions[0] = 0xF0;
    row.mode = '5';
    row.analogueValid[3] = true;
    row.analogueModes[3] = '5';
    std::snprintf(row.analogue[3], sizeof row.analogue[3], "4.97");
    return row;
}

// A file may grow only so far (as a full disk would have it); the signal the
// limit raises is ignored, as the write's error says enough.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        oldSignal_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldSignal_);
    }
    bool Ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
    bool ok_ = false;
};

// The disk fills in the middle of a row: the recording stops with its
// message, and the file ends with the last row that was written whole.
TEST(Recorder, AFailedWriteLeavesOnlyWholeRows)
{
    const std::string path = Home() + "/pelny.csv";
    std::string failure;
    measure::Recorder recorder([&](const std::string& message) { failure = message; });
    std::string why;
    ASSERT_TRUE(recorder.Start(path, measure::Dialect::Plain, &why)) << why;
    const Clock::time_point began = Clock::now();
    recorder.AddRow(SomeRow(), began, began + 1s);
    recorder.AddRow(SomeRow(), began + 1s, began + 2s);
    ASSERT_TRUE(recorder.Flush());
    const std::string before = FileText(path);
    ASSERT_EQ(DataRows(before).size(), 2u);
    const std::size_t rowBytes = DataRows(before)[0].size() + 2;

    {
        // Room for one more row and half of the next.
        FileSizeLimit limit(before.size() + rowBytes + rowBytes / 2);
        ASSERT_TRUE(limit.Ok());
        for (int s = 2; s < 5; ++s)
            recorder.AddRow(SomeRow(), began + s * 1s, began + (s + 1) * 1s);
        EXPECT_FALSE(recorder.Flush());
    }
    EXPECT_FALSE(recorder.Running());
    EXPECT_NE(failure.find("przerwany"), std::string::npos) << failure;

    const std::string after = FileText(path);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.substr(after.size() - 2), "\r\n") << "the file ends inside a row";
    const std::vector<std::string> rows = DataRows(after);
    EXPECT_EQ(rows.size(), 3u);
    for (const std::string& r : rows)
        EXPECT_EQ(Fields(r).size(), 55u) << r;
}

// The time column follows the system clock wherever it is set (by hand, by
// NTP, or on waking from a suspend that the steady clock did not count); the
// seconds column keeps counting steadily.
TEST(Recorder, EachRowTakesTheWallClockAtItsCycleEnd)
{
    using std::chrono::system_clock;
    system_clock::time_point wall = system_clock::time_point(std::chrono::hours(24 * 20000));
    measure::Recorder recorder([](const std::string&) {}, [&] { return wall; });
    const std::string path = Home() + "/czas.csv";
    std::string why;
    ASSERT_TRUE(recorder.Start(path, measure::Dialect::Plain, &why)) << why;
    const Clock::time_point began = Clock::now();

    const std::chrono::milliseconds steps[] = {1s, 3600s, -7200s + 5ms, 2h};
    std::vector<std::string> times;
    for (int s = 0; s < 4; ++s) {
        wall += steps[s];
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
        times.push_back(measure::IsoTime(ms, measure::LocalUtcOffsetMin(ms)));
        recorder.AddRow(SomeRow(), began + s * 1s, began + (s + 1) * 1s);
    }
    recorder.Stop();

    const std::vector<std::string> rows = DataRows(FileText(path));
    ASSERT_EQ(rows.size(), 4u);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(rows[s]);
        const std::vector<std::string> f = Fields(rows[s]);
        ASSERT_EQ(f.size(), 55u);
        EXPECT_EQ(f[0], times[s]);
        // From the recording's start to the cycle's end on the steady clock.
        EXPECT_NEAR(std::stod(f[1]), s + 1.0, 0.5);
    }
}

// The recording's target fails just as the window closes (a pulled stick, a
// full disk, a pipe's reader gone): the last flush fails while the window is
// being destroyed. Nothing may reach for the window or its menu then; the
// failure is said on standard error.
TEST(RecorderAtClose, LastFlushFailingWhileTheWindowGoesIsSaidOnStandardError)
{
    signal(SIGPIPE, SIG_IGN);  // as in the program: a pipe's end is an error
    const std::string fifo = Home() + "/odbiorca";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    MorvikFrame* frame = guitest::OpenMainWindow();
    measure::Measurements* m = measure::Of(frame);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->StartRecording(fifo, measure::Dialect::Plain));
    // One cycle ended and waits for the recorder's timer, which does not
    // come before the window is gone.
    m->LinkStarted(Clock::now());
    m->CycleEnded(true, Clock::now());
    close(reader);

    const std::string errPath = Home() + "/stderr.txt";
    std::fflush(stderr);
    const int savedErr = dup(2);
    const int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errFile, 0);
    dup2(errFile, 2);
    close(errFile);
    frame->Destroy();
    guitest::Pump();
    std::fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);

    EXPECT_NE(FileText(errPath).find("przerwany"), std::string::npos) << FileText(errPath);
    // No message window was made for a window on its way out.
    EXPECT_TRUE(wxTopLevelWindows.empty());
}

}  // namespace
