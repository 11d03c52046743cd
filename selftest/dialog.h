// The self-test in the window: the fixture to put on, Start / Anuluj with a
// progress bar, then the verdict of every line and "Zapisz raport…".
#pragma once

#include <memory>

#include <wx/dialog.h>

class wxButton;
class wxGauge;
class wxListCtrl;
class wxStaticText;

namespace selftest {

class SelfTestRun;

class SelfTestDialog : public wxDialog {
public:
    explicit SelfTestDialog(wxWindow* parent);
    ~SelfTestDialog() override;

private:
    void OnStart(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnProgress();
    void OnFinished();
    void ShowButtons();

    std::unique_ptr<SelfTestRun> run_;
    bool closeWhenDone_ = false;
    wxStaticText* verdict_ = nullptr;
    wxGauge* gauge_ = nullptr;
    wxListCtrl* table_ = nullptr;
    wxButton* start_ = nullptr;
    wxButton* cancel_ = nullptr;
    wxButton* save_ = nullptr;
    wxButton* close_ = nullptr;
};

}  // namespace selftest
