// The recorder: one CSV row per full poll cycle, written to the file and
// pushed to the disk within a second of the cycle's end. Rows are only queued
// at the cycle's end; the writing happens on a timer of its own.
#pragma once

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
    // failed: called once, with the user's message, when writing fails and
    // the recording has stopped.
    explicit Recorder(std::function<void(const std::string&)> failed);
    ~Recorder() override;

    // Opens (replaces) path and writes the header. False with the reason in
    // error when the file cannot be written.
    bool Start(const std::string& path, Dialect dialect, std::string* error);
    // Writes what is queued and closes the file.
    void Stop();
    bool Running() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }

    // A cycle that ended at `at`; it is recorded only if it began after the
    // recording did (the first row is a whole cycle).
    void AddRow(const CycleRow& row, Clock::time_point began, Clock::time_point at);

    // Writes the queued rows now; false (and the recording stopped) on error.
    bool Flush();

private:
    struct Pending {
        CycleRow row;
        Clock::time_point at;
    };
    void OnTimer(wxTimerEvent&);
    void Fail(int error);

    std::function<void(const std::string&)> failed_;
    std::FILE* file_ = nullptr;
    std::string path_;
    Dialect dialect_ = Dialect::Plain;
    Clock::time_point startedSteady_{};
    int64_t startedWallMs_ = 0;
    std::vector<Pending> pending_;
    wxTimer timer_;
};

// The user's words for a write error.
std::string WriteErrorText(int error);

// Opens (replaces) the file of a UTF-8 path for writing in binary mode; on
// Windows by its wide name, so that any letter of it reaches the disk.
std::FILE* OpenToWrite(const std::string& path);

}  // namespace measure
