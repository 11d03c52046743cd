// Test views of the main window. ProbeFrame is the real MorvikFrame with its
// controls made public (open it with guitest::OpenMainWindow<ProbeFrame>());
// RecordingFrame is a bare GUIFrame whose handlers only note that they ran,
// to check which event reaches which handler.
#pragma once

#include <string>
#include <vector>

#include "app/morvik_frame.h"
#include "ui/gui_frame.h"

#define MORVIK_GUI_MEMBERS(X)                                                          \
    X(m_menubar) X(m_menuExit) X(m_menuItemExit) X(m_menuConnect) X(m_menuItemConnect) \
    X(m_menuInfo) X(m_menuItemInfo) X(m_panelMain) X(m_staticTextTitle)                \
    X(m_buttonConnect) X(m_staticTextCom) X(m_textCtrlComPort) X(m_staticTextBaud)     \
    X(m_textCtrlStatus) X(m_radioBoxMode) X(m_staticLine) X(m_panelCon3)               \
    X(m_buttonCon3Plus5V) X(m_buttonCon3Gnd) X(m_buttonRB6) X(m_buttonRB7)             \
    X(m_buttonRB4) X(m_buttonRB5) X(m_buttonRB2) X(m_buttonRB3) X(m_buttonRB0)         \
    X(m_buttonRB1) X(m_panelCon4) X(m_buttonCon4Plus5V) X(m_buttonCon4Gnd)             \
    X(m_buttonCon4Nc1) X(m_buttonCon4Nc2) X(m_buttonRC4) X(m_buttonRC5) X(m_buttonRC2) \
    X(m_buttonRC3) X(m_buttonRC0) X(m_buttonRC1) X(m_staticTextCon3)                   \
    X(m_staticTextCon4) X(m_panelBoardLeft) X(m_panelBoardGap) X(m_panelBoard)         \
    X(m_staticTextBoardName) X(m_staticTextCon2) X(m_staticTextCon5) X(m_checkBoxJP1)  \
    X(m_checkBoxJP2) X(m_panelCon2) X(m_textCtrlAC0) X(m_textCtrlAC1) X(m_textCtrlAC2) \
    X(m_textCtrlAC3) X(m_textCtrlAC4) X(m_textCtrlAC5) X(m_textCtrlAC6)                \
    X(m_textCtrlAC7) X(m_textCtrlCon2Gnd) X(m_textCtrlCon2Plus5V) X(m_panelCon5)       \
    X(m_buttonRD1) X(m_buttonRD0) X(m_buttonRD3) X(m_buttonRD2) X(m_buttonRD5)         \
    X(m_buttonRD4) X(m_buttonRD7) X(m_buttonRD6) X(m_buttonCon5Gnd)                    \
    X(m_buttonCon5Plus5V) X(m_staticTextAdcMode)

#define MORVIK_EXPOSE(member) using GUIFrame::member;

class ProbeFrame : public MorvikFrame {
public:
    explicit ProbeFrame(wxFrame* parent) : MorvikFrame(parent) {}
    MORVIK_GUI_MEMBERS(MORVIK_EXPOSE)
};

#define MORVIK_HANDLERS(X)                                                               \
    X(OnActivate, wxActivateEvent) X(OnActivateApp, wxActivateEvent)                     \
    X(OnClose, wxCloseEvent) X(OnMenuExit, wxCommandEvent)                               \
    X(OnMenuConnect, wxCommandEvent) X(OnMenuInfo, wxCommandEvent)                       \
    X(OnButtonConnect, wxCommandEvent) X(OnModeSelected, wxCommandEvent)                 \
    X(OnButtonRB6, wxCommandEvent) X(OnButtonRB7, wxCommandEvent)                        \
    X(OnButtonRB4, wxCommandEvent) X(OnButtonRB5, wxCommandEvent)                        \
    X(OnButtonRB2, wxCommandEvent) X(OnButtonRB3, wxCommandEvent)                        \
    X(OnButtonRB0, wxCommandEvent) X(OnButtonRB1, wxCommandEvent)                        \
    X(OnButtonRC4, wxCommandEvent) X(OnButtonRC5, wxCommandEvent)                        \
    X(OnButtonRC2, wxCommandEvent) X(OnButtonRC3, wxCommandEvent)                        \
    X(OnButtonRC0, wxCommandEvent) X(OnButtonRC1, wxCommandEvent)                        \
    X(OnButtonRD1, wxCommandEvent) X(OnButtonRD0, wxCommandEvent)                        \
    X(OnButtonRD3, wxCommandEvent) X(OnButtonRD2, wxCommandEvent)                        \
    X(OnButtonRD5, wxCommandEvent) X(OnButtonRD4, wxCommandEvent)                        \
    X(OnButtonRD7, wxCommandEvent) X(OnButtonRD6, wxCommandEvent)

#define MORVIK_RECORD(name, type) \
    void name(type&) override { calls.push_back(#name); }

class RecordingFrame : public GUIFrame {
public:
    RecordingFrame()
        : GUIFrame(nullptr, wxID_ANY, wxT("Morvik"), wxDefaultPosition, wxSize(820, 640),
                   wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL)
    {
    }
    MORVIK_GUI_MEMBERS(MORVIK_EXPOSE)

    std::vector<std::string> calls;

protected:
    MORVIK_HANDLERS(MORVIK_RECORD)
};
