// The recorder on real files: a failure of the last flush while the main
// window closes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/toplevel.h>

#include "measure/measurements.h"
#include "tests/support/gui_harness.h"

namespace {

using measure::Clock;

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
