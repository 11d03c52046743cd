#include "measure/measurements.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "measure/chart_window.h"
#include "ui/utf8_text.h"

namespace measure {

namespace {

void SayOnStandardError(const std::string& message)
{
    std::fprintf(stderr, "morvik: %s\n", message.c_str());
    std::fflush(stderr);
}

// A message that does not stop the program: an unattended recording must not
// wait for a click while the polling goes on.
void ShowNotice(wxWindow* parent, const std::string& text)
{
    auto* dialog = new wxDialog(parent, wxID_ANY, U8("Morvik — zapis do pliku"));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, wxString::FromUTF8(text.c_str())), 0, wxALL, 12);
    auto* ok = new wxButton(dialog, wxID_OK, wxT("OK"));
    sizer->Add(ok, 0, wxALL | wxALIGN_RIGHT, 8);
    dialog->SetSizerAndFit(sizer);
    ok->Bind(wxEVT_BUTTON, [dialog](wxCommandEvent&) { dialog->Destroy(); });
    dialog->Bind(wxEVT_CLOSE_WINDOW, [dialog](wxCloseEvent&) { dialog->Destroy(); });
    dialog->Show();
}

}  // namespace

Measurements* Of(wxWindow* frame)
{
    return frame ? dynamic_cast<Measurements*>(frame->GetClientObject()) : nullptr;
}

Measurements::Measurements(wxFrame* owner)
    : owner_(owner), recorder_([this](const std::string& message) {
          Tell(message);
          if (recordingChanged_)
              recordingChanged_();
      })
{
}

Measurements::~Measurements()
{
    // The window and its menu are being destroyed: a failure of the last
    // flush may reach for neither, so it is said on standard error only.
    recordingChanged_ = nullptr;
    recorder_.OnFailed(SayOnStandardError);
    recorder_.Stop();
}

void Measurements::LinkStarted(Clock::time_point at)
{
    // The benchmark measures the chart with half an hour of history without
    // waiting for it: MORVIK_BENCH_HISTORY (seconds) feeds that much of
    // changing readings, dated before the card was found, through this
    // same interface, as poll cycles would have given them.
    const char* fill = std::getenv("MORVIK_BENCH_HISTORY");
    const long back = fill ? std::strtol(fill, nullptr, 10) : 0;
    if (back <= 0 || back > 3600) {
        history_.Begin(at);
    } else {
        const Clock::time_point from = at - std::chrono::seconds(back);
        history_.Begin(from);
        long cycle = 0;
        for (auto t = from; t < at; t += std::chrono::milliseconds(1150), ++cycle) {
            for (int read = 0; read < 5; ++read)
                for (int port = 0; port < kPortCount; ++port)
                    PortRead(port, static_cast<uint8_t>(cycle * 3 + read + port), 0xF0,
                             t + std::chrono::milliseconds(150 * read + 50 * port));
            for (int k = 0; k < kChannelCount; ++k) {
                char text[16];
                std::snprintf(text, sizeof text, "%.2f", 2.5 + 2.4 * std::sin(0.01 * cycle + k));
                AnalogueRead(k, '5', text, t + std::chrono::milliseconds(750 + 50 * k));
            }
            CycleEnded(true, t + std::chrono::milliseconds(1150));
        }
    }
    row_ = CycleRow();
    rowBegan_ = at;
    if (next_)
        next_->LinkStarted(at);
}

void Measurements::PortRead(int port, uint8_t levels, uint8_t directions, Clock::time_point at)
{
    if (next_)
        next_->PortRead(port, levels, directions, at);
    if (port < 0 || port >= kPortCount)
        return;
    history_.AddPortReading(port, levels, directions, at);
    row_.portValid[port] = true;
    row_.levels[port] = levels;
    row_.directions[port] = directions;
}

void Measurements::AnalogueRead(int channel, char mode, const char* text, Clock::time_point at)
{
    if (next_)
        next_->AnalogueRead(channel, mode, text, at);
    if (channel < 0 || channel >= kChannelCount)
        return;
    row_.mode = mode;
    float value = 0;
    if (!ParseAnalogue(text, &value, row_.analogue[channel], sizeof row_.analogue[channel]))
        return;
    row_.analogueValid[channel] = true;
    row_.analogueModes[channel] = mode;
    history_.AddAnalogue(channel, value, mode, at);
}

void Measurements::CycleEnded(bool complete, Clock::time_point at)
{
    if (next_)
        next_->CycleEnded(complete, at);
    if (complete)
        recorder_.AddRow(row_, rowBegan_, at);
    row_ = CycleRow();
    rowBegan_ = at;
}

bool Measurements::StartRecording(const std::string& path, Dialect dialect)
{
    std::string why;
    const bool started = recorder_.Start(path, dialect, &why);
    if (!started)
        Tell("Nie można zapisywać do pliku " + path + ": " + why + ".");
    if (recordingChanged_)
        recordingChanged_();
    return started;
}

void Measurements::StopRecording()
{
    recorder_.Stop();
    if (recordingChanged_)
        recordingChanged_();
}

void Measurements::Tell(const std::string& message)
{
    SayOnStandardError(message);
    // Without a window (headless/) standard error is all there is.
    if (owner_ != nullptr)
        ShowNotice(owner_, message);
}

ChartWindow* Measurements::ShowChart()
{
    if (chart_ == nullptr)
        chart_ = new ChartWindow(owner_, this);
    chart_->Show();
    chart_->Raise();
    return chart_;
}

wxMenu* Install(wxFrame* frame)
{
    auto* measurements = new Measurements(frame);
    frame->SetClientObject(measurements);

    wxMenuBar* bar = frame->GetMenuBar();
    auto* menu = new wxMenu();
    wxMenuItem* chart = menu->Append(wxID_ANY, U8("Wykres…"));
    wxMenuItem* record = menu->Append(wxID_ANY, U8("Zapis do pliku…"));
    const int info = bar->FindMenu(wxT("Info"));
    bar->Insert(info == wxNOT_FOUND ? bar->GetMenuCount() : static_cast<size_t>(info), menu, U8("Pomiary"));

    frame->Bind(wxEVT_MENU, [measurements](wxCommandEvent&) { measurements->ShowChart(); }, chart->GetId());
    frame->Bind(
        wxEVT_MENU,
        [frame, measurements](wxCommandEvent&) {
            if (measurements->Recording()) {
                measurements->StopRecording();
                return;
            }
            wxFileDialog dialog(frame, U8("Zapis pomiarów do pliku"), wxEmptyString, wxT("pomiary.csv"),
                                U8("Arkusz kalkulacyjny, przecinek dziesiętny (*.csv)|*.csv|"
                                   "Zwykły CSV, kropka dziesiętna (*.csv)|*.csv"),
                                wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
            if (dialog.ShowModal() != wxID_OK)
                return;
            const Dialect dialect = dialog.GetFilterIndex() == 0 ? Dialect::Spreadsheet : Dialect::Plain;
            measurements->StartRecording(dialog.GetPath().ToStdString(wxConvUTF8), dialect);
        },
        record->GetId());
    measurements->OnRecordingChanged([measurements, record] {
        record->SetItemLabel(U8(measurements->Recording() ? "Zakończ zapis" : "Zapis do pliku…"));
    });
    return menu;
}

}  // namespace measure
