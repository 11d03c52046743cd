// MorvikFrame: the main window with the program's behaviour. It keeps no data
// of its own: everything its handlers keep lives in the shared state.
#pragma once

#include "app/link_host.h"
#include "ui/gui_frame.h"

class wxTimerEvent;

class MorvikFrame : public GUIFrame, public LinkHost {
public:
    explicit MorvikFrame(wxFrame* parent);
    ~MorvikFrame() override;

    // Creates the search, spare and receive timers, owned by this window.
    void CreateTimers();
    // The first-activation wiring; false when it had already been done.
    bool WireOnce();

    void OnSearchTimer(wxTimerEvent& event);
    void OnAuxTimer(wxTimerEvent& event);
    void OnRxTimer(wxTimerEvent& event);
    // Drops any link, resets the display and arms the first search step
    // (what "POŁĄCZENIE" does).
    void StartConnection() override;
    // Closes the window as its menu "Koniec" does.
    void EndProgram() override;

protected:
    void OnActivate(wxActivateEvent& event) override;
    void OnActivateApp(wxActivateEvent& event) override;
    void OnClose(wxCloseEvent& event) override;
    void OnMenuExit(wxCommandEvent& event) override;
    void OnMenuConnect(wxCommandEvent& event) override;
    void OnMenuInfo(wxCommandEvent& event) override;
    void OnButtonConnect(wxCommandEvent& event) override;
    void OnModeSelected(wxCommandEvent& event) override;
    void OnButtonRB6(wxCommandEvent& event) override;
    void OnButtonRB7(wxCommandEvent& event) override;
    void OnButtonRB4(wxCommandEvent& event) override;
    void OnButtonRB5(wxCommandEvent& event) override;
    void OnButtonRB2(wxCommandEvent& event) override;
    void OnButtonRB3(wxCommandEvent& event) override;
    void OnButtonRB0(wxCommandEvent& event) override;
    void OnButtonRB1(wxCommandEvent& event) override;
    void OnButtonRC4(wxCommandEvent& event) override;
    void OnButtonRC5(wxCommandEvent& event) override;
    void OnButtonRC2(wxCommandEvent& event) override;
    void OnButtonRC3(wxCommandEvent& event) override;
    void OnButtonRC0(wxCommandEvent& event) override;
    void OnButtonRC1(wxCommandEvent& event) override;
    void OnButtonRD1(wxCommandEvent& event) override;
    void OnButtonRD0(wxCommandEvent& event) override;
    void OnButtonRD3(wxCommandEvent& event) override;
    void OnButtonRD2(wxCommandEvent& event) override;
    void OnButtonRD5(wxCommandEvent& event) override;
    void OnButtonRD4(wxCommandEvent& event) override;
    void OnButtonRD7(wxCommandEvent& event) override;
    void OnButtonRD6(wxCommandEvent& event) override;

private:
    void ToggleLineOf(wxButton* button, int port, int bit, wxCommandEvent& event);
};
