#include "selftest/command.h"

#include <chrono>
#include <cstdio>

#include <wx/evtloop.h>

#include "app/link_host.h"
#include "app/shared_state.h"
#include "app/standard_streams.h"
#include "batch/record.h"
#include "measure/recorder.h"
#include "selftest/run.h"

namespace selftest {

namespace {
constexpr int kWatchMs = 100;
// How long the closing waits for the setup writes at most.
constexpr int kSetUpWatches = 30;
}

BatchCard BatchCardOf(const std::string& serial, const std::string& folder, const std::string& limitsFile)
{
    BatchCard card{serial, folder, {}};
    std::string why;
    if (!limitsFile.empty())
        batch::LoadLimits(limitsFile, &card.limits, &why);
    return card;
}

SelfTestCommand::SelfTestCommand(std::string reportFile, BatchCard batch)
    : reportFile_(std::move(reportFile)), batch_(std::move(batch))
{
    watch_.SetOwner(this);
    Bind(wxEVT_TIMER, &SelfTestCommand::OnWatch, this);
}

SelfTestCommand::~SelfTestCommand()
{
    watch_.Stop();
}

void SelfTestCommand::Begin(LinkHost* host)
{
    host_ = host;
    host_->StartConnection();
    watch_.Start(kWatchMs);
}

void SelfTestCommand::OnWatch(wxTimerEvent&)
{
    // The search step lets waiting input through before it starts the link;
    // what the timers show in the middle of it is no answer yet.
    const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr && loop->IsYielding())
        return;
    if (ended_) {
        CloseWhenSetUp();
        return;
    }
    if (run_ && run_->Running())
        return;
    if (SelfTestRun::CardReady()) {
        // The six writes of the new connection go out first.
        if (!g_pendingWrites.empty())
            return;
        run_ = std::make_unique<SelfTestRun>();
        run_->onFinished = [this] { OnRunFinished(); };
        if (run_->Start()) {
            exitCode_ = kExitFault;  // until the run says otherwise
            startWallMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        }
        else
            run_.reset();
        return;
    }
    const bool searching = g_timerSearch != nullptr && g_timerSearch->IsRunning();
    const bool linked = g_timerRx != nullptr && g_timerRx->IsRunning();
    if (!searching && !linked) {
        WriteStandard(stderr, "morvik: nie znaleziono karty\n");
        End(kExitNoCard);
    }
}

void SelfTestCommand::OnRunFinished()
{
    std::string report = run_->ReportText();
    int code = run_->GetSequence().Result() == Outcome::Passed ? kExitSound : kExitFault;
    if (!batch_.serial.empty()) {
        batch::CardTest test;
        test.serial = batch_.serial;
        test.startWallMs = startWallMs_;
        test.durationMs = run_->DurationMs();
        test.comPort = run_->Header().comPort;
        test.version = run_->Header().version;
        std::string path, error;
        // No verdict without its record.
        if (!batch::KeepRecord(batch_.folder, test, run_->GetSequence(), batch_.limits, &path, &error)) {
            WriteStandard(stderr, "morvik: " + error + "\nmorvik: wynik karty " + batch_.serial +
                                      " nie został zapisany, więc go nie podaję\n");
            End(kExitFault);
            return;
        }
        report = batch::ReportText(test, run_->GetSequence(), batch_.limits);
        code = batch::Judge(run_->GetSequence(), batch_.limits).sound ? kExitSound : kExitFault;
    }
    WriteStandard(stdout, report);
    if (!reportFile_.empty()) {
        std::FILE* f = measure::OpenToWrite(reportFile_);
        if (f == nullptr || std::fputs(report.c_str(), f) < 0) {
            WriteStandard(stderr, "morvik: nie można zapisać raportu: " + reportFile_ + "\n");
            code = kExitFault;
        }
        if (f != nullptr)
            std::fclose(f);
    }
    End(code);
}

void SelfTestCommand::End(int code)
{
    ended_ = true;
    exitCode_ = code;
}

void SelfTestCommand::CloseWhenSetUp()
{
    // The card gets the window's setup back before the window closes: the
    // writes leave the queue one per tick, the last is sent a tick later.
    const bool linked = g_timerRx != nullptr && g_timerRx->IsRunning();
    if (linked && (!g_pendingWrites.empty() || ++quietWatches_ < 2) && ++waitedWatches_ < kSetUpWatches)
        return;
    watch_.Stop();
    // The window closes as it would by its menu: the link ends cleanly.
    if (host_ != nullptr)
        host_->EndProgram();
    host_ = nullptr;
}

}  // namespace selftest
