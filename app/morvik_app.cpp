// The application object: creates and shows the main window.
#include <wx/app.h>
#include <wx/event.h>

#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/morvik_frame.h"
#include "control/host.h"
#include "selftest/command.h"
#include "measure/measurements.h"
#include "reconnect/auto_reconnect.h"
#include "ui/icon.h"

#ifdef __WXMSW__
#include "app/console_msw.h"
#else
#include "headless/headless_app.h"
#endif

class MorvikApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

private:
    // The exit status of an answer given on the command line in place of the
    // window; -1 while the window is to start.
    int answered_ = -1;
    // Only for `--self-test`: it drives the window and decides the exit code.
    std::unique_ptr<selftest::SelfTestCommand> selfTest_;
    // Lives as long as the toolkit; the window it serves may go first.
    std::unique_ptr<reconnect::AutoReconnect> reconnect_;
    // The endpoint through which other programs drive the card.
    std::unique_ptr<control::Host> control_;
};

#ifdef __WXMSW__
wxIMPLEMENT_APP(MorvikApp);
#else
wxIMPLEMENT_APP_NO_MAIN(MorvikApp);

// The options answer before the toolkit starts: they need no display, and
// the toolkit does not take them for its own. `--serve`, and `--self-test`
// where no display is named, run without a window and never start the
// toolkit's display.
int main(int argc, char** argv)
{
    StartOptions start;
    const int status = RunCommandLine(argc, argv, stdout, stderr, &start);
    if (status >= 0)
        return status;
    if (start.serve || (start.selfTest && headless::NoDisplay()))
        return headless::Run(argc, argv, start);
    return wxEntry(argc, argv);
}
#endif

bool MorvikApp::OnInit()
{
    // Idle and update-UI events go only to windows that ask for them, and
    // none does: otherwise every event (each receive tick among them) is
    // followed by a pass that offers both to each of the window's controls.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i].ToStdString(wxConvUTF8));
    std::vector<const char*> pointers;
    for (const std::string& a : args)
        pointers.push_back(a.c_str());
    StartOptions start;
    // The answer ends the program with its status: OnInit goes on without a
    // window, and OnRun gives the status back (a false OnInit would exit -1).
#ifdef __WXMSW__
    // A program of the Windows subsystem has no console: an option given
    // from one answers there and the window does not open.
    if (argc > 1)
        answered_ = AnswerOnConsole(argc, pointers.data(), &start);
#else
    // main() has answered every option but those of the window.
    answered_ = RunCommandLine(argc, pointers.data(), stdout, stderr, &start);
#endif
    if (answered_ >= 0)
        return true;
    // The window becomes the top window by being the first.
    auto* frame = new MorvikFrame(nullptr);
#ifdef __WXMSW__
    frame->SetIcon(wxIcon(wxT("aaaa"), wxBITMAP_TYPE_ICO_RESOURCE));
#endif
    // Every size of the icon, so that a scaled display's title bar, taskbar
    // and task switcher find theirs.
    frame->SetIcons(MorvikIcons());
    frame->Show(true);
    // Without a window manager (a bare X server, a kiosk) the window is never
    // activated; the wiring of its first activation then runs as soon as the
    // event loop has started, so that it still opens in the disconnected
    // state. An activation that comes first does it as usual.
    frame->CallAfter([frame] { frame->WireOnce(); });
    if (!start.record.empty())
        measure::Of(frame)->StartRecording(start.record, start.spreadsheet ? measure::Dialect::Spreadsheet
                                                                           : measure::Dialect::Plain);
    reconnect_ = std::make_unique<reconnect::AutoReconnect>(frame, start.reconnect);
    control_ = std::make_unique<control::Host>(frame);
    // The endpoint is watched by the running event loop.
    frame->CallAfter([host = control_.get()] { host->Start(); });
    if (start.connect)
        frame->CallAfter([frame] { frame->StartConnection(); });

    if (start.selfTest) {
        selfTest_ = std::make_unique<selftest::SelfTestCommand>(
            start.report, selftest::BatchCardOf(start.serial, start.reportDir, start.limits));
        selftest::SelfTestCommand* command = selfTest_.get();
        frame->CallAfter([frame, command] {
            frame->WireOnce();
            command->Begin(frame);
        });
    }
    return true;
}

int MorvikApp::OnRun()
{
    if (answered_ >= 0)
        return answered_;
    const int status = wxApp::OnRun();
    return selfTest_ ? selfTest_->ExitCode() : status;
}

int MorvikApp::OnExit()
{
    // Their watchers and timers end while the toolkit still runs.
    reconnect_.reset();
    control_.reset();
    selfTest_.reset();
    return wxApp::OnExit();
}
