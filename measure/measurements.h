// The measurements of one main window: the history of the readings, the
// cycle being gathered for the recorder, the recorder and the chart window.
// The window carries it as its client object (see SinkOf) and deletes it with
// itself.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/clntdata.h>

#include "measure/csv_row.h"
#include "measure/history.h"
#include "measure/reading_sink.h"
#include "measure/recorder.h"

class wxFrame;
class wxWindow;

namespace measure {

class ChartWindow;

class Measurements : public wxClientData, public ReadingSink {
public:
    // owner: the main window, or null for a program without one (its
    // messages then go to standard error only, and it has no chart).
    explicit Measurements(wxFrame* owner);
    ~Measurements() override;

    void LinkStarted(Clock::time_point at) override;
    void PortRead(int port, uint8_t levels, uint8_t directions, Clock::time_point at) override;
    void AnalogueRead(int channel, char mode, const char* text, Clock::time_point at) override;
    void CycleEnded(bool complete, Clock::time_point at) override;

    const History& Readings() const { return history_; }
    // Another sink told of every reading after these measurements (the
    // control endpoint); null for none.
    void Forward(ReadingSink* next) { next_ = next; }

    // Starts recording into path; on failure says why on standard error and
    // in the window, and returns false.
    bool StartRecording(const std::string& path, Dialect dialect);
    void StopRecording();
    bool Recording() const { return recorder_.Running(); }
    // Told whenever a recording starts or stops (also by a write error).
    void OnRecordingChanged(std::function<void()> changed) { recordingChanged_ = std::move(changed); }

    // Opens the chart window, or raises it.
    ChartWindow* ShowChart();
    ChartWindow* Chart() const { return chart_; }
    void ChartGone() { chart_ = nullptr; }

private:
    void Tell(const std::string& message);

    wxFrame* owner_;
    History history_;
    CycleRow row_;
    Clock::time_point rowBegan_{};
    Recorder recorder_;
    std::function<void()> recordingChanged_;
    ChartWindow* chart_ = nullptr;
    ReadingSink* next_ = nullptr;
};

// Creates the measurements of the main window frame and its menu "Pomiary",
// placed before the menu "Info". Returns the menu, for further items.
wxMenu* Install(wxFrame* frame);
// The measurements of the main window frame, or null.
Measurements* Of(wxWindow* frame);

}  // namespace measure
