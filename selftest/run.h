// One run of the self-test on the connected card: takes the receive tick
// from the poll cycle, feeds the sequence, and gives the card back with the
// window's port setup however the run ends.
#pragma once

#include <functional>
#include <string>

#include <wx/event.h>

#include "selftest/report.h"
#include "selftest/sequence.h"
#include "serial/card_exchange.h"

class wxTimerEvent;

namespace selftest {

class SelfTestRun : public wxEvtHandler, public CardExchange {
public:
    SelfTestRun() = default;
    ~SelfTestRun() override;

    // The card is connected and answering: a run may start.
    static bool CardReady();
    // Starts the run; false when no card is ready.
    bool Start();
    // The run ends at the next tick.
    void Cancel();
    bool Running() const { return running_; }

    // Called after each tick while the run goes on, and once when it ends.
    std::function<void()> onProgress;
    std::function<void()> onFinished;

    const Sequence& GetSequence() const { return sequence_; }
    // The card's link ended during the run (the port vanished).
    bool LinkLost() const { return linkLost_; }
    std::string Verdict() const;
    std::string ReportText() const;
    const ReportHeader& Header() const { return header_; }
    // Milliseconds from start to end.
    long DurationMs() const { return durationMs_; }

    std::string Exchange(const uint8_t* reply, int length) override;

private:
    void OnTick(wxTimerEvent& event);
    void Finish();

    Sequence sequence_;
    ReportHeader header_;
    wxEvtHandler* tickOwner_ = nullptr;
    bool running_ = false;
    bool linkLost_ = false;
    long startMs_ = 0;
    long durationMs_ = 0;
};

}  // namespace selftest
