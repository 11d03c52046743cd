// The benchmark's floor: what the toolkit alone costs to show what the
// program shows. The same window class with the same controls, started the
// same way, showing what the connected program shows, and a 50 ms timer that
// makes the display changes the program's poll cycle makes, at the same
// ticks, with the fewest toolkit calls that show them: no card, no serial
// link, no transfer thread, none of the program's routines. The readings
// come from the virtual card's own model of the signals, in-process.
//
//   morvik_floor --steady    "Konfiguracja Portów", readings that never
//                            change: the timer shows nothing new
//   morvik_floor --changing  "Test Portów", every line an input, inputs
//                            changing once a second and the analogue values
//                            with every read, as the virtual card's do
//
// scripts/bench.sh measures it next to the program, natively and (built for
// Windows) under Wine.
#include <wx/app.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/gui_frame.h"
#include "ui/icon.h"
#include "ui/instant_colours.h"
#include "virtual_card/card.h"

namespace {

// The poll cycle in ticks: ports B, C and D (a command, then its reply),
// the eight analogue channels (the same), one tick to end the round.
constexpr int kCycleTicks = 23;

class FloorFrame : public GUIFrame {
public:
    explicit FloorFrame(bool changing)
        : GUIFrame(nullptr, wxID_ANY, wxT("Morvik floor"), wxDefaultPosition, wxSize(820, 640),
                   wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL),
          card_(1, !changing),
          changing_(changing),
          started_(std::chrono::steady_clock::now()),
          timer_(this)
    {
        wxButton* const lines[3][8] = {
            {m_buttonRB0, m_buttonRB1, m_buttonRB2, m_buttonRB3, m_buttonRB4, m_buttonRB5, m_buttonRB6, m_buttonRB7},
            {m_buttonRC0, m_buttonRC1, m_buttonRC2, m_buttonRC3, m_buttonRC4, m_buttonRC5, nullptr, nullptr},
            {m_buttonRD0, m_buttonRD1, m_buttonRD2, m_buttonRD3, m_buttonRD4, m_buttonRD5, m_buttonRD6, m_buttonRD7},
        };
        std::memcpy(lines_, lines, sizeof lines_);
        wxTextCtrl* const adc[8] = {m_textCtrlAC0, m_textCtrlAC1, m_textCtrlAC2, m_textCtrlAC3,
                                    m_textCtrlAC4, m_textCtrlAC5, m_textCtrlAC6, m_textCtrlAC7};
        std::memcpy(adc_, adc, sizeof adc_);

        // The connected program's look: its port and status, every line an
        // input ("IN" on green), the analogue values of the first round.
        m_textCtrlComPort->ChangeValue(wxT("1"));
        m_textCtrlStatus->SetForegroundColour(wxColour(55, 155, 255));
        m_textCtrlStatus->ChangeValue(wxString::FromUTF8("KARTA DOŁĄCZONA"));
        m_radioBoxMode->SetSelection(changing ? 1 : 0);
        for (wxWindow* w : {static_cast<wxWindow*>(m_panelCon3), static_cast<wxWindow*>(m_panelCon4),
                            static_cast<wxWindow*>(m_panelCon5), static_cast<wxWindow*>(m_textCtrlStatus)})
            ChangeColoursAtOnce(w);
        for (auto& port : lines_)
            for (wxButton* b : port)
                if (b != nullptr) {
                    b->SetBackgroundColour(wxColour(0, 255, 32));
                    b->SetForegroundColour(*wxBLACK);
                    b->SetLabel(wxT("IN"));
                }
        for (int k = 0; k < 8; ++k) {
            shownAdc_[k] = card_.Analogue(k, '5', 0);
            adc_[k]->ChangeValue(shownAdc_[k]);
        }

        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        timer_.Start(50, wxTIMER_CONTINUOUS);
    }

    // The focus where the program has it after a connect command: on no
    // text field, whose blinking caret would be drawn twice a second.
    void FocusAsTheProgram() { m_buttonConnect->SetFocus(); }

private:
    std::uint64_t NowMs() const
    {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - started_)
                                              .count());
    }

    // The ticks at which the program shows a reply: 1, 3, 5 the ports,
    // 7, 9, .. 21 the analogue channels 0..7.
    void Tick()
    {
        const int t = tick_;
        tick_ = (tick_ + 1) % kCycleTicks;
        if (t == 1 || t == 3 || t == 5)
            ShowPort(t / 2, card_.ReadPort(t / 2, NowMs()));
        else if (t >= 7 && t <= 21 && t % 2 == 1)
            ShowAdc((t - 7) / 2, card_.Analogue((t - 7) / 2, '5', NowMs()));
    }

    void ShowPort(int port, std::uint8_t value)
    {
        // In "Konfiguracja Portów" readings are not shown.
        if (!changing_)
            return;
        for (int n = 0; n < (port == 1 ? 6 : 8); ++n) {
            const int level = (value >> n) & 1;
            if (level == shownLevel_[port][n])
                continue;
            shownLevel_[port][n] = level;
            wxButton* const b = lines_[port][n];
            b->SetLabel(level ? wxT("IN H") : wxT("in L"));
            b->SetBackgroundColour(level ? wxColour(64, 255, 192) : wxColour(0, 255, 32));
        }
    }

    void ShowAdc(int channel, const std::string& text)
    {
        if (text == shownAdc_[channel])
            return;
        shownAdc_[channel] = text;
        adc_[channel]->ChangeValue(text);
    }

    vcard::Card card_;
    bool changing_;
    std::chrono::steady_clock::time_point started_;
    wxTimer timer_;
    int tick_ = 0;
    wxButton* lines_[3][8];
    wxTextCtrl* adc_[8];
    // What is shown: -1 before a line's first reading.
    int shownLevel_[3][8] = {{-1, -1, -1, -1, -1, -1, -1, -1},
                             {-1, -1, -1, -1, -1, -1, -1, -1},
                             {-1, -1, -1, -1, -1, -1, -1, -1}};
    std::string shownAdc_[8];
};

class FloorApp : public wxApp {
public:
    bool OnInit() override
    {
        bool changing = false;
        for (int i = 1; i < argc; ++i) {
            if (argv[i] == "--changing")
                changing = true;
            else if (argv[i] != "--steady") {
                std::fputs("Usage: morvik_floor [--steady | --changing]\n", stderr);
                return false;
            }
        }
        auto* frame = new FloorFrame(changing);
        frame->SetIcons(MorvikIcons());
        frame->Show(true);
        frame->FocusAsTheProgram();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(FloorApp);
