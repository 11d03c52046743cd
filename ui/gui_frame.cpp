#include "ui/gui_frame.h"

#include <algorithm>

#include <wx/font.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "ui/font_underline.h"
#include "ui/utf8_text.h"

namespace {

int NormalPointSize()
{
    return wxNORMAL_FONT->GetPointSize();
}

wxFont MakeFont(int points, wxFontStyle style, wxFontWeight weight,
                bool underline = false, const wxString& face = wxEmptyString)
{
    return wxFont(points, wxFONTFAMILY_DEFAULT, style, weight, underline, face);
}

// Fonts of the pin controls: line and unconnected pins bold, power pins not.
wxFont PinFont(bool bold)
{
    return MakeFont(10, wxFONTSTYLE_NORMAL, bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
}

// Sizes at 96 DPI: the pins, the status field's least width, the board's.
const wxSize kPinSize(50, -1);
constexpr int kStatusMinWidth = 120;
const wxSize kBoardMinSize(550, -1);

wxStaticText* PinLabel(wxPanel* panel, const char* name)
{
    auto* label = new wxStaticText(panel, wxID_ANY, U8(name), wxDefaultPosition,
                                   wxDefaultSize, 0);
    label->Wrap(-1);
    return label;
}

wxButton* LineButton(wxPanel* panel)
{
    auto* button = new wxButton(panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                panel->FromDIP(kPinSize), 0);
    button->SetFont(PinFont(true));
    return button;
}

// A pin of the supply: a button that can never be pressed. The "+5V" one
// becomes the frame's default button, as on the card's drawing.
wxButton* PowerButton(wxPanel* panel, const char* label)
{
    auto* button = new wxButton(panel, wxID_ANY, U8(label), wxDefaultPosition,
                                panel->FromDIP(kPinSize), 0);
    if (wxString(U8(label)) == wxT("+5V"))
        button->SetDefault();
    button->SetFont(PinFont(false));
    button->Enable(false);
    return button;
}

wxButton* UnconnectedButton(wxPanel* panel)
{
    auto* button = new wxButton(panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                panel->FromDIP(kPinSize), 0);
    button->SetFont(PinFont(true));
    button->Enable(false);
    return button;
}

wxTextCtrl* AdcField(wxPanel* panel)
{
    auto* field = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                 panel->FromDIP(kPinSize), wxBORDER_DOUBLE | wxTE_READONLY);
    field->SetFont(PinFont(true));
    return field;
}

wxTextCtrl* PowerField(wxPanel* panel, const char* value)
{
    auto* field = new wxTextCtrl(panel, wxID_ANY, U8(value), wxDefaultPosition,
                                 panel->FromDIP(kPinSize), wxBORDER_DOUBLE);
    field->SetFont(PinFont(false));
    field->Enable(false);
    return field;
}

// One pin column: the two pin names stand between the two pins.
void AddPinColumn(wxGridSizer* grid, wxWindow* top, wxWindow* topLabel,
                  wxWindow* bottomLabel, wxWindow* bottom)
{
    const int border = top->FromDIP(5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, 0, wxALL, border);
    column->Add(topLabel, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    column->Add(bottomLabel, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    column->Add(bottom, 0, wxALL, border);
    grid->Add(column, 1, wxEXPAND, border);
}

wxPanel* ConnectorPanel(wxWindow* parent)
{
    return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxTAB_TRAVERSAL);
}

void FinishConnectorPanel(wxPanel* panel, wxGridSizer* grid)
{
    panel->SetSizer(grid);
    panel->Layout();
    grid->Fit(panel);
}

wxStaticText* ConnectorCaption(wxWindow* parent, const char* text)
{
    auto* caption = new wxStaticText(parent, wxID_ANY, U8(text), wxDefaultPosition,
                                     wxDefaultSize, 0);
    caption->Wrap(-1);
    caption->SetFont(MakeFont(NormalPointSize(), wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL));
    return caption;
}

// The status field is wide enough for the longest text it shows, in its own
// font and with the toolkit's borders, and never narrower than 120 pixels
// at 96 DPI.
int StatusFieldWidth(wxTextCtrl* field)
{
    int text = 0;
    for (const char* shown : {"KARTA DOŁĄCZONA", "brak połączenia"})
        text = std::max(text, field->GetTextExtent(U8(shown)).x);
    // A little room for the caret the toolkit keeps after the last letter.
    const wxSize needed = field->GetSizeFromTextSize(text + 2);
    return std::max(field->FromDIP(kStatusMinWidth), needed.x);
}

wxFlexGridSizer* FlexGrid(int rows, int cols)
{
    auto* sizer = new wxFlexGridSizer(rows, cols, 0, 0);
    sizer->SetFlexibleDirection(wxBOTH);
    sizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    return sizer;
}

}  // namespace

GUIFrame::GUIFrame(wxWindow* parent, wxWindowID id, const wxString& title,
                   const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, wxT("frame"))
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    // Every size below is meant at 96 DPI; FromDIP gives it at the scale of
    // the display (wxGTK scales by itself and leaves it as it is).
    const int border = FromDIP(5);

    m_menubar = new wxMenuBar(0);
    m_menuExit = new wxMenu();
    m_menuItemExit = new wxMenuItem(m_menuExit, kMenuExitId, U8("Koniec"),
                                    wxEmptyString, wxITEM_NORMAL);
    m_menuExit->Append(m_menuItemExit);
    m_menubar->Append(m_menuExit, U8("Zakończ"));
    m_menuConnect = new wxMenu();
    m_menuItemConnect = new wxMenuItem(m_menuConnect, wxID_ANY, U8("Połącz"),
                                       wxEmptyString, wxITEM_NORMAL);
    m_menuConnect->Append(m_menuItemConnect);
    m_menubar->Append(m_menuConnect, U8("Połącz"));
    m_menuInfo = new wxMenu();
    m_menuItemInfo = new wxMenuItem(m_menuInfo, wxID_ANY, U8("Info"),
                                    wxEmptyString, wxITEM_NORMAL);
    m_menuInfo->Append(m_menuItemInfo);
    m_menubar->Append(m_menuInfo, U8("Info"));
    SetMenuBar(m_menubar);

    auto* bSizerFrame = new wxBoxSizer(wxVERTICAL);

    m_panelMain = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL);
    m_panelMain->SetFont(MakeFont(NormalPointSize(), wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));

    auto* bSizerMain = new wxBoxSizer(wxVERTICAL);

    m_staticTextTitle = new wxStaticText(m_panelMain, wxID_ANY,
                                         U8("Morvik Uniwersalna karta portów"),
                                         wxDefaultPosition, wxDefaultSize, 0);
    m_staticTextTitle->Wrap(-1);
    m_staticTextTitle->SetFont(MakeFont(20, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                                        wxT("Times New Roman")));
    m_staticTextTitle->SetForegroundColour(wxColour(128, 0, 128));
    bSizerMain->Add(m_staticTextTitle, 0,
                    wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, border);

    auto* fgSizerBody = FlexGrid(5, 0);

    // The connection row.
    auto* bSizerTop = new wxBoxSizer(wxVERTICAL);
    auto* bSizerConnection = new wxBoxSizer(wxHORIZONTAL);

    m_buttonConnect = new wxButton(m_panelMain, wxID_ANY, U8("POŁĄCZENIE"),
                                   wxDefaultPosition, wxDefaultSize, 0);
    m_buttonConnect->SetFont(MakeFont(NormalPointSize(), wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    // Right alignment means nothing in a horizontal box sizer; wx rejects it.
    bSizerConnection->Add(m_buttonConnect, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    bSizerConnection->Add(FromDIP(30), 0, 0, wxEXPAND, border);

    m_staticTextCom = new wxStaticText(m_panelMain, wxID_ANY, U8("COM"),
                                       wxDefaultPosition, wxDefaultSize, 0);
    m_staticTextCom->Wrap(-1);
    bSizerConnection->Add(m_staticTextCom, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);

    m_textCtrlComPort = new wxTextCtrl(m_panelMain, wxID_ANY, wxEmptyString,
                                       wxDefaultPosition, FromDIP(wxSize(40, -1)), 0);
    bSizerConnection->Add(m_textCtrlComPort, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);

    m_staticTextBaud = new wxStaticText(m_panelMain, wxID_ANY, U8("57600b/s"),
                                        wxDefaultPosition, wxDefaultSize, 0);
    m_staticTextBaud->Wrap(-1);
    bSizerConnection->Add(m_staticTextBaud, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);

    m_textCtrlStatus = new wxTextCtrl(m_panelMain, wxID_ANY, wxEmptyString,
                                      wxDefaultPosition, FromDIP(wxSize(kStatusMinWidth, -1)), wxTE_READONLY);
    m_textCtrlStatus->SetFont(MakeFont(NormalPointSize(), wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    m_textCtrlStatus->SetForegroundColour(wxColour(255, 0, 0));
    bSizerConnection->Add(m_textCtrlStatus, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);

    bSizerConnection->Add(0, FromDIP(40), 1, 0, border);

    const wxString modeChoices[] = {U8("Konfiguracja Portów"), U8("Test Portów")};
    m_radioBoxMode = new wxRadioBox(m_panelMain, wxID_ANY, U8("Tryb pracy"),
                                    wxDefaultPosition, wxDefaultSize,
                                    WXSIZEOF(modeChoices), modeChoices, 1,
                                    wxRA_SPECIFY_COLS);
    m_radioBoxMode->SetSelection(0);
    bSizerConnection->Add(m_radioBoxMode, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);

    bSizerConnection->Add(0, FromDIP(100), 1, wxEXPAND, border);

    // wxEXPAND already fills the width; wx rejects a centring beside it.
    bSizerTop->Add(bSizerConnection, 1, wxEXPAND, border);
    fgSizerBody->Add(bSizerTop, 1, wxEXPAND, border);

    m_staticLine = new wxStaticLine(m_panelMain, wxID_ANY, wxDefaultPosition,
                                    wxDefaultSize, wxLI_HORIZONTAL);
    fgSizerBody->Add(m_staticLine, 0, wxEXPAND | wxALL | wxALIGN_CENTER_HORIZONTAL, border);

    // Upper edge of the card: CON3 (port B) and CON4 (port C).
    auto* bSizerUpperConnectors = new wxBoxSizer(wxVERTICAL);
    auto* fgSizerUpperConnectors = FlexGrid(2, 4);
    fgSizerUpperConnectors->Add(FromDIP(100), 0, 1, wxEXPAND, border);

    m_panelCon3 = ConnectorPanel(m_panelMain);
    {
        wxPanel* p = m_panelCon3;
        auto* gSizerCon3 = new wxGridSizer(0, 5, 0, 0);
        m_buttonCon3Plus5V = PowerButton(p, "+5V");
        m_staticTextCon3Plus5V = PinLabel(p, "5V");
        m_staticTextCon3Gnd = PinLabel(p, "GND");
        m_buttonCon3Gnd = PowerButton(p, "0V");
        AddPinColumn(gSizerCon3, m_buttonCon3Plus5V, m_staticTextCon3Plus5V,
                     m_staticTextCon3Gnd, m_buttonCon3Gnd);
        m_buttonRB6 = LineButton(p);
        m_staticTextRB6 = PinLabel(p, "RB6");
        m_staticTextRB7 = PinLabel(p, "RB7");
        m_buttonRB7 = LineButton(p);
        AddPinColumn(gSizerCon3, m_buttonRB6, m_staticTextRB6, m_staticTextRB7, m_buttonRB7);
        m_buttonRB4 = LineButton(p);
        m_staticTextRB4 = PinLabel(p, "RB4");
        m_staticTextRB5 = PinLabel(p, "RB5");
        m_buttonRB5 = LineButton(p);
        AddPinColumn(gSizerCon3, m_buttonRB4, m_staticTextRB4, m_staticTextRB5, m_buttonRB5);
        m_buttonRB2 = LineButton(p);
        m_staticTextRB2 = PinLabel(p, "RB2");
        m_staticTextRB3 = PinLabel(p, "RB3");
        m_buttonRB3 = LineButton(p);
        AddPinColumn(gSizerCon3, m_buttonRB2, m_staticTextRB2, m_staticTextRB3, m_buttonRB3);
        m_buttonRB0 = LineButton(p);
        m_staticTextRB0 = PinLabel(p, "RB0");
        m_staticTextRB1 = PinLabel(p, "RB1");
        m_buttonRB1 = LineButton(p);
        AddPinColumn(gSizerCon3, m_buttonRB0, m_staticTextRB0, m_staticTextRB1, m_buttonRB1);
        FinishConnectorPanel(p, gSizerCon3);
    }
    fgSizerUpperConnectors->Add(m_panelCon3, 1, wxALL | wxEXPAND, border);
    fgSizerUpperConnectors->Add(FromDIP(60), 0, 1, wxEXPAND, border);

    m_panelCon4 = ConnectorPanel(m_panelMain);
    {
        wxPanel* p = m_panelCon4;
        auto* gSizerCon4 = new wxGridSizer(0, 5, 0, 0);
        m_buttonCon4Plus5V = PowerButton(p, "+5V");
        m_staticTextCon4Plus5V = PinLabel(p, "5V");
        m_staticTextCon4Gnd = PinLabel(p, "GND");
        m_buttonCon4Gnd = PowerButton(p, "0V");
        AddPinColumn(gSizerCon4, m_buttonCon4Plus5V, m_staticTextCon4Plus5V,
                     m_staticTextCon4Gnd, m_buttonCon4Gnd);
        m_buttonCon4Nc1 = UnconnectedButton(p);
        m_staticTextCon4Nc1 = PinLabel(p, "n.c.");
        m_staticTextCon4Nc2 = PinLabel(p, "n.c.");
        m_buttonCon4Nc2 = UnconnectedButton(p);
        AddPinColumn(gSizerCon4, m_buttonCon4Nc1, m_staticTextCon4Nc1,
                     m_staticTextCon4Nc2, m_buttonCon4Nc2);
        m_buttonRC4 = LineButton(p);
        m_staticTextRC4 = PinLabel(p, "RC4");
        m_staticTextRC5 = PinLabel(p, "RC5");
        m_buttonRC5 = LineButton(p);
        AddPinColumn(gSizerCon4, m_buttonRC4, m_staticTextRC4, m_staticTextRC5, m_buttonRC5);
        m_buttonRC2 = LineButton(p);
        m_staticTextRC2 = PinLabel(p, "RC2");
        m_staticTextRC3 = PinLabel(p, "RC3");
        m_buttonRC3 = LineButton(p);
        AddPinColumn(gSizerCon4, m_buttonRC2, m_staticTextRC2, m_staticTextRC3, m_buttonRC3);
        m_buttonRC0 = LineButton(p);
        m_staticTextRC0 = PinLabel(p, "RC0");
        m_staticTextRC1 = PinLabel(p, "RC1");
        m_buttonRC1 = LineButton(p);
        AddPinColumn(gSizerCon4, m_buttonRC0, m_staticTextRC0, m_staticTextRC1, m_buttonRC1);
        FinishConnectorPanel(p, gSizerCon4);
    }
    fgSizerUpperConnectors->Add(m_panelCon4, 1, wxALL | wxEXPAND, border);

    fgSizerUpperConnectors->Add(0, 0, 1, wxEXPAND, border);
    m_staticTextCon3 = ConnectorCaption(m_panelMain, "CON3");
    fgSizerUpperConnectors->Add(m_staticTextCon3, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    fgSizerUpperConnectors->Add(0, 0, 1, wxEXPAND, border);
    m_staticTextCon4 = ConnectorCaption(m_panelMain, "CON4");
    fgSizerUpperConnectors->Add(m_staticTextCon4, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);

    bSizerUpperConnectors->Add(fgSizerUpperConnectors, 1, wxEXPAND, border);
    fgSizerBody->Add(bSizerUpperConnectors, 1, wxEXPAND, border);

    // The board itself.
    auto* fgSizerBoard = FlexGrid(0, 3);

    m_panelBoardLeft = new wxPanel(m_panelMain, wxID_ANY, wxDefaultPosition,
                                   FromDIP(wxSize(100, 70)), wxBORDER_RAISED | wxTAB_TRAVERSAL);
    m_panelBoardLeft->SetBackgroundColour(wxColour(251, 251, 251));
    fgSizerBoard->Add(m_panelBoardLeft, 1, wxALL | wxEXPAND, border);

    m_panelBoardGap = new wxPanel(m_panelMain, wxID_ANY, wxDefaultPosition,
                                  wxDefaultSize, wxTAB_TRAVERSAL);
    fgSizerBoard->Add(m_panelBoardGap, 1, wxALL | wxEXPAND, border);

    m_panelBoard = new wxPanel(m_panelMain, wxID_ANY, wxDefaultPosition,
                               wxDefaultSize, wxBORDER_RAISED);
    m_panelBoard->SetFont(MakeFont(NormalPointSize(), wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    m_panelBoard->SetForegroundColour(wxColour(255, 255, 255));
    m_panelBoard->SetBackgroundColour(wxColour(160, 160, 160));
    auto* bSizerBoard = new wxBoxSizer(wxVERTICAL);
    bSizerBoard->SetMinSize(FromDIP(kBoardMinSize));
    bSizerBoard->Add(0, 0, 1, wxEXPAND, border);
    m_staticTextBoardName = new wxStaticText(m_panelBoard, wxID_ANY, U8("Morvik"),
                                             wxDefaultPosition, wxDefaultSize, 0);
    m_staticTextBoardName->Wrap(-1);
    m_staticTextBoardName->SetFont(MakeFont(20, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    bSizerBoard->Add(m_staticTextBoardName, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    bSizerBoard->Add(0, 0, 1, wxEXPAND, border);
    m_panelBoard->SetSizer(bSizerBoard);
    m_panelBoard->Layout();
    bSizerBoard->Fit(m_panelBoard);
    fgSizerBoard->Add(m_panelBoard, 1, wxALL | wxEXPAND, border);

    fgSizerBody->Add(fgSizerBoard, 1, wxEXPAND, border);

    // Lower edge: the jumper box, CON2 (analogue inputs) and CON5 (port D).
    auto* bSizerLowerConnectors = new wxBoxSizer(wxVERTICAL);
    auto* fgSizerLowerConnectors = FlexGrid(3, 4);
    fgSizerLowerConnectors->Add(FromDIP(100), 0, 1, wxEXPAND, border);
    m_staticTextCon2 = ConnectorCaption(m_panelMain, "CON2");
    fgSizerLowerConnectors->Add(m_staticTextCon2, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    fgSizerLowerConnectors->Add(0, 0, 1, wxEXPAND, border);
    m_staticTextCon5 = ConnectorCaption(m_panelMain, "CON5");
    fgSizerLowerConnectors->Add(m_staticTextCon5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);

    auto* sbSizerJumpers = new wxStaticBoxSizer(
        new wxStaticBox(m_panelMain, wxID_ANY, U8("zwory")), wxVERTICAL);
    const wxFont jumperFont = MakeFont(NormalPointSize(), wxFONTSTYLE_NORMAL,
                                       wxFONTWEIGHT_NORMAL, true);
    m_checkBoxJP1 = new wxCheckBox(m_panelMain, wxID_ANY, U8("JP1 Vref EXT"),
                                   wxDefaultPosition, wxDefaultSize, 0);
    m_checkBoxJP1->SetFont(jumperFont);
    ShowFontUnderline(m_checkBoxJP1);
    sbSizerJumpers->Add(m_checkBoxJP1, 0, wxALL, border);
    m_checkBoxJP2 = new wxCheckBox(m_panelMain, wxID_ANY, U8("JP2 Vref 2,5"),
                                   wxDefaultPosition, wxDefaultSize, 0);
    m_checkBoxJP2->SetFont(jumperFont);
    ShowFontUnderline(m_checkBoxJP2);
    sbSizerJumpers->Add(m_checkBoxJP2, 0, wxALL, border);
    fgSizerLowerConnectors->Add(sbSizerJumpers, 1, wxEXPAND | wxALIGN_CENTER_HORIZONTAL, border);

    m_panelCon2 = ConnectorPanel(m_panelMain);
    {
        wxPanel* p = m_panelCon2;
        auto* gSizerCon2 = new wxGridSizer(0, 5, 0, 0);
        m_textCtrlAC1 = AdcField(p);
        m_staticTextAC1 = PinLabel(p, "AC1");
        m_staticTextAC0 = PinLabel(p, "AC0");
        m_textCtrlAC0 = AdcField(p);
        AddPinColumn(gSizerCon2, m_textCtrlAC1, m_staticTextAC1, m_staticTextAC0, m_textCtrlAC0);
        m_textCtrlAC3 = AdcField(p);
        m_staticTextAC3 = PinLabel(p, "AC3");
        m_staticTextAC2 = PinLabel(p, "AC2");
        m_textCtrlAC2 = AdcField(p);
        AddPinColumn(gSizerCon2, m_textCtrlAC3, m_staticTextAC3, m_staticTextAC2, m_textCtrlAC2);
        m_textCtrlAC5 = AdcField(p);
        m_staticTextAC5 = PinLabel(p, "AC5");
        m_staticTextAC4 = PinLabel(p, "AC4");
        m_textCtrlAC4 = AdcField(p);
        AddPinColumn(gSizerCon2, m_textCtrlAC5, m_staticTextAC5, m_staticTextAC4, m_textCtrlAC4);
        m_textCtrlAC7 = AdcField(p);
        m_staticTextAC7 = PinLabel(p, "AC7");
        m_staticTextAC6 = PinLabel(p, "AC6");
        m_textCtrlAC6 = AdcField(p);
        AddPinColumn(gSizerCon2, m_textCtrlAC7, m_staticTextAC7, m_staticTextAC6, m_textCtrlAC6);
        m_textCtrlCon2Gnd = PowerField(p, "0V");
        m_staticTextCon2Gnd = PinLabel(p, "GND");
        m_staticTextCon2Plus5V = PinLabel(p, "5V");
        m_textCtrlCon2Plus5V = PowerField(p, "+5V");
        AddPinColumn(gSizerCon2, m_textCtrlCon2Gnd, m_staticTextCon2Gnd,
                     m_staticTextCon2Plus5V, m_textCtrlCon2Plus5V);
        FinishConnectorPanel(p, gSizerCon2);
    }
    fgSizerLowerConnectors->Add(m_panelCon2, 1, wxALL | wxEXPAND, border);
    fgSizerLowerConnectors->Add(FromDIP(60), 0, 1, wxEXPAND, border);

    m_panelCon5 = ConnectorPanel(m_panelMain);
    {
        wxPanel* p = m_panelCon5;
        auto* gSizerCon5 = new wxGridSizer(0, 5, 0, 0);
        m_buttonRD1 = LineButton(p);
        m_staticTextRD1 = PinLabel(p, "RD1");
        m_staticTextRD0 = PinLabel(p, "RD0");
        m_buttonRD0 = LineButton(p);
        AddPinColumn(gSizerCon5, m_buttonRD1, m_staticTextRD1, m_staticTextRD0, m_buttonRD0);
        m_buttonRD3 = LineButton(p);
        m_staticTextRD3 = PinLabel(p, "RD3");
        m_staticTextRD2 = PinLabel(p, "RD2");
        m_buttonRD2 = LineButton(p);
        AddPinColumn(gSizerCon5, m_buttonRD3, m_staticTextRD3, m_staticTextRD2, m_buttonRD2);
        m_buttonRD5 = LineButton(p);
        m_staticTextRD5 = PinLabel(p, "RD5");
        m_staticTextRD4 = PinLabel(p, "RD4");
        m_buttonRD4 = LineButton(p);
        AddPinColumn(gSizerCon5, m_buttonRD5, m_staticTextRD5, m_staticTextRD4, m_buttonRD4);
        m_buttonRD7 = LineButton(p);
        m_staticTextRD7 = PinLabel(p, "RD7");
        m_staticTextRD6 = PinLabel(p, "RD6");
        m_buttonRD6 = LineButton(p);
        AddPinColumn(gSizerCon5, m_buttonRD7, m_staticTextRD7, m_staticTextRD6, m_buttonRD6);
        m_buttonCon5Gnd = PowerButton(p, "0V");
        m_staticTextCon5Gnd = PinLabel(p, "GND");
        m_staticTextCon5Plus5V = PinLabel(p, "5V");
        m_buttonCon5Plus5V = PowerButton(p, "+5V");
        AddPinColumn(gSizerCon5, m_buttonCon5Gnd, m_staticTextCon5Gnd,
                     m_staticTextCon5Plus5V, m_buttonCon5Plus5V);
        FinishConnectorPanel(p, gSizerCon5);
    }
    fgSizerLowerConnectors->Add(m_panelCon5, 1, wxALL | wxEXPAND, border);

    fgSizerLowerConnectors->Add(0, 0, 1, wxEXPAND, border);
    m_staticTextAdcMode = ConnectorCaption(m_panelMain, "wejścia ADC napięcie 0-5V");
    fgSizerLowerConnectors->Add(m_staticTextAdcMode, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    fgSizerLowerConnectors->Add(0, 0, 1, wxEXPAND, border);
    fgSizerLowerConnectors->Add(0, 0, 1, wxEXPAND, border);

    bSizerLowerConnectors->Add(fgSizerLowerConnectors, 1, wxEXPAND, border);
    fgSizerBody->Add(bSizerLowerConnectors, 1, wxEXPAND, border);

    bSizerMain->Add(fgSizerBody, 1, 0, border);

    m_panelMain->SetSizer(bSizerMain);
    m_panelMain->Layout();
    bSizerMain->Fit(m_panelMain);
    bSizerFrame->Add(m_panelMain, 1, wxEXPAND | wxALL, border);  // no centring beside wxEXPAND

    SetSizer(bSizerFrame);
    Layout();
    FitToContent();
    Centre(wxBOTH);

    Bindings(true);
    Bind(wxEVT_DPI_CHANGED, &GUIFrame::OnDpiChanged, this);
}

bool GUIFrame::Show(bool show)
{
    const bool appearing = show && !IsShown();
    const bool changed = wxFrame::Show(show);
    // wxGTK knows the true sizes of its controls (theme padding, fonts) only
    // once they are realised, which showing does; measure again then.
    if (appearing && FitToContent())
        Centre(wxBOTH);
    return changed;
}

void GUIFrame::MeasureForScale()
{
    m_panelBoard->GetSizer()->SetMinSize(m_panelBoard->FromDIP(kBoardMinSize));
    m_textCtrlStatus->SetInitialSize(wxSize(StatusFieldWidth(m_textCtrlStatus), -1));
}

void GUIFrame::OnDpiChanged(wxDPIChangedEvent& event)
{
    // wxMSW has already rescaled the fonts, the borders, the spacers and the
    // controls' least sizes. Skipping lets it size the window to what Windows
    // proposes for the new scale, grown where the content needs more.
    MeasureForScale();
    m_panelMain->InvalidateBestSize();
    event.Skip();
}

bool GUIFrame::FitToContent()
{
    MeasureForScale();
    // The size asked for, or what the content needs where that is more: with
    // a larger desktop font the bottom row would otherwise sit on the edge.
    const wxSize needed = GetSizer()->ComputeFittingWindowSize(this);
    const wxSize now = GetSize();
    const wxSize size(std::max(now.x, needed.x), std::max(now.y, needed.y));
    if (size == now) {
        Layout();
        return false;
    }
    SetSize(size);
    Layout();
    return true;
}

GUIFrame::~GUIFrame()
{
    Unbind(wxEVT_DPI_CHANGED, &GUIFrame::OnDpiChanged, this);
    Bindings(false);
}

void GUIFrame::Bindings(bool connect)
{
    struct Binding {
        wxEvtHandler* source;
        int id;
        wxEventType type;
        wxObjectEventFunction handler;
    };
    const Binding table[] = {
        {this, wxID_ANY, wxEVT_ACTIVATE, wxActivateEventHandler(GUIFrame::OnActivate)},
        {this, wxID_ANY, wxEVT_ACTIVATE_APP, wxActivateEventHandler(GUIFrame::OnActivateApp)},
        {this, wxID_ANY, wxEVT_CLOSE_WINDOW, wxCloseEventHandler(GUIFrame::OnClose)},
        {this, m_menuItemExit->GetId(), wxEVT_MENU, wxCommandEventHandler(GUIFrame::OnMenuExit)},
        {this, m_menuItemConnect->GetId(), wxEVT_MENU, wxCommandEventHandler(GUIFrame::OnMenuConnect)},
        {this, m_menuItemInfo->GetId(), wxEVT_MENU, wxCommandEventHandler(GUIFrame::OnMenuInfo)},
        {m_buttonConnect, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonConnect)},
        {m_radioBoxMode, wxID_ANY, wxEVT_RADIOBOX, wxCommandEventHandler(GUIFrame::OnModeSelected)},
        {m_buttonRB6, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRB6)},
        {m_buttonRB7, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRB7)},
        {m_buttonRB4, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRB4)},
        {m_buttonRB5, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRB5)},
        {m_buttonRB2, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRB2)},
        {m_buttonRB3, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRB3)},
        {m_buttonRB0, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRB0)},
        {m_buttonRB1, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRB1)},
        {m_buttonRC4, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRC4)},
        {m_buttonRC5, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRC5)},
        {m_buttonRC2, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRC2)},
        {m_buttonRC3, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRC3)},
        {m_buttonRC0, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRC0)},
        {m_buttonRC1, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRC1)},
        {m_buttonRD1, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRD1)},
        {m_buttonRD0, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRD0)},
        {m_buttonRD3, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRD3)},
        {m_buttonRD2, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRD2)},
        {m_buttonRD5, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRD5)},
        {m_buttonRD4, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRD4)},
        {m_buttonRD7, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRD7)},
        {m_buttonRD6, wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnButtonRD6)},
    };
    // Control events are bound on the control itself with the frame as sink:
    // the control stays the event's source, the frame's handler runs.
    for (const Binding& b : table) {
        if (connect)
            b.source->Connect(b.id, b.type, b.handler, nullptr, this);
        else
            b.source->Disconnect(b.id, b.type, b.handler, nullptr, this);
    }
}
