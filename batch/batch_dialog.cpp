#include "batch/batch_dialog.h"

#include <chrono>

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filepicker.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "batch/durable_file.h"
#include "batch/record.h"
#include "batch/serial_number.h"
#include "selftest/run.h"

namespace batch {

namespace {

wxString U(const std::string& utf8)
{
    return wxString::FromUTF8(utf8.c_str());
}

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

const wxColour kGood(0, 110, 0);
const wxColour kBad(190, 0, 0);
const wxColour kNeutral(90, 90, 90);
const wxColour kWarning(170, 90, 0);
// Past this many faults the words say how many more.
constexpr std::size_t kFaultsShown = 6;

}  // namespace

BatchDialog::BatchDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, U("Test serii kart"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, FromDIP(wxSize(8, 6)));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, U("Folder wyników:")), 0, wxALIGN_CENTER_VERTICAL);
    folder_ = new wxDirPickerCtrl(this, wxID_ANY, wxStandardPaths::Get().GetDocumentsDir(),
                                  U("Folder raportów serii"), wxDefaultPosition, FromDIP(wxSize(420, -1)),
                                  wxDIRP_USE_TEXTCTRL);
    grid->Add(folder_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, U("Granice AC0–AC7 (plik):")), 0, wxALIGN_CENTER_VERTICAL);
    limitsFile_ = new wxFilePickerCtrl(this, wxID_ANY, wxEmptyString, U("Plik granic wejść analogowych"),
                                       U("Tekst (*.txt)|*.txt|Wszystkie pliki|*"), wxDefaultPosition,
                                       FromDIP(wxSize(420, -1)), wxFLP_OPEN | wxFLP_USE_TEXTCTRL);
    grid->Add(limitsFile_, 1, wxEXPAND);
    // The toolkit's own label of the pickers' buttons is English ("Browse")
    // without its translations installed.
    for (wxPickerBase* picker : {static_cast<wxPickerBase*>(folder_), static_cast<wxPickerBase*>(limitsFile_)})
        if (auto* button = dynamic_cast<wxButton*>(picker->GetPickerCtrl()))
            button->SetLabel(U("Przeglądaj…"));
    sizer->Add(grid, 0, wxALL | wxEXPAND, 8);

    sizer->Add(new wxStaticText(this, wxID_ANY, U("Numer karty (wpisz lub zeskanuj; Enter rozpoczyna test):")), 0,
               wxLEFT | wxRIGHT, 8);
    number_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_PROCESS_ENTER);
    wxFont numberFont = number_->GetFont();
    numberFont.SetPointSize(numberFont.GetPointSize() * 2);
    number_->SetFont(numberFont);
    number_->SetMaxLength(kSerialMax);
    sizer->Add(number_, 0, wxALL | wxEXPAND, 8);

    // The verdict, readable from a metre: a large word on its colour, the
    // faults in words beneath it.
    verdictPanel_ = new wxPanel(this, wxID_ANY);
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    verdict_ = new wxStaticText(verdictPanel_, wxID_ANY, U("—"), wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    wxFont big = verdict_->GetFont();
    big.SetPointSize(big.GetPointSize() * 4);
    big.SetWeight(wxFONTWEIGHT_BOLD);
    verdict_->SetFont(big);
    verdict_->SetMinSize(wxSize(-1, verdict_->GetCharHeight() * 5 / 4));
    panelSizer->Add(verdict_, 0, wxALL | wxEXPAND, 8);
    detail_ = new wxStaticText(verdictPanel_, wxID_ANY, U("Zeskanuj numer pierwszej karty."));
    wxFont medium = detail_->GetFont();
    medium.SetPointSize(medium.GetPointSize() * 3 / 2);
    medium.SetWeight(wxFONTWEIGHT_BOLD);
    detail_->SetFont(medium);
    panelSizer->Add(detail_, 1, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 10);
    verdictPanel_->SetSizer(panelSizer);
    verdictPanel_->SetMinSize(FromDIP(wxSize(560, 240)));
    sizer->Add(verdictPanel_, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);

    tally_text_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(tally_text_, 0, wxALL | wxEXPAND, 8);
    auto* close = new wxButton(this, wxID_ANY, U("Zamknij"));
    sizer->Add(close, 0, wxALL | wxALIGN_RIGHT, 8);
    SetSizerAndFit(sizer);
    ShowVerdict(U("—"), U("Zeskanuj numer pierwszej karty."), kNeutral);
    ShowTally();

    number_->Bind(wxEVT_TEXT_ENTER, &BatchDialog::OnEnter, this);
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Bind(wxEVT_CLOSE_WINDOW, &BatchDialog::OnClose, this);
    number_->SetFocus();
}

BatchDialog::~BatchDialog() = default;

bool BatchDialog::Running() const
{
    return run_ && run_->Running();
}

std::string BatchDialog::VerdictText() const
{
    return S(verdict_->GetLabel());
}

std::string BatchDialog::DetailText() const
{
    return S(detail_->GetLabel());
}

std::string BatchDialog::TallyText() const
{
    return S(tally_text_->GetLabel());
}

void BatchDialog::ShowVerdict(const wxString& word, const wxString& detail, const wxColour& back)
{
    verdictPanel_->SetBackgroundColour(back);
    verdict_->SetForegroundColour(*wxWHITE);
    detail_->SetForegroundColour(*wxWHITE);
    verdict_->SetLabel(word);
    detail_->SetLabel(detail);
    detail_->Wrap(verdictPanel_->GetClientSize().GetWidth() - FromDIP(20));
    verdictPanel_->Layout();
    verdictPanel_->Refresh();
}

void BatchDialog::ShowTally()
{
    std::string text = "Przetestowane: " + std::to_string(tally_.Tested()) +
                       "    dobre: " + std::to_string(tally_.Passed()) +
                       "    uszkodzone: " + std::to_string(tally_.Failed());
    const std::string most = tally_.MostFailing(5);
    text += "\nNajczęściej uszkodzone: " + (most.empty() ? std::string("—") : most);
    tally_text_->SetLabel(U(text));
    Layout();
}

bool BatchDialog::TestedToday(const std::string& serial) const
{
    wxDir dir(folder_->GetPath());
    wxString found;
    const wxString pattern = U(serial) + "_" + wxDateTime::Now().Format("%Y%m%d") + "-*.txt";
    return dir.IsOpened() && dir.GetFirst(&found, pattern, wxDIR_FILES);
}

void BatchDialog::OnEnter(wxCommandEvent&)
{
    if (Running()) {
        wxBell();
        return;
    }
    const std::string serial = S(number_->GetValue().Strip(wxString::both));
    const std::string problem = SerialProblem(serial);
    if (!problem.empty()) {
        ShowVerdict(U("BŁĘDNY NUMER"), U(problem + ". Zeskanuj numer ponownie."), kWarning);
        number_->SelectAll();
        return;
    }
    const std::string folder = S(folder_->GetPath());
    if (!IsFolder(folder)) {
        ShowVerdict(U("BRAK FOLDERU"), U("Folder wyników " + folder + " nie istnieje: wybierz inny."), kWarning);
        return;
    }
    if (!selftest::SelfTestRun::CardReady()) {
        ShowVerdict(U("BRAK KARTY"),
                    U("Brak połączenia z kartą: najpierw naciśnij w głównym oknie przycisk „POŁĄCZENIE”."),
                    kWarning);
        return;
    }
    Limits limits;
    std::string why;
    const std::string limitsPath = S(limitsFile_->GetPath());
    if (!limitsPath.empty() && !LoadLimits(limitsPath, &limits, &why)) {
        ShowVerdict(U("BŁĘDNE GRANICE"), U(why), kWarning);
        return;
    }
    retest_ = tally_.Seen(serial) || TestedToday(serial);
    run_ = std::make_unique<selftest::SelfTestRun>();
    run_->onFinished = [this] { OnFinished(); };
    if (!run_->Start()) {
        run_.reset();
        return;
    }
    serial_ = serial;
    startWallMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    ShowVerdict(U("TEST TRWA…"), U("Karta " + serial_ + (retest_ ? " – ponowny test" : "")), kNeutral);
    number_->Clear();
    number_->SetFocus();
}

void BatchDialog::OnFinished()
{
    CardTest test;
    test.serial = serial_;
    test.startWallMs = startWallMs_;
    test.durationMs = run_->DurationMs();
    test.comPort = run_->Header().comPort;
    test.version = run_->Header().version;
    Limits limits;
    std::string why;
    const std::string limitsPath = S(limitsFile_->GetPath());
    if (!limitsPath.empty())
        LoadLimits(limitsPath, &limits, &why);  // read at the start already
    const selftest::Sequence& seq = run_->GetSequence();
    std::string path, error;
    // No verdict without its record.
    if (!KeepRecord(S(folder_->GetPath()), test, seq, limits, &path, &error)) {
        ShowVerdict(U("NIE ZAPISANO"),
                    U(error + ". Wynik karty " + serial_ +
                      " nie jest podany. Usuń przyczynę i zeskanuj numer ponownie."),
                    kWarning);
    } else {
        const CardVerdict v = Judge(seq, limits);
        std::string detail = "Karta " + serial_ + (retest_ ? " – ponowny test" : "");
        if (!v.judged)
            detail += "\n" + selftest::OverallVerdict(seq);
        for (std::size_t i = 0; i < v.words.size() && i < kFaultsShown; ++i)
            detail += "\n" + v.words[i];
        if (v.words.size() > kFaultsShown)
            detail += "\ni jeszcze " + std::to_string(v.words.size() - kFaultsShown);
        ShowVerdict(U(v.Word()), U(detail), !v.judged ? kNeutral : v.sound ? kGood : kBad);
        if (v.judged)
            tally_.Add(serial_, v.sound, v.faulty);
        ShowTally();
    }
    number_->SetFocus();
    if (closeWhenDone_)
        CallAfter([this] { EndModal(wxID_CANCEL); });
}

void BatchDialog::OnClose(wxCloseEvent& event)
{
    if (Running()) {
        run_->Cancel();
        closeWhenDone_ = true;
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
    }
    EndModal(wxID_CANCEL);
}

}  // namespace batch
