#include "headless/headless_app.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

#include "app/shared_state.h"
#include "control/host.h"
#include "headless/serve_host.h"
#include "measure/measurements.h"
#include "reconnect/auto_reconnect.h"
#include "reconnect/link_news.h"
#include "selftest/command.h"

namespace headless {

namespace {

void Say(const std::string& text)
{
    std::fprintf(stderr, "morvik: %s\n", text.c_str());
    std::fflush(stderr);
}

// The readings go to the measurements (history and recorder) as the
// window's do; with `--serve` a new link is also said on standard error,
// since no status field shows it.
class Readings : public measure::ReadingSink {
public:
    explicit Readings(bool announce) : measurements_(nullptr), announce_(announce) {}

    measure::Measurements& Measurements() { return measurements_; }

    void LinkStarted(measure::Clock::time_point at) override
    {
        if (announce_)
            Say("KARTA DOŁĄCZONA (COM" + std::to_string(g_probePort) + ")");
        measurements_.LinkStarted(at);
    }
    void PortRead(int port, uint8_t levels, uint8_t directions, measure::Clock::time_point at) override
    {
        measurements_.PortRead(port, levels, directions, at);
    }
    void AnalogueRead(int channel, char mode, const char* text, measure::Clock::time_point at) override
    {
        measurements_.AnalogueRead(channel, mode, text, at);
    }
    void CycleEnded(bool complete, measure::Clock::time_point at) override
    {
        measurements_.CycleEnded(complete, at);
    }

private:
    measure::Measurements measurements_;
    bool announce_;
};

class HeadlessApp : public wxAppConsole, public measure::SinkCarrier {
public:
    explicit HeadlessApp(const StartOptions& start) : start_(start) {}

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    measure::ReadingSink* CarriedSink() override { return readings_.get(); }

private:
    void OnLinkNews(wxCommandEvent& event);

    StartOptions start_;
    std::unique_ptr<Readings> readings_;
    std::unique_ptr<ServeHost> host_;
    std::unique_ptr<reconnect::AutoReconnect> reconnect_;
    std::unique_ptr<control::Host> control_;
    std::unique_ptr<selftest::SelfTestCommand> selfTest_;
};

bool HeadlessApp::OnInit()
{
    // No wxAppConsole::OnInit: the command line has been read already.
    readings_ = std::make_unique<Readings>(!start_.selfTest);
    host_ = std::make_unique<ServeHost>();
    ServeHost* host = host_.get();
    // A signal is acted on in the event loop, not in the handler: the link
    // ends as the window's close ends it.
    for (int signal : {SIGINT, SIGTERM})
        SetSignalHandler(signal, [](int) {
            if (auto* app = dynamic_cast<HeadlessApp*>(wxAppConsole::GetInstance()))
                app->host_->EndProgram();
        });

    if (start_.selfTest) {
        selfTest_ = std::make_unique<selftest::SelfTestCommand>(
            start_.report, selftest::BatchCardOf(start_.serial, start_.reportDir, start_.limits));
        selftest::SelfTestCommand* command = selfTest_.get();
        CallAfter([host, command] { command->Begin(host); });
        return true;
    }

    Bind(EVT_LINK_NEWS, &HeadlessApp::OnLinkNews, this);
    if (!start_.record.empty())
        readings_->Measurements().StartRecording(
            start_.record, start_.spreadsheet ? measure::Dialect::Spreadsheet : measure::Dialect::Plain);
    reconnect_ = std::make_unique<reconnect::AutoReconnect>(this, start_.reconnect);
    // The control endpoint for other programs, fed as the window's is: the
    // readings through the measurements, the link's news on this object;
    // opened once the loop runs, closed in OnExit before the host.
    control_ = std::make_unique<control::Host>(this, &readings_->Measurements());
    CallAfter([c = control_.get()] { c->Start(); });
    if (start_.connect)
        CallAfter([host] { host->StartConnection(); });
    else
        Say("działa bez okna; kartę wyszukuje opcja --connect");
    return true;
}

void HeadlessApp::OnLinkNews(wxCommandEvent& event)
{
    event.Skip();
    switch (static_cast<LinkNews>(event.GetInt())) {
    case LinkNews::SearchStarted: break;
    case LinkNews::SearchFailed:
        Say(reconnect_ && reconnect_->On() ? "nie znaleziono karty; program czeka na nowe urządzenie"
                                           : "nie znaleziono karty");
        break;
    case LinkNews::PortLost:
        Say("brak połączenia: port COM" + std::to_string(event.GetExtraLong()) + " zawiódł lub zniknął" +
            (reconnect_ && reconnect_->On() ? "; program czeka, aż karta wróci" : ""));
        break;
    }
}

int HeadlessApp::OnRun()
{
    const int status = wxAppConsole::OnRun();
    return selfTest_ ? selfTest_->ExitCode() : status;
}

int HeadlessApp::OnExit()
{
    // The watchers and timers end while the event loop's machinery is still
    // there; the link has ended already (EndProgram).
    reconnect_.reset();
    control_.reset();
    selfTest_.reset();
    if (host_)
        host_->EndProgram();
    host_.reset();
    // The last rows are written and the file closed.
    readings_.reset();
    return wxAppConsole::OnExit();
}

}  // namespace

bool NoDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return false;
    }
    return true;
}

int Run(int argc, char** argv, const StartOptions& start)
{
#ifdef __linux__
    // The console event loop waits for its next timer in whole milliseconds,
    // rounded down: it woke up to 1 ms before each tick was due and then
    // asked the kernel without pause until it was (twice the window's CPU
    // while polling). With 1 ms of timer slack the kernel ends such a wait
    // at the end of that millisecond instead; input still wakes it at once,
    // and the ticks keep their 50 ms grid, at most 1 ms late each. Threads
    // started later (the link's transfer thread) inherit it; their waits
    // end on input.
    prctl(PR_SET_TIMERSLACK, 1000000UL, 0UL, 0UL, 0UL);
#endif
    // The application object is made here rather than by the toolkit's
    // start, which would make the window's.
    wxApp::SetInstance(new HeadlessApp(start));
    return wxEntry(argc, argv);
}

}  // namespace headless
