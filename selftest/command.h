// `morvik --self-test [--report FILE]`: finds the card as "POŁĄCZENIE"
// does, runs the self-test, prints the report and ends the program with
// 0 (sound), 1 (a fault, or the test could not finish) or 3 (no card).
// With --serial and --report-dir, one card of a batch, recorded first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "batch/limits.h"

#include <wx/event.h>
#include <wx/timer.h>

class LinkHost;

namespace selftest {

class SelfTestRun;

constexpr int kExitSound = 0;
constexpr int kExitFault = 1;
constexpr int kExitNoCard = 3;

// With a serial number the test is one card of a batch: its records go
// into the folder before the verdict is printed.
struct BatchCard {
    std::string serial;
    std::string folder;
    batch::Limits limits;
};
// The batch card of the command line's options (the limits file read; its
// errors were refused with the options already).
BatchCard BatchCardOf(const std::string& serial, const std::string& folder, const std::string& limitsFile);

class SelfTestCommand : public wxEvtHandler {
public:
    explicit SelfTestCommand(std::string reportFile, BatchCard batch = {});
    ~SelfTestCommand() override;

    // Starts the search in the window (or the host without one); the rest
    // follows from its timers.
    void Begin(LinkHost* host);
    int ExitCode() const { return exitCode_; }

private:
    void OnWatch(wxTimerEvent& event);
    void OnRunFinished();
    void End(int code);
    void CloseWhenSetUp();

    std::string reportFile_;
    BatchCard batch_;
    int64_t startWallMs_ = 0;
    LinkHost* host_ = nullptr;
    wxTimer watch_;
    std::unique_ptr<SelfTestRun> run_;
    int exitCode_ = kExitNoCard;
    bool ended_ = false;
    int quietWatches_ = 0;
    int waitedWatches_ = 0;
};

}  // namespace selftest
