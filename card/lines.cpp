// The card's digital lines: the direction and output images, the text and
// colours of each line button, and the reset and redraw of the display.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/input_time.h"
#include "app/shared_state.h"
#include "card/adc_mode.h"
#include "card/procedury_ogolne.h"

ProceduryOgolne::~ProceduryOgolne() = default;

namespace {

constexpr int kPortCount = 3;

// Lines per port: B and D have eight, C only six (RC0..RC5).
int LineCount(int port)
{
    return port == 1 ? 6 : 8;
}

// The button of line (port, bit), or null for a line the card does not have.
wxButton* LineButton(int port, int bit)
{
    static const int firstIndex[kPortCount] = {0, 8, 14};
    if (port < 0 || port >= kPortCount || bit < 0 || bit >= LineCount(port))
        return nullptr;
    return g_lineButtons[firstIndex[port] + bit];
}

// The mode is not stored: the radio box is read each time. Before the
// window has been wired there is no mode and nothing to draw.
bool Wired()
{
    return g_radioBoxMode != nullptr;
}

bool TestMode()
{
    return g_radioBoxMode->GetSelection() != 0;
}

const wxColour kInputGreen(0, 255, 32);
const wxColour kInputHigh(64, 255, 192);
const wxColour kOutputHigh(255, 0, 0);
const wxColour kOutputLow(55, 155, 255);

// The six line texts, made once: the poll cycle shows them many times a
// second and should not build a string for each.
const wxString& TextIn() { static const wxString t(wxT("IN")); return t; }
const wxString& TextOut() { static const wxString t(wxT("OUT")); return t; }
const wxString& TextInHigh() { static const wxString t(wxT("IN H")); return t; }
const wxString& TextInLow() { static const wxString t(wxT("in L")); return t; }
const wxString& TextOutHigh() { static const wxString t(wxT("OUT H")); return t; }
const wxString& TextOutLow() { static const wxString t(wxT("OUT L")); return t; }

// Each change below reaches the toolkit only when it changes something: a
// label or colour set to what the button already shows would still redraw
// it and, with an accessibility bridge, tell every listener about it.

// An invalid colour stands for the default background.
void ApplyBackground(wxButton* button, const wxColour& colour)
{
    const bool same = colour.IsOk() ? button->UseBgCol() && button->GetBackgroundColour() == colour
                                    : !button->UseBgCol();
    if (!same)
        button->SetBackgroundColour(colour);
}

void ApplyForeground(wxButton* button, const wxColour& colour)
{
    if (!(button->UseForegroundColour() && button->GetForegroundColour() == colour))
        button->SetForegroundColour(colour);
}

void ApplyLabel(wxButton* button, const wxString& text)
{
    if (button->GetLabel() != text)
        button->SetLabel(text);
}

}  // namespace

void ProceduryOgolne::ShowLine(wxButton* button, const wxString& text)
{
    if (button == nullptr)
        return;
    if (text == TextIn() || text == TextOut()) {
        // No colour gives the button its default background back.
        ApplyBackground(button, text == TextIn() ? kInputGreen : wxNullColour);
        ApplyForeground(button, *wxBLACK);
        ApplyLabel(button, text);
    } else if (text == TextOutHigh() || text == TextOutLow()) {
        ApplyForeground(button, text == TextOutHigh() ? kOutputHigh : kOutputLow);
        ApplyLabel(button, text);
    } else if (text == TextInHigh() || text == TextInLow()) {
        ApplyLabel(button, text);
        ApplyBackground(button, text == TextInHigh() ? kInputHigh : kInputGreen);
    }
}

void ProceduryOgolne::ShowPortInputs(int port, int value)
{
    if (!Wired() || !TestMode() || port < 0 || port >= kPortCount)
        return;
    for (int n = 0; n < LineCount(port); ++n) {
        const int mask = 1 << n;
        if (g_portDir[port] & mask)
            ShowLine(LineButton(port, n), (value & mask) ? TextInHigh() : TextInLow());
    }
}

namespace {

// A letter equal to the last one queued adds nothing: each write sends the
// image current when it goes out, so one letter covers both requests (and a
// held key cannot crowd the reads out of the cycle).
void QueueWrite(wxChar letter)
{
    if (g_pendingWrites.empty() || g_pendingWrites.Last() != letter)
        g_pendingWrites += letter;
}

}  // namespace

void ProceduryOgolne::QueueWriteLetter(wxChar letter)
{
    QueueWrite(letter);
}

void ProceduryOgolne::ToggleLine(wxButton* button, int port, int bit)
{
    // Only lines the card has: port C ends at RC5, and its bits 6 and 7 must
    // keep the value the reset gave them.
    if (!Wired() || port < 0 || port >= kPortCount || bit < 0 || bit >= LineCount(port))
        return;
    // A click made while the panels were still disabled never acts.
    if (InputMadeBeforePanelsEnabled())
        return;
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    const bool input = (g_portDir[port] & mask) != 0;
    const wxChar directionLetter = wxT("BCD")[port];
    const wxChar outputLetter = wxT("bcd")[port];

    if (!TestMode()) {
        if (input) {
            g_portDir[port] = static_cast<uint8_t>(g_portDir[port] & ~mask);
            QueueWrite(directionLetter);
            ShowLine(button, TextOut());
        } else {
            // The line is driven high first, then let go: the output write,
            // then the direction write, so that the card never keeps driving
            // a line the window shows as an input.
            g_portDir[port] = static_cast<uint8_t>(g_portDir[port] | mask);
            g_portOut[port] = static_cast<uint8_t>(g_portOut[port] | mask);
            QueueWrite(outputLetter);
            QueueWrite(directionLetter);
            ShowLine(button, TextIn());
        }
        return;
    }

    if (input)
        return;
    g_portOut[port] = static_cast<uint8_t>(g_portOut[port] ^ mask);
    ShowLine(button, (g_portOut[port] & mask) ? TextOutHigh() : TextOutLow());
    QueueWrite(outputLetter);
}

void ProceduryOgolne::ResetDisplay()
{
    if (g_textCtrlComPort)
        g_textCtrlComPort->Clear();
    // The colour stays as it was; the search sets it.
    if (g_textCtrlStatus)
        g_textCtrlStatus->SetValue(wxString::FromUTF8("brak połączenia"));
    g_probePort = 1;

    if (g_checkBoxJP1 && g_checkBoxJP2) {
        g_jp1Seen = g_checkBoxJP1->GetValue();
        g_jp2Seen = g_checkBoxJP2->GetValue();
    }
    if (g_staticTextAdcMode)
        g_staticTextAdcMode->SetLabel(wxString::FromUTF8(AdcModeLabel(g_jp1Seen, g_jp2Seen)));

    g_replyState = SendReadB;
    for (int p = 0; p < kPortCount; ++p) {
        g_portDir[p] = 0xFF;
        g_portOut[p] = 0xFF;
    }
    // A card found afterwards is set to all inputs with all outputs high.
    QueueSetUpWrites();
}

void ProceduryOgolne::QueueSetUpWrites()
{
    g_pendingWrites = wxT("BCDbcd");
}

// A card that has lost power holds its output latches at their power-up
// levels: the outputs go first, so that a line made an output by its
// direction write drives at once the level the window shows.
void ProceduryOgolne::QueueRestoreWrites()
{
    g_pendingWrites = wxT("bcdBCD");
}

void ProceduryOgolne::RefreshLines()
{
    if (!Wired())
        return;
    const bool test = TestMode();
    for (int p = 0; p < kPortCount; ++p) {
        for (int n = 0; n < LineCount(p); ++n) {
            const int mask = 1 << n;
            const wxString& text = (g_portDir[p] & mask) ? TextIn()
                                   : !test                ? TextOut()
                                   : (g_portOut[p] & mask) ? TextOutHigh()
                                                           : TextOutLow();
            ShowLine(LineButton(p, n), text);
        }
    }
}
