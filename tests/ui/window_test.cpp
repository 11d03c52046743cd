// The main window as built: frame, menus, controls, connector panels, and
// which event reaches which handler.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/weakref.h>

#include <gtk/gtk.h>

#include "measure/measurements.h"
#include "tests/support/gui_harness.h"
#include "tests/support/gui_frames.h"
#include "ui/utf8_text.h"

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { frame = guitest::OpenMainWindow<ProbeFrame>(); }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        guitest::Pump();
    }
    wxWeakRef<ProbeFrame> frame;
};

TEST_F(WindowTest, FrameHasTitleSizeStyleAndNoStatusOrToolBar)
{
    EXPECT_EQ(frame->GetTitle(), wxT("Morvik"));
    // 820 x 640, or larger where the content needs it (fit_test.cpp).
    EXPECT_GE(frame->GetSize().x, 820);
    EXPECT_GE(frame->GetSize().y, 640);
    EXPECT_EQ(frame->GetName(), wxT("frame"));
    const long style = frame->GetWindowStyleFlag();
    for (long flag : {wxCAPTION, wxSYSTEM_MENU, wxMINIMIZE_BOX, wxMAXIMIZE_BOX, wxCLOSE_BOX,
                      wxRESIZE_BORDER, wxCLIP_CHILDREN, wxTAB_TRAVERSAL})
        EXPECT_EQ(style & flag, flag) << "style flag " << flag;
    EXPECT_EQ(frame->GetStatusBar(), nullptr);
    EXPECT_EQ(frame->GetToolBar(), nullptr);
}

TEST_F(WindowTest, FrameOpensCentredOnTheScreen)
{
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    const wxRect screen = wxDisplay(frame.get()).GetGeometry();
    const wxRect rect = frame->GetScreenRect();
    // Decorations of a window manager may shift it by a few pixels.
    EXPECT_NEAR(rect.x + rect.width / 2, screen.x + screen.width / 2, 30);
    EXPECT_NEAR(rect.y + rect.height / 2, screen.y + screen.height / 2, 40);
}

// The three menus of one item each, and "Pomiary" before "Info" with the
// chart, the recording and, after a separator, the card test; its second
// item names what it does now.
TEST_F(WindowTest, MenuBarHoldsItsFourMenus)
{
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar, frame->m_menubar);
    struct Menu {
        const char* title;
        std::vector<const char*> items;
    };
    const Menu expected[] = {{"Zakończ", {"Koniec"}},
                             {"Połącz", {"Połącz"}},
                             {"Pomiary", {"Wykres…", "Zapis do pliku…", "", "Test karty…", "Test serii kart…"}},
                             {"Info", {"Info"}}};
    ASSERT_EQ(bar->GetMenuCount(), 4u);
    std::vector<int> ids;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(bar->GetMenuLabelText(i), U8(expected[i].title));
        wxMenu* menu = bar->GetMenu(i);
        ASSERT_EQ(menu->GetMenuItemCount(), expected[i].items.size());
        for (size_t k = 0; k < expected[i].items.size(); ++k) {
            wxMenuItem* item = menu->FindItemByPosition(k);
            if (*expected[i].items[k] == '\0') {
                EXPECT_TRUE(item->IsSeparator());
                continue;
            }
            EXPECT_EQ(item->GetItemLabelText(), U8(expected[i].items[k]));
            EXPECT_EQ(item->GetKind(), wxITEM_NORMAL);
            EXPECT_TRUE(item->GetHelp().empty());
            ids.push_back(item->GetId());
        }
    }
    EXPECT_EQ(ids[0], 1000);
    EXPECT_EQ(frame->m_menuItemExit->GetId(), 1000);
    // The toolkit's own identifiers for the others: distinct and real.
    for (size_t a = 1; a < ids.size(); ++a) {
        EXPECT_NE(ids[a], 1000);
        EXPECT_NE(ids[a], wxID_ANY);
        for (size_t b = a + 1; b < ids.size(); ++b)
            EXPECT_NE(ids[a], ids[b]);
    }

    measure::Measurements* m = measure::Of(frame);
    ASSERT_NE(m, nullptr);
    wxMenuItem* record = bar->GetMenu(2)->FindItemByPosition(1);
    const std::string path = std::string(std::getenv("HOME")) + "/zapis.csv";
    ASSERT_TRUE(m->StartRecording(path, measure::Dialect::Plain));
    EXPECT_EQ(record->GetItemLabelText(), U8("Zakończ zapis"));
    ASSERT_TRUE(guitest::ChooseMenu(frame, record->GetId()));
    EXPECT_FALSE(m->Recording());
    EXPECT_EQ(record->GetItemLabelText(), U8("Zapis do pliku…"));
}

TEST_F(WindowTest, ConnectionRowAndCaptions)
{
    EXPECT_EQ(frame->m_staticTextTitle->GetLabel(), U8("Morvik Uniwersalna karta portów"));
    const wxFont title = frame->m_staticTextTitle->GetFont();
    EXPECT_EQ(title.GetPointSize(), 20);
    EXPECT_EQ(title.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(frame->m_staticTextTitle->GetForegroundColour(), wxColour(128, 0, 128));

    EXPECT_EQ(frame->m_buttonConnect->GetLabel(), U8("POŁĄCZENIE"));
    EXPECT_EQ(frame->m_buttonConnect->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(frame->m_staticTextCom->GetLabel(), wxT("COM"));
    EXPECT_EQ(frame->m_staticTextBaud->GetLabel(), wxT("57600b/s"));

    // The status refuses typing, the port number field takes it.
    EXPECT_FALSE(frame->m_textCtrlStatus->IsEditable());
    EXPECT_TRUE(frame->m_textCtrlComPort->IsEditable());
    EXPECT_EQ(frame->m_textCtrlStatus->GetForegroundColour(), wxColour(255, 0, 0));
    EXPECT_EQ(frame->m_textCtrlStatus->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);

    wxRadioBox* mode = frame->m_radioBoxMode;
    EXPECT_EQ(mode->GetLabel(), wxT("Tryb pracy"));
    ASSERT_EQ(mode->GetCount(), 2u);
    EXPECT_EQ(mode->GetString(0), U8("Konfiguracja Portów"));
    EXPECT_EQ(mode->GetString(1), U8("Test Portów"));
    EXPECT_EQ(mode->GetSelection(), 0);
    // One column: the two items one above the other.
    EXPECT_TRUE(mode->HasFlag(wxRA_SPECIFY_COLS));
    EXPECT_EQ(mode->GetColumnCount(), 1u);

    EXPECT_EQ(frame->m_checkBoxJP1->GetLabel(), wxT("JP1 Vref EXT"));
    EXPECT_EQ(frame->m_checkBoxJP2->GetLabel(), wxT("JP2 Vref 2,5"));
    EXPECT_FALSE(frame->m_checkBoxJP1->GetValue());
    EXPECT_FALSE(frame->m_checkBoxJP2->GetValue());
    EXPECT_TRUE(frame->m_checkBoxJP1->GetFont().GetUnderlined());

    for (auto* caption : {frame->m_staticTextCon2, frame->m_staticTextCon3,
                          frame->m_staticTextCon4, frame->m_staticTextCon5,
                          frame->m_staticTextAdcMode})
        EXPECT_EQ(caption->GetFont().GetStyle(), wxFONTSTYLE_ITALIC) << caption->GetLabel();
    EXPECT_EQ(frame->m_staticTextAdcMode->GetLabel(), U8("wejścia ADC napięcie 0-5V"));
}

// The jumper boxes' font is underlined, and the underline is drawn: the
// label's picture has a row of ink across most of its text, which no row of
// the letters alone has.
TEST_F(WindowTest, JumperLabelsAreDrawnUnderlined)
{
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    for (wxCheckBox* box : {frame->m_checkBoxJP1, frame->m_checkBoxJP2}) {
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(box->GetHandle()));
        ASSERT_TRUE(GTK_IS_LABEL(label));
        const int width = gtk_widget_get_allocated_width(label);
        const int height = gtk_widget_get_allocated_height(label);
        ASSERT_GT(width, 20);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(label, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);

        int textWidth = 0, textHeight = 0;
        pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &textWidth, &textHeight);
        int longestRun = 0;
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            int run = 0;
            for (int x = 0; x < width; ++x) {
                // Premultiplied ARGB: the text is what has coverage.
                run = data[y * stride + x * 4 + 3] > 96 ? run + 1 : 0;
                longestRun = std::max(longestRun, run);
            }
        }
        cairo_surface_destroy(surface);
        ASSERT_GT(textWidth, 20);
        EXPECT_GE(longestRun, textWidth * 2 / 3) << box->GetLabel() << ": no underline across the text";
    }
}

TEST_F(WindowTest, BoardIsGreyAndWideWithItsName)
{
    EXPECT_EQ(frame->m_staticTextBoardName->GetLabel(), wxT("Morvik"));
    EXPECT_EQ(frame->m_staticTextBoardName->GetParent(), frame->m_panelBoard);
    EXPECT_EQ(frame->m_panelBoard->GetBackgroundColour(), wxColour(160, 160, 160));
    EXPECT_EQ(frame->m_panelBoard->GetForegroundColour(), wxColour(255, 255, 255));
    EXPECT_GE(frame->m_panelBoard->GetSize().x, 550);
    EXPECT_EQ(frame->m_panelBoardLeft->GetBackgroundColour(), wxColour(251, 251, 251));
    EXPECT_EQ(frame->m_panelBoardLeft->GetSize(), wxSize(100, 70));
}

TEST_F(WindowTest, CardPictureReadsTopToBottom)
{
    auto top = [](wxWindow* w) { return w->GetScreenRect().GetTop(); };
    auto left = [](wxWindow* w) { return w->GetScreenRect().GetLeft(); };
    // CON3 and CON4 above the board, their captions beneath them.
    EXPECT_LT(top(frame->m_panelCon3), top(frame->m_staticTextCon3));
    EXPECT_LT(top(frame->m_staticTextCon3), top(frame->m_panelBoard));
    EXPECT_LT(left(frame->m_panelCon3), left(frame->m_panelCon4));
    EXPECT_EQ(top(frame->m_panelCon3), top(frame->m_panelCon4));
    // CON2 and CON5 below it, captions above them, the jumpers left of CON2,
    // the analogue caption under CON2.
    EXPECT_LT(top(frame->m_panelBoard), top(frame->m_staticTextCon2));
    EXPECT_LT(top(frame->m_staticTextCon2), top(frame->m_panelCon2));
    EXPECT_LT(left(frame->m_panelCon2), left(frame->m_panelCon5));
    EXPECT_LT(left(frame->m_checkBoxJP1), left(frame->m_panelCon2));
    EXPECT_LT(top(frame->m_panelCon2), top(frame->m_staticTextAdcMode));
    // The connection row above everything of the card.
    EXPECT_LT(top(frame->m_buttonConnect), top(frame->m_panelCon3));
}

// One header: five columns from the left, top pin, its name, the bottom
// pin's name, the bottom pin.
struct Header {
    const char* name;
    wxPanel* ProbeFrame::*panel;
    const char* labels[5][2];  // top name, bottom name
};

const Header kHeaders[] = {
    {"CON3", &ProbeFrame::m_panelCon3,
     {{"5V", "GND"}, {"RB6", "RB7"}, {"RB4", "RB5"}, {"RB2", "RB3"}, {"RB0", "RB1"}}},
    {"CON4", &ProbeFrame::m_panelCon4,
     {{"5V", "GND"}, {"n.c.", "n.c."}, {"RC4", "RC5"}, {"RC2", "RC3"}, {"RC0", "RC1"}}},
    {"CON2", &ProbeFrame::m_panelCon2,
     {{"AC1", "AC0"}, {"AC3", "AC2"}, {"AC5", "AC4"}, {"AC7", "AC6"}, {"GND", "5V"}}},
    {"CON5", &ProbeFrame::m_panelCon5,
     {{"RD1", "RD0"}, {"RD3", "RD2"}, {"RD5", "RD4"}, {"RD7", "RD6"}, {"GND", "5V"}}},
};

TEST_F(WindowTest, EachHeaderShowsTenPinsWithNamesBetweenTheRows)
{
    for (const Header& h : kHeaders) {
        SCOPED_TRACE(h.name);
        wxPanel* panel = frame.get()->*h.panel;
        const wxWindowList& children = panel->GetChildren();
        // Created column by column: top pin, top name, bottom name, bottom pin.
        ASSERT_EQ(children.size(), 20u);
        std::vector<wxWindow*> w(children.begin(), children.end());
        for (int col = 0; col < 5; ++col) {
            SCOPED_TRACE(col + 1);
            wxWindow* topPin = w[col * 4];
            wxWindow* topName = w[col * 4 + 1];
            wxWindow* bottomName = w[col * 4 + 2];
            wxWindow* bottomPin = w[col * 4 + 3];
            EXPECT_EQ(topName->GetLabel(), wxString(h.labels[col][0]));
            EXPECT_EQ(bottomName->GetLabel(), wxString(h.labels[col][1]));
            EXPECT_LT(topPin->GetPosition().y, topName->GetPosition().y);
            EXPECT_LT(topName->GetPosition().y, bottomName->GetPosition().y);
            EXPECT_LT(bottomName->GetPosition().y, bottomPin->GetPosition().y);
            EXPECT_EQ(topPin->GetPosition().x, bottomPin->GetPosition().x);
            EXPECT_EQ(topPin->GetSize().x, 50);
            if (col > 0) {
                EXPECT_GT(topPin->GetPosition().x, w[(col - 1) * 4]->GetPosition().x);
            }
        }
    }
}

TEST_F(WindowTest, PinControlsHaveTheirKindState)
{
    // Line buttons: enabled at creation (the panel is what gets disabled),
    // bold 10 pt.
    for (wxButton* b : {frame->m_buttonRB0, frame->m_buttonRC5, frame->m_buttonRD7}) {
        EXPECT_TRUE(b->IsThisEnabled());
        EXPECT_EQ(b->GetFont().GetPointSize(), 10);
        EXPECT_EQ(b->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    }
    // Power and unconnected pins can never be pressed.
    for (wxButton* b : {frame->m_buttonCon3Plus5V, frame->m_buttonCon3Gnd,
                        frame->m_buttonCon4Plus5V, frame->m_buttonCon4Gnd,
                        frame->m_buttonCon5Plus5V, frame->m_buttonCon5Gnd,
                        frame->m_buttonCon4Nc1, frame->m_buttonCon4Nc2})
        EXPECT_FALSE(b->IsThisEnabled()) << b->GetLabel();
    EXPECT_EQ(frame->m_buttonCon5Plus5V->GetLabel(), wxT("+5V"));
    EXPECT_EQ(frame->m_buttonCon5Gnd->GetLabel(), wxT("0V"));
    EXPECT_EQ(frame->m_buttonCon4Nc1->GetLabel(), wxEmptyString);
    EXPECT_EQ(frame->m_buttonCon3Plus5V->GetFont().GetWeight(), wxFONTWEIGHT_NORMAL);
    // The last "+5V" made the default stays the frame's default button.
    EXPECT_EQ(frame->GetDefaultItem(), frame->m_buttonCon5Plus5V);

    // Analogue fields: enabled but read-only; CON2's power fields disabled.
    for (wxTextCtrl* t : {frame->m_textCtrlAC0, frame->m_textCtrlAC7}) {
        EXPECT_TRUE(t->IsThisEnabled());
        EXPECT_FALSE(t->IsEditable());
        EXPECT_TRUE(t->GetValue().empty());
    }
    EXPECT_EQ(frame->m_textCtrlCon2Gnd->GetValue(), wxT("0V"));
    EXPECT_EQ(frame->m_textCtrlCon2Plus5V->GetValue(), wxT("+5V"));
    EXPECT_FALSE(frame->m_textCtrlCon2Gnd->IsThisEnabled());
    EXPECT_FALSE(frame->m_textCtrlCon2Plus5V->IsThisEnabled());
}

// Which handler each source's event reaches, on a bare GUIFrame whose
// handlers only note that they ran.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { frame = new RecordingFrame; }  // never shown: no stray activations
    void TearDown() override
    {
        frame->Destroy();
        guitest::Pump();
    }
    RecordingFrame* frame = nullptr;
};

TEST_F(BindingTest, EachSourceReachesItsOwnHandlerOnly)
{
    using Send = std::function<void(RecordingFrame*)>;
    auto click = [](wxButton* RecordingFrame::*b) {
        return Send([b](RecordingFrame* f) { guitest::Click(f->*b); });
    };
    struct Case {
        const char* handler;
        Send send;
    };
    const std::vector<Case> cases = {
        {"OnActivate", [](RecordingFrame* f) { guitest::Activate(f); }},
        {"OnActivateApp",
         [](RecordingFrame* f) {
             wxActivateEvent e(wxEVT_ACTIVATE_APP, true);
             e.SetEventObject(f);
             f->HandleWindowEvent(e);
         }},
        {"OnClose", [](RecordingFrame* f) { f->Close(false); }},
        {"OnMenuExit", [](RecordingFrame* f) { guitest::ChooseMenu(f, 1000); }},
        {"OnMenuConnect",
         [](RecordingFrame* f) { guitest::ChooseMenu(f, f->m_menuItemConnect->GetId()); }},
        {"OnMenuInfo",
         [](RecordingFrame* f) { guitest::ChooseMenu(f, f->m_menuItemInfo->GetId()); }},
        {"OnButtonConnect", click(&RecordingFrame::m_buttonConnect)},
        {"OnModeSelected", [](RecordingFrame* f) { guitest::SelectItem(f->m_radioBoxMode, 1); }},
        {"OnButtonRB6", click(&RecordingFrame::m_buttonRB6)},
        {"OnButtonRB7", click(&RecordingFrame::m_buttonRB7)},
        {"OnButtonRB4", click(&RecordingFrame::m_buttonRB4)},
        {"OnButtonRB5", click(&RecordingFrame::m_buttonRB5)},
        {"OnButtonRB2", click(&RecordingFrame::m_buttonRB2)},
        {"OnButtonRB3", click(&RecordingFrame::m_buttonRB3)},
        {"OnButtonRB0", click(&RecordingFrame::m_buttonRB0)},
        {"OnButtonRB1", click(&RecordingFrame::m_buttonRB1)},
        {"OnButtonRC4", click(&RecordingFrame::m_buttonRC4)},
        {"OnButtonRC5", click(&RecordingFrame::m_buttonRC5)},
        {"OnButtonRC2", click(&RecordingFrame::m_buttonRC2)},
        {"OnButtonRC3", click(&RecordingFrame::m_buttonRC3)},
        {"OnButtonRC0", click(&RecordingFrame::m_buttonRC0)},
        {"OnButtonRC1", click(&RecordingFrame::m_buttonRC1)},
        {"OnButtonRD1", click(&RecordingFrame::m_buttonRD1)},
        {"OnButtonRD0", click(&RecordingFrame::m_buttonRD0)},
        {"OnButtonRD3", click(&RecordingFrame::m_buttonRD3)},
        {"OnButtonRD2", click(&RecordingFrame::m_buttonRD2)},
        {"OnButtonRD5", click(&RecordingFrame::m_buttonRD5)},
        {"OnButtonRD4", click(&RecordingFrame::m_buttonRD4)},
        {"OnButtonRD7", click(&RecordingFrame::m_buttonRD7)},
        {"OnButtonRD6", click(&RecordingFrame::m_buttonRD6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        frame->calls.clear();
        c.send(frame);
        EXPECT_EQ(frame->calls, std::vector<std::string>{c.handler});
    }
}

TEST_F(BindingTest, PowerPinsJumpersAndFieldsHaveNoBinding)
{
    for (wxButton* b : {frame->m_buttonCon3Plus5V, frame->m_buttonCon4Nc1,
                        frame->m_buttonCon5Gnd})
        guitest::Click(b);
    for (wxCheckBox* box : {frame->m_checkBoxJP1, frame->m_checkBoxJP2}) {
        wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(1);
        box->HandleWindowEvent(e);
    }
    for (wxTextCtrl* t : {frame->m_textCtrlAC0, frame->m_textCtrlComPort}) {
        wxCommandEvent e(wxEVT_TEXT, t->GetId());
        e.SetEventObject(t);
        t->HandleWindowEvent(e);
    }
    EXPECT_TRUE(frame->calls.empty());
}

// With none of the handlers overridden a close request closes the window:
// the default handler lets the close go on.
TEST(BareWindowTest, ClosesNormally)
{
    wxWeakRef<GUIFrame> frame(new GUIFrame(nullptr, wxID_ANY, wxT("Morvik"), wxDefaultPosition,
                                           wxSize(820, 640),
                                           wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL));
    frame->Show(true);
    EXPECT_TRUE(frame->Close(false));
    EXPECT_TRUE(guitest::PumpUntil([&] { return !frame; }));
}

}  // namespace
