// `morvik --self-test [--report FILE]`: finds the card as "POŁĄCZENIE"
// does, runs the self-test, prints the report and ends the program with
// 0 (sound), 1 (a fault, or the test could not finish) or 3 (no card).
#pragma once

#include <memory>
#include <string>

#include <wx/event.h>
#include <wx/timer.h>

class LinkHost;

namespace selftest {

class SelfTestRun;

constexpr int kExitSound = 0;
constexpr int kExitFault = 1;
constexpr int kExitNoCard = 3;

class SelfTestCommand : public wxEvtHandler {
public:
    explicit SelfTestCommand(std::string reportFile);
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
    LinkHost* host_ = nullptr;
    wxTimer watch_;
    std::unique_ptr<SelfTestRun> run_;
    int exitCode_ = kExitNoCard;
    bool ended_ = false;
    int quietWatches_ = 0;
    int waitedWatches_ = 0;
};

}  // namespace selftest
