#include "selftest/dialog.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/ffile.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "selftest/run.h"

namespace selftest {

namespace {

wxString U(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

wxString U(const std::string& utf8)
{
    return wxString::FromUTF8(utf8.c_str());
}

// The three connectors as the window draws them, with the eleven jumpers
// on the pairs one above the other.
class FixturePicture : public wxPanel {
public:
    explicit FixturePicture(wxWindow* parent) : wxPanel(parent, wxID_ANY)
    {
        SetMinSize(FromDIP(wxSize(560, 110)));
        Bind(wxEVT_PAINT, &FixturePicture::OnPaint, this);
    }

private:
    struct Header {
        const char* name;
        const char* top[5];
        const char* bottom[5];
        bool jumper[5];
    };

    void OnPaint(wxPaintEvent&)
    {
        static const Header headers[] = {
            {"CON3", {"5V", "RB6", "RB4", "RB2", "RB0"}, {"GND", "RB7", "RB5", "RB3", "RB1"},
             {false, true, true, true, true}},
            {"CON4", {"5V", "n.c.", "RC4", "RC2", "RC0"}, {"GND", "n.c.", "RC5", "RC3", "RC1"},
             {false, false, true, true, true}},
            {"CON5", {"RD1", "RD3", "RD5", "RD7", "GND"}, {"RD0", "RD2", "RD4", "RD6", "5V"},
             {true, true, true, true, false}},
        };
        wxPaintDC dc(this);
        dc.SetFont(GetFont());
        const int pitch = FromDIP(34);
        const int pin = FromDIP(10);
        const int headerWidth = pitch * 5 + FromDIP(10);
        for (int h = 0; h < 3; ++h) {
            const Header& header = headers[h];
            const int x0 = FromDIP(8) + h * (headerWidth + FromDIP(12));
            const int y0 = FromDIP(4);
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.SetPen(*wxBLACK_PEN);
            dc.DrawText(header.name, x0, y0);
            const int top = y0 + FromDIP(40);
            const int bottom = top + FromDIP(26);
            dc.DrawRectangle(x0, top - FromDIP(8), headerWidth, FromDIP(50));
            for (int c = 0; c < 5; ++c) {
                const int x = x0 + FromDIP(10) + c * pitch;
                dc.DrawText(header.top[c], x - FromDIP(4), top - FromDIP(26));
                dc.DrawText(header.bottom[c], x - FromDIP(4), bottom + FromDIP(18));
                if (header.jumper[c]) {
                    dc.SetBrush(wxBrush(wxColour(40, 40, 40)));
                    dc.DrawRectangle(x - FromDIP(4), top - FromDIP(4), pin + FromDIP(8),
                                     bottom - top + pin + FromDIP(8));
                }
                dc.SetBrush(wxBrush(wxColour(212, 175, 55)));
                dc.DrawRectangle(x, top, pin, pin);
                dc.DrawRectangle(x, bottom, pin, pin);
            }
        }
    }
};

}  // namespace

SelfTestDialog::SelfTestDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, U("Test karty"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    verdict_ = new wxStaticText(this, wxID_ANY, U("Załóż zworki i naciśnij „Start”."));
    wxFont bold = verdict_->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    verdict_->SetFont(bold);
    sizer->Add(verdict_, 0, wxALL, 8);
    // The sentences wrap at the picture's width, whatever the font.
    const int textWidth = FromDIP(560);
    auto* jumpers = new wxStaticText(
        this, wxID_ANY,
        U("Jedenaście zworek: RB0-RB1, RB2-RB3, RB4-RB5, RB6-RB7 na złączu CON3; RC0-RC1, "
          "RC2-RC3, RC4-RC5 na CON4; RD0-RD1, RD2-RD3, RD4-RD5, RD6-RD7 na CON5. Wyprowadzeń "
          "5V i GND nie łącz zworką z niczym."));
    jumpers->Wrap(textWidth);
    sizer->Add(jumpers, 0, wxLEFT | wxRIGHT, 8);
    sizer->Add(new FixturePicture(this), 0, wxALL | wxEXPAND, 8);
    auto* warning = new wxStaticText(
        this, wxID_ANY,
        U("Uwaga: test kolejno ustawia każdą linię jako wyjście, w stanie H i w stanie L. Poza "
          "zworkami do złączy CON3, CON4 i CON5 nie może być nic dołączone. Po teście program "
          "przywraca na karcie ustawienia linii z głównego okna."));
    warning->Wrap(textWidth);
    warning->SetForegroundColour(wxColour(200, 0, 0));
    sizer->Add(warning, 0, wxLEFT | wxRIGHT, 8);
    gauge_ = new wxGauge(this, wxID_ANY, 100);
    sizer->Add(gauge_, 0, wxALL | wxEXPAND, 8);
    table_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(-1, 220)),
                            wxLC_REPORT | wxLC_SINGLE_SEL);
    table_->AppendColumn(U("Linia"), wxLIST_FORMAT_LEFT, FromDIP(60));
    table_->AppendColumn(U("Wynik"), wxLIST_FORMAT_LEFT, FromDIP(290));
    table_->AppendColumn(U("Odczyty"), wxLIST_FORMAT_LEFT, FromDIP(390));
    sizer->Add(table_, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    start_ = new wxButton(this, wxID_ANY, U("Start"));
    cancel_ = new wxButton(this, wxID_ANY, U("Anuluj"));
    save_ = new wxButton(this, wxID_ANY, U("Zapisz raport…"));
    close_ = new wxButton(this, wxID_ANY, U("Zamknij"));
    for (wxButton* b : {start_, cancel_, save_, close_})
        buttons->Add(b, 0, wxALL, 4);
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
    SetSizerAndFit(sizer);
    start_->SetDefault();

    start_->Bind(wxEVT_BUTTON, &SelfTestDialog::OnStart, this);
    cancel_->Bind(wxEVT_BUTTON, &SelfTestDialog::OnCancel, this);
    save_->Bind(wxEVT_BUTTON, &SelfTestDialog::OnSave, this);
    close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Bind(wxEVT_CLOSE_WINDOW, &SelfTestDialog::OnClose, this);
    ShowButtons();
}

SelfTestDialog::~SelfTestDialog() = default;

void SelfTestDialog::ShowButtons()
{
    const bool running = run_ && run_->Running();
    start_->Enable(!running);
    cancel_->Enable(running);
    save_->Enable(!running && run_ != nullptr);
    close_->Enable(!running);
}

void SelfTestDialog::OnStart(wxCommandEvent&)
{
    if (!SelfTestRun::CardReady()) {
        verdict_->SetLabel(U("Brak połączenia z kartą: najpierw naciśnij w głównym oknie przycisk „POŁĄCZENIE”."));
        return;
    }
    run_ = std::make_unique<SelfTestRun>();
    run_->onProgress = [this] { OnProgress(); };
    run_->onFinished = [this] { OnFinished(); };
    if (!run_->Start()) {
        run_.reset();
        return;
    }
    table_->DeleteAllItems();
    gauge_->SetRange(run_->GetSequence().Total());
    gauge_->SetValue(0);
    verdict_->SetLabel(U("Test trwa…"));
    ShowButtons();
}

void SelfTestDialog::OnCancel(wxCommandEvent&)
{
    if (run_)
        run_->Cancel();
}

void SelfTestDialog::OnProgress()
{
    gauge_->SetValue(run_->GetSequence().Done());
}

void SelfTestDialog::OnFinished()
{
    const Sequence& seq = run_->GetSequence();
    gauge_->SetValue(seq.Done());
    verdict_->SetLabel(U(run_->Verdict()));
    verdict_->SetForegroundColour(seq.Result() == Outcome::Passed ? wxColour(0, 128, 0)
                                                                    : wxColour(200, 0, 0));
    table_->DeleteAllItems();
    if (seq.Result() == Outcome::Passed || seq.Result() == Outcome::Failed) {
        long firstFault = -1;
        const std::vector<LineVerdict> lines = seq.JudgeLines();
        for (int line = 0; line < kLineCount; ++line) {
            const LineVerdict& v = lines[static_cast<std::size_t>(line)];
            std::string evidence;
            for (const std::string& e : v.evidence)
                evidence += (evidence.empty() ? "" : "; ") + e;
            const long row = table_->InsertItem(line, U(LineName(line)));
            table_->SetItem(row, 1, U(v.text));
            table_->SetItem(row, 2, U(evidence));
            if (!v.sound) {
                table_->SetItemTextColour(row, wxColour(200, 0, 0));
                if (firstFault < 0)
                    firstFault = row;
            }
        }
        const std::vector<AdcVerdict> adc = seq.JudgeAdc();
        for (int ch = 0; ch < kAdcChannels; ++ch) {
            const AdcVerdict& v = adc[static_cast<std::size_t>(ch)];
            const long row = table_->InsertItem(kLineCount + ch, U("AC" + std::to_string(ch)));
            table_->SetItem(row, 1, U(v.sound ? "sprawne" : "błędna wartość"));
            table_->SetItem(row, 2, U(v.values[0] + " / " + v.values[1] + " / " + v.values[2]));
            if (!v.sound) {
                table_->SetItemTextColour(row, wxColour(200, 0, 0));
                if (firstFault < 0)
                    firstFault = row;
            }
        }
        // The first faulty line in sight, whatever the table's height.
        if (firstFault >= 0)
            table_->EnsureVisible(firstFault);
    }
    ShowButtons();
    if (closeWhenDone_)
        CallAfter([this] { EndModal(wxID_CANCEL); });
}

void SelfTestDialog::OnSave(wxCommandEvent&)
{
    if (!run_)
        return;
    wxFileDialog file(this, U("Zapisz raport"), wxEmptyString, U("raport-testu-karty.txt"),
                      U("Tekst (*.txt)|*.txt|Wszystkie pliki|*"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (file.ShowModal() != wxID_OK)
        return;
    const std::string report = run_->ReportText();
    wxFFile out(file.GetPath(), "wb");
    if (!out.IsOpened() || !out.Write(report.data(), report.size()))
        verdict_->SetLabel(U("Nie udało się zapisać raportu."));
}

void SelfTestDialog::OnClose(wxCloseEvent& event)
{
    // A run ends at its next tick; the dialog closes when the card has been
    // given back.
    if (run_ && run_->Running()) {
        run_->Cancel();
        closeWhenDone_ = true;
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
    }
    EndModal(wxID_CANCEL);
}

}  // namespace selftest
