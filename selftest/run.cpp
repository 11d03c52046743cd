#include "selftest/run.h"

#include <chrono>

#include <wx/stopwatch.h>
#include <wx/timer.h>

#include "app/shared_state.h"
#include "card/procedury_ogolne.h"
#include "serial/obsluga_uart.h"

#ifndef MORVIK_VERSION
#define MORVIK_VERSION "unknown"
#endif

namespace selftest {

SelfTestRun::~SelfTestRun()
{
    // Never leave the receive timer pointing at a handler that is gone. The
    // window may be gone already (closed during the run): nothing else.
    if (running_)
        g_timerRx->SetOwner(tickOwner_, kRxTimerId);
}

bool SelfTestRun::CardReady()
{
    return g_timerRx != nullptr && g_timerRx->IsRunning() && g_linkActive && !g_cardSilent;
}

bool SelfTestRun::Start()
{
    if (running_ || !CardReady())
        return false;
    header_.when = NowText();
    header_.comPort = g_probePort;
    header_.version = MORVIK_VERSION;
    sequence_ = Sequence();
    linkLost_ = false;
    // The receive tick comes here while the run lasts; the poll cycle's
    // state stays as it was and starts afresh at the end.
    tickOwner_ = g_timerRx->GetOwner();
    Bind(wxEVT_TIMER, &SelfTestRun::OnTick, this, kRxTimerId);
    g_timerRx->SetOwner(this, kRxTimerId);
    running_ = true;
    startMs_ = wxGetLocalTimeMillis().ToLong();
    return true;
}

void SelfTestRun::Cancel()
{
    sequence_.Cancel();
}

std::string SelfTestRun::Exchange(const uint8_t* reply, int length)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return sequence_.Next(reply, length, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SelfTestRun::OnTick(wxTimerEvent&)
{
    if (!running_)
        return;
    ObslugaUART().ReceiveTick(this);
    // A port that failed ends the link and stops the tick.
    if (!g_timerRx->IsRunning())
        linkLost_ = true;
    if (linkLost_ || sequence_.Finished())
        Finish();
    else if (onProgress)
        onProgress();
}

void SelfTestRun::Finish()
{
    running_ = false;
    durationMs_ = wxGetLocalTimeMillis().ToLong() - startMs_;
    g_timerRx->SetOwner(tickOwner_, kRxTimerId);
    Unbind(wxEVT_TIMER, &SelfTestRun::OnTick, this, kRxTimerId);
    if (!linkLost_) {
        // The card gets the window's setup as on a new connection, and the
        // poll cycle goes on from port B.
        ProceduryOgolne proc;
        proc.QueueSetUpWrites();
        g_replyState = SendReadB;
        g_ticksWithoutReply = 0;
        proc.RefreshLines();
    }
    if (onFinished)
        onFinished();
}

std::string SelfTestRun::Verdict() const
{
    return OverallVerdict(sequence_);
}

std::string SelfTestRun::ReportText() const
{
    return Report(sequence_, header_);
}

}  // namespace selftest
