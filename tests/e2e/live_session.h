// The live program and its virtual cards, driven from outside: the real
// `morvik` binary on the test's X display, `morvik-virtual-card` processes on
// pseudo-terminals published under a masked home folder, user input through
// xdotool, and the window read back from pictures and the PRIMARY selection.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/card_trace.h"
#include "tests/e2e/picture.h"
#include "tests/e2e/x_client.h"
#include "tests/e2e/x_input.h"
#include "tests/support/process.h"

namespace e2e {

using namespace std::chrono_literals;

// The whole file, empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Polls cond every step until it holds or timeout has passed; returns its
// last value.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
             std::chrono::milliseconds step = 50ms);

// What a command-line program did: its exit code (-1: still running when
// the time was up), standard output and standard error.
struct Ran {
    int code = -1;
    std::string out;
    std::string err;
};
// Runs argv to its end, for at most timeout, its standard error through the
// file errPath.
Ran RunToEnd(const std::vector<std::string>& argv, const std::string& errPath,
             std::chrono::milliseconds timeout);

// Paths of the binaries under test: those of the build, or those named by
// MORVIK_E2E_PROGRAM (such as the Windows build, or the one unpacked from the
// Debian package) and MORVIK_E2E_CARD.
const char* ProgramPath();
// Makes ProgramPath name another binary of the program (the benchmark
// measures one build against another).
void UseProgram(const std::string& path);
const char* CardPath();

// The Windows program under Wine: MORVIK_E2E_WINE names the Wine loader that
// runs ProgramPath(), and MORVIK_E2E_DOSDEVICES the prepared prefix's
// dosdevices folder, in which each card is also linked as its COM number.
bool UnderWine();

class VirtualCard {
public:
    // Starts a card as COM<com> with extra options (e.g. {"--fault",
    // "silent"}); its trace goes to dir. Waits until it is published; throws
    // std::runtime_error if it is not within a generous bound.
    VirtualCard(const std::string& dir, unsigned com, const std::vector<std::string>& options = {});
    ~VirtualCard();
    VirtualCard(const VirtualCard&) = delete;
    VirtualCard& operator=(const VirtualCard&) = delete;

    unsigned Com() const { return com_; }
    const std::string& TracePath() const { return trace_; }
    std::vector<TraceEvent> Trace() const { return ReadTrace(trace_); }
    std::vector<TraceEvent> Commands() const { return e2e::Commands(ReadTrace(trace_)); }
    testsupport::ChildProcess& Process() { return *process_; }
    // The last lines of the trace, for a failure message.
    std::string Tail(std::size_t lines = 30) const;

private:
    unsigned com_;
    std::string trace_;
    std::string dosLink_;  // the prefix's COM link under Wine
    std::unique_ptr<testsupport::ChildProcess> process_;
};

class LiveProgram {
public:
    // Starts the program (its output goes to dir) and waits until its window
    // is on screen and shows the start-up state, from which the places of
    // the controls are taken. Throws std::runtime_error on failure.
    // env: entries for its environment after the test's own defaults (see
    // testsupport::ChildProcess::Options::env); args: its command line.
    explicit LiveProgram(const std::string& dir, const std::vector<std::string>& env = {},
                         const std::vector<std::string>& args = {});

    pid_t Pid() const { return process_->Pid(); }
    testsupport::ChildProcess& Process() { return *process_; }
    WindowId Window() const { return window_; }
    const Layout& Where() const { return layout_; }
    const std::string& LogPath() const { return log_; }
    // Milliseconds from the start of the process to its window on screen.
    std::int64_t ShownAfterMs() const { return shownAfterMs_; }

    Image Picture();
    Status ReadStatus();
    bool WaitStatus(Status s, std::chrono::milliseconds timeout);
    // The text of the COM field, read by selecting it with a triple click.
    std::string ComField();
    // True when the pin names of CON3 are drawn in full black, as they are
    // while the port panels are enabled (greyed while disabled).
    bool PortPanelsEnabled();

    // The connect command, through the menu "Połącz" (keyboard: F10, Right,
    // Down, Return) or the button "POŁĄCZENIE" (mouse). Both return the time
    // (MonotonicMs) by which the X server had the command's last event.
    std::int64_t ConnectByMenu();
    std::int64_t ConnectByButton();
    // The menu command with its last key made directly through the XTEST
    // extension, for timing it to the millisecond.
    std::int64_t ConnectByMenuTimed();
    // The check item "Łącz ponownie samoczynnie" of the menu "Połącz".
    void ToggleReconnectByMenu();
    // "Koniec" of the menu "Zakończ".
    void ExitByMenu();
    // "Wykres…" of the menu "Pomiary": the chart window.
    void OpenChartByMenu();
    // In the open chart window, "Przedział czasu" set to its index-th span
    // (0 = 10 s … 3 = 30 min) from the keyboard.
    void ChooseChartSpan(int index);
    // The chart window's close box; returns once the window is gone.
    void CloseChart();
    // The window manager's close box.
    void RequestClose();
    // The operating mode "Test Portów" (0 = "Konfiguracja Portów").
    void SelectMode(int index);
    // A click on the jumper check box JP1 (index 0) or JP2 (1). Returns the
    // time (MonotonicMs) by which the X server had the click.
    std::int64_t ClickJumper(int index);
    // A click on a line button ("RB3"); the pointer then rests on the board
    // so that no button stays highlighted. Returns the time (MonotonicMs) by
    // which the X server had the click.
    std::int64_t ClickLine(const std::string& name);
    // The same click made directly through the XTEST extension, for timing
    // it to the millisecond; -1 when that is not available.
    std::int64_t ClickLineTimed(const std::string& name);
    void RestPointer();

    // Share of one core the program used over the given wall time.
    double CpuShare(std::chrono::milliseconds over);
    // Saves a picture of the window next to the test (for failures).
    void SavePicture(const std::string& path);

private:
    void OpenMenu(int index);
    void ChooseFirstItem();
    std::vector<Rect> Popups();

    std::string log_;
    std::unique_ptr<testsupport::ChildProcess> process_;
    XClient x_;
    XInput input_;
    WindowId window_ = 0;
    std::int64_t shownAfterMs_ = -1;
    Rect area_;
    Layout layout_;
};

}  // namespace e2e
