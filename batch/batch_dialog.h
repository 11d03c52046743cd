// "Test serii kart…": the operator types or scans a card's number, Enter
// starts the test on the connected card, and the verdict fills the dialog,
// large, in words and colour, once the card's record is on the disk. The
// field is ready for the next number at once; the batch so far is counted
// below.
#pragma once

#include <memory>
#include <string>

#include <wx/dialog.h>

#include "batch/limits.h"
#include "batch/tally.h"

class wxDirPickerCtrl;
class wxFilePickerCtrl;
class wxStaticText;
class wxTextCtrl;
class wxPanel;

namespace selftest {
class SelfTestRun;
}

namespace batch {

class BatchDialog : public wxDialog {
public:
    explicit BatchDialog(wxWindow* parent);
    ~BatchDialog() override;

    // For the tests: the field, and what the dialog shows.
    wxTextCtrl* NumberField() const { return number_; }
    wxDirPickerCtrl* FolderPicker() const { return folder_; }
    wxFilePickerCtrl* LimitsPicker() const { return limitsFile_; }
    std::string VerdictText() const;
    std::string DetailText() const;
    std::string TallyText() const;
    bool Running() const;

private:
    void OnEnter(wxCommandEvent& event);
    void OnFinished();
    void OnClose(wxCloseEvent& event);
    void ShowVerdict(const wxString& word, const wxString& detail, const wxColour& back);
    void ShowTally();
    bool TestedToday(const std::string& serial) const;

    std::unique_ptr<selftest::SelfTestRun> run_;
    std::string serial_;
    bool retest_ = false;
    long long startWallMs_ = 0;
    Tally tally_;
    bool closeWhenDone_ = false;
    wxTextCtrl* number_ = nullptr;
    wxDirPickerCtrl* folder_ = nullptr;
    wxFilePickerCtrl* limitsFile_ = nullptr;
    wxPanel* verdictPanel_ = nullptr;
    wxStaticText* verdict_ = nullptr;
    wxStaticText* detail_ = nullptr;
    wxStaticText* tally_text_ = nullptr;
};

}  // namespace batch
