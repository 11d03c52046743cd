// The recorder: one CSV row per full poll cycle, written to the file and
// pushed to the disk within a second of the cycle's end. Rows are only queued
// at the cycle's end; the writing happens on a timer of its own. The file
// holds whole rows only: a failed write is cut back to its last whole row.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

#include "measure/csv_row.h"

namespace measure {

class Recorder : public wxEvtHandler {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // failed: called once, with the user's message, when writing fails and
    // the recording has stopped. wallClock: the time of day, read for each
    // row as its cycle ends.
    explicit Recorder(std::function<void(const std::string&)> failed,
                      WallClock wallClock = std::chrono::system_clock::now);
    ~Recorder() override;

    // Opens (replaces) path and writes the header. False with the reason in
    // error when the file cannot be written.
    bool Start(const std::string& path, Dialect dialect, std::string* error);
    // Writes what is queued and closes the file.
    void Stop();
    bool Running() const { return file_ != nullptr; }
    // Replaces the failure handler (a window that goes away takes its own).
    void OnFailed(std::function<void(const std::string&)> failed) { failed_ = std::move(failed); }
    const std::string& Path() const { return path_; }

    // A cycle that ended at `at` (now); it is recorded only if it began
    // after the recording did (the first row is a whole cycle).
    void AddRow(const CycleRow& row, Clock::time_point began, Clock::time_point at);

    // Writes the queued rows now; false (and the recording stopped) on error.
    bool Flush();

private:
    struct Pending {
        CycleRow row;
        Clock::time_point at;
        int64_t wallMs;
    };
    void OnTimer(wxTimerEvent&);
    void Fail(int error, uint64_t keep);

    std::function<void(const std::string&)> failed_;
    WallClock wallClock_;
    std::FILE* file_ = nullptr;
    std::string path_;
    Dialect dialect_ = Dialect::Plain;
    Clock::time_point startedSteady_{};
    uint64_t whole_ = 0;  // bytes of the file up to the end of its last row
    std::vector<Pending> pending_;
    wxTimer timer_;
};

// The user's words for a write error.
std::string WriteErrorText(int error);

// Opens (replaces) the file of a UTF-8 path for writing in binary mode; on
// Windows by its wide name, so that any letter of it reaches the disk.
std::FILE* OpenToWrite(const std::string& path);

}  // namespace measure
