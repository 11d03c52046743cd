// GUIFrame: builds the main window (menus, connection row, the picture of the
// card with its four connector panels) and routes its events to thirty
// virtual handlers. It holds no logic: every handler only lets the event go
// on; MorvikFrame gives them their behaviour.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Identifier of the menu item "Koniec".
constexpr int kMenuExitId = 1000;

class GUIFrame : public wxFrame {
public:
    GUIFrame(wxWindow* parent, wxWindowID id, const wxString& title,
             const wxPoint& pos, const wxSize& size, long style);
    ~GUIFrame() override;

    // Showing the window for the first time fits it to its content (see
    // FitToContent) with the sizes the toolkit gives once it is realised.
    bool Show(bool show = true) override;

protected:
    // Members in the order of their creation. None of them owns: windows
    // belong to their parents, menus to the menu bar.
    wxMenuBar* m_menubar;
    wxMenu* m_menuExit;
    wxMenuItem* m_menuItemExit;
    wxMenu* m_menuConnect;
    wxMenuItem* m_menuItemConnect;
    wxMenu* m_menuInfo;
    wxMenuItem* m_menuItemInfo;

    wxPanel* m_panelMain;
    wxStaticText* m_staticTextTitle;
    wxButton* m_buttonConnect;
    wxStaticText* m_staticTextCom;
    wxTextCtrl* m_textCtrlComPort;
    wxStaticText* m_staticTextBaud;
    wxTextCtrl* m_textCtrlStatus;
    wxRadioBox* m_radioBoxMode;
    wxStaticLine* m_staticLine;

    // CON3: port B.
    wxPanel* m_panelCon3;
    wxButton* m_buttonCon3Plus5V;
    wxStaticText* m_staticTextCon3Plus5V;
    wxStaticText* m_staticTextCon3Gnd;
    wxButton* m_buttonCon3Gnd;
    wxButton* m_buttonRB6;
    wxStaticText* m_staticTextRB6;
    wxStaticText* m_staticTextRB7;
    wxButton* m_buttonRB7;
    wxButton* m_buttonRB4;
    wxStaticText* m_staticTextRB4;
    wxStaticText* m_staticTextRB5;
    wxButton* m_buttonRB5;
    wxButton* m_buttonRB2;
    wxStaticText* m_staticTextRB2;
    wxStaticText* m_staticTextRB3;
    wxButton* m_buttonRB3;
    wxButton* m_buttonRB0;
    wxStaticText* m_staticTextRB0;
    wxStaticText* m_staticTextRB1;
    wxButton* m_buttonRB1;

    // CON4: port C.
    wxPanel* m_panelCon4;
    wxButton* m_buttonCon4Plus5V;
    wxStaticText* m_staticTextCon4Plus5V;
    wxStaticText* m_staticTextCon4Gnd;
    wxButton* m_buttonCon4Gnd;
    wxButton* m_buttonCon4Nc1;
    wxStaticText* m_staticTextCon4Nc1;
    wxStaticText* m_staticTextCon4Nc2;
    wxButton* m_buttonCon4Nc2;
    wxButton* m_buttonRC4;
    wxStaticText* m_staticTextRC4;
    wxStaticText* m_staticTextRC5;
    wxButton* m_buttonRC5;
    wxButton* m_buttonRC2;
    wxStaticText* m_staticTextRC2;
    wxStaticText* m_staticTextRC3;
    wxButton* m_buttonRC3;
    wxButton* m_buttonRC0;
    wxStaticText* m_staticTextRC0;
    wxStaticText* m_staticTextRC1;
    wxButton* m_buttonRC1;

    wxStaticText* m_staticTextCon3;
    wxStaticText* m_staticTextCon4;
    wxPanel* m_panelBoardLeft;
    wxPanel* m_panelBoardGap;
    wxPanel* m_panelBoard;
    wxStaticText* m_staticTextBoardName;
    wxStaticText* m_staticTextCon2;
    wxStaticText* m_staticTextCon5;
    wxCheckBox* m_checkBoxJP1;
    wxCheckBox* m_checkBoxJP2;

    // CON2: analogue inputs.
    wxPanel* m_panelCon2;
    wxTextCtrl* m_textCtrlAC1;
    wxStaticText* m_staticTextAC1;
    wxStaticText* m_staticTextAC0;
    wxTextCtrl* m_textCtrlAC0;
    wxTextCtrl* m_textCtrlAC3;
    wxStaticText* m_staticTextAC3;
    wxStaticText* m_staticTextAC2;
    wxTextCtrl* m_textCtrlAC2;
    wxTextCtrl* m_textCtrlAC5;
    wxStaticText* m_staticTextAC5;
    wxStaticText* m_staticTextAC4;
    wxTextCtrl* m_textCtrlAC4;
    wxTextCtrl* m_textCtrlAC7;
    wxStaticText* m_staticTextAC7;
    wxStaticText* m_staticTextAC6;
    wxTextCtrl* m_textCtrlAC6;
    wxTextCtrl* m_textCtrlCon2Gnd;
    wxStaticText* m_staticTextCon2Gnd;
    wxStaticText* m_staticTextCon2Plus5V;
    wxTextCtrl* m_textCtrlCon2Plus5V;

    // CON5: port D.
    wxPanel* m_panelCon5;
    wxButton* m_buttonRD1;
    wxStaticText* m_staticTextRD1;
    wxStaticText* m_staticTextRD0;
    wxButton* m_buttonRD0;
    wxButton* m_buttonRD3;
    wxStaticText* m_staticTextRD3;
    wxStaticText* m_staticTextRD2;
    wxButton* m_buttonRD2;
    wxButton* m_buttonRD5;
    wxStaticText* m_staticTextRD5;
    wxStaticText* m_staticTextRD4;
    wxButton* m_buttonRD4;
    wxButton* m_buttonRD7;
    wxStaticText* m_staticTextRD7;
    wxStaticText* m_staticTextRD6;
    wxButton* m_buttonRD6;
    wxButton* m_buttonCon5Gnd;
    wxStaticText* m_staticTextCon5Gnd;
    wxStaticText* m_staticTextCon5Plus5V;
    wxButton* m_buttonCon5Plus5V;

    wxStaticText* m_staticTextAdcMode;

    // The thirty handlers, in the order in which they are bound. Each only
    // lets the event go on.
    virtual void OnActivate(wxActivateEvent& event) { event.Skip(); }
    virtual void OnActivateApp(wxActivateEvent& event) { event.Skip(); }
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnMenuExit(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuConnect(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuInfo(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonConnect(wxCommandEvent& event) { event.Skip(); }
    virtual void OnModeSelected(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRB6(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRB7(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRB4(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRB5(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRB2(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRB3(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRB0(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRB1(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRC4(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRC5(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRC2(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRC3(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRC0(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRC1(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRD1(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRD0(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRD3(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRD2(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRD5(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRD4(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRD7(wxCommandEvent& event) { event.Skip(); }
    virtual void OnButtonRD6(wxCommandEvent& event) { event.Skip(); }

private:
    // Makes (connect true) or removes the thirty bindings, in their order,
    // from one list so that the removal always matches what was made.
    void Bindings(bool connect);
    // Widens the status field to its longest text and grows the window to
    // what its content needs (never below the size it was made with). True
    // when the window's size changed.
    bool FitToContent();
    // Sets what the toolkit cannot scale by itself when the window moves to
    // a monitor of another scale: the board's least width and the status
    // field's, measured anew in its rescaled font.
    void MeasureForScale();
    void OnDpiChanged(wxDPIChangedEvent& event);
};
