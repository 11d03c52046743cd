// The model and display of the card's digital lines, on the real buttons of
// the main window: the six line texts, a click in each mode, the levels read
// from a port, the reset and the redraw.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "card/procedury_ogolne.h"
#include "tests/support/gui_harness.h"
#include "tests/support/gui_frames.h"
#include "ui/utf8_text.h"

namespace {

class LinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = guitest::OpenMainWindow<ProbeFrame>();
        ASSERT_TRUE(g_wiringDone);
        g_pendingWrites.clear();
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        guitest::Pump();
    }
    void SetMode(int selection) { frame->m_radioBoxMode->SetSelection(selection); }
    // The labels of the 22 lines in registry order, as one text.
    static std::string Labels()
    {
        std::string out;
        for (int i = 0; i < kLineButtonCount; ++i)
            out += (i ? "," : "") + g_lineButtons[i]->GetLabel().ToStdString();
        return out;
    }

    ProceduryOgolne proc;
    wxWeakRef<ProbeFrame> frame;
};

// What a text does to the button's colours: set them, give the background
// back to the system, or leave them.
enum class Bg { Set, Default, Kept };
enum class Fg { Set, Kept };

struct LineLook {
    const char* text;
    Bg bg;
    wxColour background;
    Fg fg;
    wxColour foreground;
};

const wxColour kMarkerFg(1, 2, 3);
const wxColour kMarkerBg(4, 5, 6);

TEST_F(LinesTest, ShowLineGivesEachTextItsColours)
{
    const LineLook looks[] = {
        {"IN", Bg::Set, wxColour(0, 255, 32), Fg::Set, wxColour(0, 0, 0)},
        {"OUT", Bg::Default, wxColour(), Fg::Set, wxColour(0, 0, 0)},
        {"IN H", Bg::Set, wxColour(64, 255, 192), Fg::Kept, wxColour()},
        {"in L", Bg::Set, wxColour(0, 255, 32), Fg::Kept, wxColour()},
        {"OUT H", Bg::Kept, wxColour(), Fg::Set, wxColour(255, 0, 0)},
        {"OUT L", Bg::Kept, wxColour(), Fg::Set, wxColour(55, 155, 255)},
    };
    wxButton* button = frame->m_buttonRB5;
    for (const LineLook& look : looks) {
        SCOPED_TRACE(look.text);
        button->SetForegroundColour(kMarkerFg);
        button->SetBackgroundColour(kMarkerBg);
        proc.ShowLine(button, wxString(look.text));

        EXPECT_EQ(button->GetLabel(), wxString(look.text));
        switch (look.bg) {
        case Bg::Set:
            EXPECT_EQ(button->GetBackgroundColour(), look.background);
            break;
        case Bg::Default:
            EXPECT_FALSE(button->UseBackgroundColour());
            break;
        case Bg::Kept:
            EXPECT_EQ(button->GetBackgroundColour(), kMarkerBg);
            break;
        }
        EXPECT_EQ(button->GetForegroundColour(), look.fg == Fg::Set ? look.foreground : kMarkerFg);
    }
}

TEST_F(LinesTest, ShowLineIgnoresAnyOtherText)
{
    wxButton* button = frame->m_buttonRB5;
    button->SetLabel(wxT("IN"));
    button->SetForegroundColour(kMarkerFg);
    button->SetBackgroundColour(kMarkerBg);
    for (const char* text : {"IN L", "out", "", "OUT  H"}) {
        proc.ShowLine(button, wxString(text));
        EXPECT_EQ(button->GetLabel(), wxT("IN")) << text;
        EXPECT_EQ(button->GetForegroundColour(), kMarkerFg) << text;
        EXPECT_EQ(button->GetBackgroundColour(), kMarkerBg) << text;
    }
}

// A click on RB3 (port 0, bit 3) in each mode and line state.
struct Toggle {
    const char* name;
    int mode;  // radio box selection
    bool input;
    bool high;  // output bit before
    uint8_t dirAfter;
    uint8_t outAfter;
    const char* queued;
    const char* label;  // "" = unchanged
};

void PrintTo(const Toggle& toggle, std::ostream* os)
{
    *os << toggle.name;
}

class ToggleTest : public LinesTest, public ::testing::WithParamInterface<Toggle> {};

TEST_P(ToggleTest, ChangesImagesQueueAndButton)
{
    const Toggle& t = GetParam();
    const uint8_t bit = 1 << 3;
    g_portDir[0] = t.input ? 0xFF : static_cast<uint8_t>(0xFF & ~bit);
    g_portOut[0] = t.high ? 0xFF : static_cast<uint8_t>(0xFF & ~bit);
    SetMode(t.mode);
    frame->m_buttonRB3->SetLabel(wxT("before"));

    proc.ToggleLine(frame->m_buttonRB3, 0, 3);

    EXPECT_EQ(g_portDir[0], t.dirAfter);
    EXPECT_EQ(g_portOut[0], t.outAfter);
    EXPECT_EQ(g_pendingWrites, wxString(t.queued));
    EXPECT_EQ(frame->m_buttonRB3->GetLabel(), *t.label ? wxString(t.label) : wxT("before"));
    // The other ports are not touched.
    EXPECT_EQ(g_portDir[1], 0xFF);
    EXPECT_EQ(g_portOut[2], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ToggleTest,
    ::testing::Values(
        // Configuration: direction flips; a new input gets its output bit
        // set and is driven high before the card lets it go.
        Toggle{"ConfigInputBecomesOutput", 0, true, true, 0xF7, 0xFF, "B", "OUT"},
        Toggle{"ConfigOutputBecomesInput", 0, false, false, 0xFF, 0xFF, "bB", "IN"},
        // Test: inputs ignore clicks, outputs flip their level.
        Toggle{"TestInputIgnored", 1, true, true, 0xFF, 0xFF, "", ""},
        Toggle{"TestOutputHighGoesLow", 1, false, true, 0xF7, 0xF7, "b", "OUT L"},
        Toggle{"TestOutputLowGoesHigh", 1, false, false, 0xF7, 0xFF, "b", "OUT H"}),
    [](const ::testing::TestParamInfo<Toggle>& info) { return info.param.name; });

TEST_F(LinesTest, EachPortQueuesItsOwnLetters)
{
    // Made outputs, then flipped twice in test mode: back where they were.
    proc.ToggleLine(frame->m_buttonRC5, 1, 5);
    proc.ToggleLine(frame->m_buttonRD7, 2, 7);
    EXPECT_EQ(g_pendingWrites, wxT("CD"));
    SetMode(1);
    for (int i = 0; i < 2; ++i) {
        proc.ToggleLine(frame->m_buttonRC5, 1, 5);
        proc.ToggleLine(frame->m_buttonRD7, 2, 7);
    }
    EXPECT_EQ(g_pendingWrites, wxT("CDcdcd"));
    EXPECT_EQ(g_portOut[1], 0xFF);
    EXPECT_EQ(g_portOut[2], 0xFF);
    EXPECT_EQ(frame->m_buttonRD7->GetLabel(), wxT("OUT H"));

    // Clicks on the same port while its letter is last in the queue add
    // nothing: that one write sends the image current when it goes out.
    for (int i = 0; i < 5; ++i)
        proc.ToggleLine(frame->m_buttonRD7, 2, 7);
    EXPECT_EQ(g_pendingWrites, wxT("CDcdcd"));
    EXPECT_EQ(g_portOut[2], 0x7F);
    EXPECT_EQ(frame->m_buttonRD7->GetLabel(), wxT("OUT L"));
}

TEST_F(LinesTest, ToggleIgnoresLinesTheCardDoesNotHave)
{
    for (int mode : {0, 1}) {
        SetMode(mode);
        const struct {
            int port, bit;
        } bad[] = {{3, 0}, {-1, 0}, {0, 8}, {2, -1}, {1, 6}, {1, 7}};
        for (const auto& b : bad)
            proc.ToggleLine(frame->m_buttonRB0, b.port, b.bit);
    }
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(g_portDir[p], 0xFF);
        EXPECT_EQ(g_portOut[p], 0xFF);
    }
    EXPECT_TRUE(g_pendingWrites.empty());
    EXPECT_EQ(frame->m_buttonRB0->GetLabel(), wxT("IN"));
}

TEST_F(LinesTest, PortReadingShowsOnInputLinesInTestModeOnly)
{
    // RB0..RB3 inputs, RB4..RB7 outputs (RB4, RB6 high; RB5, RB7 low).
    g_portDir[0] = 0x0F;
    g_portOut[0] = 0x5F;
    SetMode(1);
    proc.RefreshLines();
    const std::string before = Labels();

    SetMode(0);
    proc.ShowPortInputs(0, 0x05);
    EXPECT_EQ(Labels(), before) << "configuration mode shows no reading";

    SetMode(1);
    proc.ShowPortInputs(0, 0x05);
    const char* const expected[] = {"IN H", "in L", "IN H", "in L",
                                    "OUT H", "OUT L", "OUT H", "OUT L"};
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(g_lineButtons[n]->GetLabel(), wxString(expected[n])) << "RB" << n;
    EXPECT_EQ(g_lineButtons[0]->GetBackgroundColour(), wxColour(64, 255, 192));
    EXPECT_EQ(g_lineButtons[1]->GetBackgroundColour(), wxColour(0, 255, 32));
    EXPECT_EQ(g_lineButtons[4]->GetForegroundColour(), wxColour(255, 0, 0));
    // Ports C and D untouched by a reading of port B.
    for (int i = 8; i < kLineButtonCount; ++i)
        EXPECT_EQ(g_lineButtons[i]->GetLabel(), wxT("IN"));

    // Port C has six lines: bits 6 and 7 of the reading go nowhere.
    proc.ShowPortInputs(1, 0xFF);
    for (int i = 8; i < 14; ++i)
        EXPECT_EQ(g_lineButtons[i]->GetLabel(), wxT("IN H"));
    EXPECT_EQ(g_lineButtons[14]->GetLabel(), wxT("IN"));
    EXPECT_EQ(g_portDir[1], 0xFF);
    EXPECT_EQ(g_portOut[1], 0xFF);

    // Out-of-range ports are ignored.
    proc.ShowPortInputs(3, 0x00);
    proc.ShowPortInputs(-1, 0x00);
    EXPECT_EQ(g_lineButtons[8]->GetLabel(), wxT("IN H"));
}

// The same images drawn in both modes.
TEST_F(LinesTest, RefreshLinesDrawsEachModeFromTheImages)
{
    // B: RB0..RB3 outputs (RB0, RB2 high); C: RC5 output low; D: RD0 output high.
    g_portDir[0] = 0xF0;
    g_portOut[0] = 0xF5;
    g_portDir[1] = 0xDF;
    g_portOut[1] = 0xDF;
    g_portDir[2] = 0xFE;
    g_portOut[2] = 0xFF;

    SetMode(1);
    proc.RefreshLines();
    EXPECT_EQ(Labels(),
              "OUT H,OUT L,OUT H,OUT L,IN,IN,IN,IN,"
              "IN,IN,IN,IN,IN,OUT L,"
              "OUT H,IN,IN,IN,IN,IN,IN,IN");
    EXPECT_EQ(g_lineButtons[1]->GetForegroundColour(), wxColour(55, 155, 255));

    SetMode(0);
    proc.RefreshLines();
    EXPECT_EQ(Labels(),
              "OUT,OUT,OUT,OUT,IN,IN,IN,IN,"
              "IN,IN,IN,IN,IN,OUT,"
              "OUT,IN,IN,IN,IN,IN,IN,IN");
    // Back in configuration mode the test colours are gone.
    for (int i : {0, 1, 13, 14}) {
        EXPECT_EQ(g_lineButtons[i]->GetForegroundColour(), wxColour(0, 0, 0)) << i;
        EXPECT_FALSE(g_lineButtons[i]->UseBackgroundColour()) << i;
    }
    EXPECT_EQ(g_lineButtons[4]->GetBackgroundColour(), wxColour(0, 255, 32));
}

// The jumper boxes decide the analogue caption at every reset.
struct Jumpers {
    bool jp1, jp2;
    const char* caption;
};

void PrintTo(const Jumpers& j, std::ostream* os)
{
    *os << "JP1 " << j.jp1 << " JP2 " << j.jp2;
}

class ResetTest : public LinesTest, public ::testing::WithParamInterface<Jumpers> {};

TEST_P(ResetTest, PutsTheDisconnectedStateBack)
{
    const Jumpers& j = GetParam();
    // State of a session: a port shown, a status colour set by the search,
    // lines changed, readings shown, the poll cycle under way.
    frame->m_textCtrlComPort->SetValue(wxT("7"));
    frame->m_textCtrlStatus->SetForegroundColour(wxColour(55, 155, 255));
    frame->m_textCtrlStatus->SetValue(U8("KARTA DOŁĄCZONA"));
    proc.ToggleLine(frame->m_buttonRD2, 2, 2);
    frame->m_textCtrlAC0->SetValue(wxT("512"));
    g_probePort = 9;
    g_replyState = AwaitPortC;
    g_adcChannel = 6;
    g_panelCon3->Enable(true);
    frame->m_checkBoxJP1->SetValue(j.jp1);
    frame->m_checkBoxJP2->SetValue(j.jp2);
    g_jp1Seen = !j.jp1;
    g_jp2Seen = !j.jp2;

    proc.ResetDisplay();

    EXPECT_TRUE(frame->m_textCtrlComPort->GetValue().empty());
    EXPECT_EQ(frame->m_textCtrlStatus->GetValue(), U8("brak połączenia"));
    EXPECT_EQ(frame->m_textCtrlStatus->GetForegroundColour(), wxColour(55, 155, 255));
    EXPECT_EQ(g_probePort, 1);
    EXPECT_EQ(g_jp1Seen, j.jp1);
    EXPECT_EQ(g_jp2Seen, j.jp2);
    EXPECT_EQ(frame->m_staticTextAdcMode->GetLabel(), U8(j.caption));
    EXPECT_EQ(g_replyState, SendReadB);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(g_portDir[p], 0xFF);
        EXPECT_EQ(g_portOut[p], 0xFF);
    }
    EXPECT_EQ(g_pendingWrites, wxT("BCDbcd"));
    // Not the reset's business.
    EXPECT_EQ(frame->m_buttonRD2->GetLabel(), wxT("OUT"));
    EXPECT_EQ(frame->m_textCtrlAC0->GetValue(), wxT("512"));
    EXPECT_EQ(g_adcChannel, 6);
    EXPECT_TRUE(g_panelCon3->IsThisEnabled());
    EXPECT_FALSE(g_timerSearch->IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Jumpers, ResetTest,
                         ::testing::Values(Jumpers{false, false, "wejścia ADC napięcie 0-5V"},
                                           Jumpers{false, true, "wejścia ADC napięcie 0-5V"},
                                           Jumpers{true, true, "wejścia ADC napięcie 0-2,5V"},
                                           Jumpers{true, false, "wejścia ADC konwersja 0-1023"}),
                         [](const ::testing::TestParamInfo<Jumpers>& info) {
                             return std::string("Jp1") + (info.param.jp1 ? "Set" : "Clear") +
                                    "Jp2" + (info.param.jp2 ? "Set" : "Clear");
                         });

}  // namespace
