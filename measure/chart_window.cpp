#include "measure/chart_window.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/graphics.h>
#include <wx/time.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/region.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/link_state.h"
#include "measure/columns.h"
#include "measure/csv_row.h"
#include "measure/measurements.h"
#include "measure/recorder.h"
#include "ui/utf8_text.h"

namespace measure {

namespace {

// The pointer is followed this often. New readings are drawn, and the
// legend's figures follow them, once a poll cycle: each channel gets one
// reading per 1.15 s cycle, and each redraw costs the toolkit a repaint of
// the whole plot, whatever it shows.
constexpr int kRedrawMs = 200;
constexpr int kPollCycleMs = 1150;
// The plot's margins and a lane's least height, in pixels at 96 DPI.
constexpr int kLeft = 64;
constexpr int kRight = 12;
constexpr int kTop = 10;
constexpr int kLaneHeight = 11;
constexpr int kTimeAxis = 22;
const int kSpans[] = {10, 60, 300, 1800};
// A line is drawn in pieces that begin at fixed columns (multiples of this,
// counted from time 0), so that its dashes sit where they sat before the
// view moved.
constexpr int64_t kPieceColumns = 64;
// Columns drawn beyond the left edge, so that nothing begins or ends there.
constexpr int kLeftMargin = 4;
// How far a column's drawing reaches into its neighbours (pens, joins, a
// single reading's dot).
constexpr int kReach = 4;

// A value as the user reads it: decimal comma, the mode's unit.
wxString ValueText(double v, char mode)
{
    wxString s = mode == 'D' ? wxString::Format("%.0f", v) : wxString::Format("%.2f V", v);
    s.Replace(".", ",");
    return s;
}

struct Geometry {
    int left, right, top, analogueBottom, lanesTop, lane, axis;
    int64_t startMs, spanMs;
    int X(int64_t ms) const { return Scale().X(ms); }
    TimeScale Scale() const { return TimeScale{left, right, startMs, spanMs}; }
};

Geometry GeometryFor(const wxWindow* plot, int lane, const wxSize& size, int64_t endMs, int64_t spanMs)
{
    Geometry g;
    g.lane = lane;
    g.axis = plot->FromDIP(kTimeAxis);
    g.left = plot->FromDIP(kLeft);
    g.right = std::max(g.left + 10, size.x - plot->FromDIP(kRight));
    g.top = plot->FromDIP(kTop);
    g.lanesTop = size.y - g.axis - kLineCount * lane;
    g.analogueBottom = std::max(g.top + 20, g.lanesTop - plot->FromDIP(14));
    g.startMs = endMs - spanMs;
    g.spanMs = spanMs;
    return g;
}

}  // namespace

wxColour ChannelColour(int channel)
{
    static const unsigned char rgb[kChannelCount][3] = {
        {0, 0, 0},       {230, 159, 0},  {86, 180, 233}, {0, 158, 115},
        {200, 180, 0},   {0, 114, 178},  {213, 94, 0},   {204, 121, 167},
    };
    const auto& c = rgb[channel % kChannelCount];
    return wxColour(c[0], c[1], c[2]);
}

wxPen ChannelPen(int channel)
{
    // Colour and a second cue: the last four channels are dashed, so that
    // a reader who cannot tell two colours apart still tells the lines.
    wxPen pen(ChannelColour(channel), 2, channel % kChannelCount >= 4 ? wxPENSTYLE_SHORT_DASH : wxPENSTYLE_SOLID);
    pen.SetCap(wxCAP_BUTT);
    return pen;
}

namespace {

// A polyline in dashes counted from its first point: drawn as solid
// strokes, so that each dash falls where it fell when more of the line, or
// less, was drawn.
template <class Shows>
void DrawDashed(wxDC& dc, const std::vector<wxPoint>& points, double on, double off, const Shows& shows)
{
    std::vector<wxPoint2DDouble> from, to;
    double phase = 0;  // along the pattern, 0 .. on + off
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double x0 = points[i - 1].x, y0 = points[i - 1].y;
        const double dx = points[i].x - x0, dy = points[i].y - y0;
        const double length = std::hypot(dx, dy);
        double at = 0;
        while (at < length) {
            const bool dash = phase < on;
            const double run = std::min(length - at, dash ? on - phase : on + off - phase);
            if (dash) {
                const int xa = wxRound(x0 + dx * at / length);
                const int xb = wxRound(x0 + dx * (at + run) / length);
                if (shows(std::min(xa, xb), std::max(xa, xb))) {
                    from.emplace_back(xa, wxRound(y0 + dy * at / length));
                    to.emplace_back(xb, wxRound(y0 + dy * (at + run) / length));
                }
            }
            at += run;
            phase += run;
            if (phase >= on + off)
                phase = 0;
        }
    }
    // All the dashes in one stroke where the drawing has a graphics context
    // (wxGTK); one by one where lines are cheap (GDI).
    if (wxGraphicsContext* gc = dc.GetGraphicsContext()) {
        if (!from.empty()) {
            gc->SetPen(dc.GetPen());
            gc->StrokeLines(from.size(), from.data(), to.data());
        }
        return;
    }
    for (std::size_t i = 0; i < from.size(); ++i)
        dc.DrawLine(wxRound(from[i].m_x), wxRound(from[i].m_y), wxRound(to[i].m_x), wxRound(to[i].m_y));
}

wxWindow* Swatch(wxWindow* parent, int channel)
{
    const wxSize size = parent->FromDIP(wxSize(28, 10));
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(ChannelPen(channel));
        dc.DrawLine(1, size.y / 2, size.x - 1, size.y / 2);
    }
    return new wxStaticBitmap(parent, wxID_ANY, bitmap);
}

}  // namespace

ChartWindow::ChartWindow(wxWindow* parent, Measurements* measurements)
    : wxFrame(parent, wxID_ANY, U8("Morvik — wykres"), wxDefaultPosition,
              parent ? parent->FromDIP(wxSize(900, 640)) : wxSize(900, 640)),
      measurements_(measurements), history_(measurements->Readings()), timer_(this)
{
    std::fill(std::begin(shown_), std::end(shown_), true);
    auto* panel = new wxPanel(this);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticText(panel, wxID_ANY, U8("Przedział czasu:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    span_ = new wxChoice(panel, wxID_ANY);
    for (const char* s : {"10 s", "1 min", "5 min", "30 min"})
        span_->Append(U8(s));
    span_->SetSelection(1);
    top->Add(span_, 0, wxALL, 4);
    top->Add(new wxStaticText(panel, wxID_ANY, U8("Oś wartości:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    range_ = new wxChoice(panel, wxID_ANY);
    range_->Append(U8("pełny zakres"));
    range_->Append(U8("dopasowana do odczytów"));
    range_->SetSelection(0);
    top->Add(range_, 0, wxALL, 4);
    pause_ = new wxButton(panel, wxID_ANY, U8("Wstrzymaj"));
    top->Add(pause_, 0, wxALL, 4);
    auto* save = new wxButton(panel, wxID_ANY, U8("Zapisz obraz…"));
    top->Add(save, 0, wxALL, 4);

    plot_ = new wxWindow(panel, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(600, 420)), wxFULL_REPAINT_ON_RESIZE);
    plot_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    scroll_ = new wxScrollBar(panel, wxID_ANY);
    scroll_->Enable(false);

    // The figures beside each box have a fixed width: their text changes
    // with every reading and must not move the layout.
    auto* legend = new wxFlexGridSizer(4, 6, 2, 8);
    for (int k = 0; k < kChannelCount; ++k) {
        channels_[k] = new wxCheckBox(panel, wxID_ANY, wxString::Format("AC%d", k));
        channels_[k]->SetValue(true);
        // The box's text stays in the window's own colour (readable on its
        // background); a swatch beside it shows the line's colour and dash.
        legend->Add(Swatch(panel, k), 0, wxALIGN_CENTER_VERTICAL);
        figures_[k] = new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                       wxSize(channels_[k]->GetTextExtent(U8("0,00 V  min. 0,00 V  maks. 0,00 V  śr. 0,00 VW")).x, -1),
                                       wxST_NO_AUTORESIZE);
        legend->Add(channels_[k], 0, wxALIGN_CENTER_VERTICAL);
        legend->Add(figures_[k], 0, wxALIGN_CENTER_VERTICAL);
        channels_[k]->Bind(wxEVT_CHECKBOX, [this, k](wxCommandEvent& e) { ShowChannel(k, e.IsChecked()); });
    }
    readout_ = new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(top, 0, wxEXPAND);
    sizer->Add(plot_, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
    sizer->Add(scroll_, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    sizer->Add(legend, 0, wxEXPAND | wxALL, 6);
    sizer->Add(readout_, 0, wxEXPAND | wxALL, 6);
    panel->SetSizer(sizer);

    span_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetSpan(kSpans[span_->GetSelection()]); });
    range_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetAutoRange(range_->GetSelection() == 1); });
    pause_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Pause(!paused_); });
    save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
#if wxUSE_LIBPNG
        wxFileDialog dialog(this, U8("Zapisz obraz wykresu"), wxEmptyString, wxT("wykres.png"),
                            U8("Obraz PNG (*.png)|*.png"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
#else
        wxFileDialog dialog(this, U8("Zapisz obraz wykresu"), wxEmptyString, wxT("wykres.bmp"),
                            U8("Obraz BMP (*.bmp)|*.bmp"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
#endif
        std::string why;
        if (dialog.ShowModal() == wxID_OK && !SavePng(dialog.GetPath(), &why))
            wxMessageBox(U8("Nie udało się zapisać obrazu do pliku ") + dialog.GetPath() + U8(": ") +
                             U8(why.c_str()) + U8("."),
                         U8("Morvik — wykres"), wxOK | wxICON_ERROR, this);
    });
    plot_->Bind(wxEVT_PAINT, &ChartWindow::OnPaint, this);
    plot_->Bind(wxEVT_MOTION, &ChartWindow::OnMotion, this);
    plot_->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { PointAt(-1); });
    scroll_->Bind(wxEVT_SCROLL_CHANGED, &ChartWindow::OnScroll, this);
    scroll_->Bind(wxEVT_SCROLL_THUMBTRACK, &ChartWindow::OnScroll, this);
    Bind(wxEVT_TIMER, &ChartWindow::OnTimer, this);
    timer_.Start(kRedrawMs);

    // A lane is as high as its name's font needs at this display's scale.
    // The plot is drawn apart from the window (kept, and for the saved
    // picture), where a new font may take the size it has at 96 DPI
    // (wxMSW): the names get the size the window gives the font.
    {
        const wxFont font(wxFontInfo(7));
        wxClientDC dc(plot_);
        dc.SetFont(font);
        const int onScreen = dc.GetCharHeight();
        laneHeight_ = std::max(FromDIP(kLaneHeight), onScreen + 1);
        wxBitmap probe(1, 1, 24);
        wxMemoryDC apart(probe);
        apart.SetFont(font);
        const int drawn = apart.GetCharHeight();
        laneFont_ = font;
        if (drawn > 0 && drawn != onScreen)
            laneFont_.SetFractionalPointSize(7.0 * onScreen / drawn);
    }
    // The program's icon, and a place beside the main window where the
    // display has room for it, not over it.
    if (auto* owner = dynamic_cast<wxTopLevelWindow*>(parent ? wxGetTopLevelParent(parent) : nullptr)) {
        SetIcons(owner->GetIcons());
        const int d = wxDisplay::GetFromWindow(owner);
        const wxRect area = wxDisplay(d == wxNOT_FOUND ? 0u : static_cast<unsigned>(d)).GetClientArea();
        const wxRect main = owner->GetRect();
        const wxSize size = GetSize();
        const int gap = FromDIP(8);
        const int y = std::max(area.y, std::min(main.y, area.GetBottom() + 1 - size.y));
        if (main.GetRight() + gap + size.x <= area.GetRight() + 1)
            Move(main.GetRight() + gap, y);
        else if (main.x - gap - size.x >= area.x)
            Move(main.x - gap - size.x, y);
    }
}

ChartWindow::~ChartWindow()
{
    timer_.Stop();
    measurements_->ChartGone();
}

int64_t ChartWindow::NowMs() const
{
    return history_.Started() ? history_.MsAt(clock_ ? clock_() : Clock::now()) : 0;
}

void ChartWindow::SetClock(std::function<Clock::time_point()> now)
{
    clock_ = std::move(now);
    RefreshView(true);
}

void ChartWindow::SetSpan(int seconds)
{
    spanMs_ = static_cast<int64_t>(seconds) * 1000;
    for (int i = 0; i < 4; ++i)
        if (kSpans[i] == seconds && span_->GetSelection() != i)
            span_->SetSelection(i);
    UpdateScrollBar();
    RefreshView(true);
}

void ChartWindow::SetAutoRange(bool automatic)
{
    autoRange_ = automatic;
    range_->SetSelection(automatic ? 1 : 0);
    RefreshView(true);
}

void ChartWindow::Pause(bool paused)
{
    paused_ = paused;
    pausedAtMs_ = NowMs();
    pausedWallMs_ = wxGetUTCTimeMillis().GetValue();
    backMs_ = 0;
    pause_->SetLabel(U8(paused ? "Wznów" : "Wstrzymaj"));
    UpdateScrollBar();
    RefreshView(true);
}

void ChartWindow::UpdateScrollBar()
{
    // While paused the bar reaches from the history's start to the moment of
    // the pause, in tenths of the span.
    if (!paused_) {
        scroll_->SetScrollbar(0, 1, 1, 1);
        scroll_->Enable(false);
        return;
    }
    const int64_t step = std::max<int64_t>(spanMs_ / 10, 1);
    const int positions = static_cast<int>(std::max<int64_t>(pausedAtMs_ - spanMs_, 0) / step) + 1;
    scroll_->SetScrollbar(positions - 1, 1, positions, 10);
    scroll_->Enable(positions > 1);
}

void ChartWindow::OnScroll(wxScrollEvent&)
{
    const int64_t step = std::max<int64_t>(spanMs_ / 10, 1);
    backMs_ = static_cast<int64_t>(scroll_->GetRange() - 1 - scroll_->GetThumbPosition()) * step;
    RefreshView(true);
}

void ChartWindow::ShowChannel(int channel, bool shown)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    shown_[channel] = shown;
    channels_[channel]->SetValue(shown);
    RefreshView(true);
}

void ChartWindow::PointAt(int x)
{
    if (x == pointerX_)
        return;
    pointerX_ = x;
    dirty_ = true;
}

void ChartWindow::OnMotion(wxMouseEvent& event)
{
    PointAt(event.GetX());
}

void ChartWindow::OnTimer(wxTimerEvent&)
{
    RefreshView(false);
}

// Redraws when the user changed something or, in the live view, when new
// readings came: never more often than the timer runs.
void ChartWindow::RefreshView(bool force)
{
    if (!IsShown())
        return;
    const auto now = Clock::now();
    // New readings show once the plot has moved by a pixel column: at long
    // spans that is seldom.
    const int width = std::max(plot_->GetClientSize().x - plot_->FromDIP(kLeft + kRight), 1);
    const auto every = std::chrono::milliseconds(std::max<int64_t>(kPollCycleMs, spanMs_ / width));
    const bool fresh = !paused_ && history_.Generation() != drawnGeneration_ && now - lastDataRedraw_ >= every;
    // The legend's figures follow new readings once a poll cycle (each
    // channel has one reading in it): a change of a label's text costs the
    // toolkit more than the plot's redraw does.
    const bool legendDue = now - lastLegend_ >= std::chrono::milliseconds(kPollCycleMs);
    if (!force && !dirty_ && !fresh) {
        if (legendLate_ && legendDue) {
            legendLate_ = false;
            lastLegend_ = now;
            UpdateLegend(CurrentView());
        }
        return;
    }
    if (fresh)
        lastDataRedraw_ = now;
    const bool legend = force || dirty_ || fresh || legendDue;
    legendLate_ = !legend;
    dirty_ = false;
    drawnGeneration_ = history_.Generation();
    const View view = CurrentView();
    if (legend) {
        lastLegend_ = now;
        UpdateLegend(view);
    }
    const wxString readout = Readout();
    if (readout_->GetLabel() != readout)
        readout_->SetLabel(readout);
    plotDue_ = true;
    plot_->Refresh(false);
}

ChartWindow::View ChartWindow::CurrentView() const
{
    View v;
    v.spanMs = spanMs_;
    v.endMs = paused_ ? pausedAtMs_ - backMs_ : NowMs();
    v.mode = 0;
    // The mode of the latest reading the view shows: paused, later
    // readings change nothing.
    int64_t latest = -1;
    for (int k = 0; k < kChannelCount; ++k) {
        const auto& ring = history_.Analogue(k);
        const std::size_t i = FirstFrom(ring, v.endMs + 1);
        if (i > 0 && static_cast<int64_t>(ring[i - 1].ms) > latest) {
            latest = ring[i - 1].ms;
            v.mode = ring[i - 1].mode;
        }
    }
    if (v.mode == 0)
        v.mode = '5';
    v.yMin = 0.0;
    v.yMax = ModeFullScale(v.mode);
    if (autoRange_) {
        double lo = 1e300;
        double hi = -1e300;
        for (int k = 0; k < kChannelCount; ++k) {
            if (!shown_[k])
                continue;
            const auto& ring = history_.Analogue(k);
            for (std::size_t i = FirstFrom(ring, v.endMs - v.spanMs); i < ring.Size(); ++i) {
                if (ring[i].ms > v.endMs)
                    break;
                if (ring[i].mode != v.mode)
                    continue;
                lo = std::min(lo, static_cast<double>(ring[i].value));
                hi = std::max(hi, static_cast<double>(ring[i].value));
            }
        }
        if (lo <= hi) {
            const double pad = std::max((hi - lo) * 0.1, v.yMax * 0.01);
            v.yMin = lo - pad;
            v.yMax = hi + pad;
        }
    }
    return v;
}

wxString ChartWindow::LegendText(int channel) const
{
    return channel >= 0 && channel < kChannelCount ? figures_[channel]->GetLabel() : wxString();
}

void ChartWindow::UpdateLegend(const View& view)
{
    for (int k = 0; k < kChannelCount; ++k) {
        const auto& ring = history_.Analogue(k);
        wxString label;
        double lo = 1e300, hi = -1e300, sum = 0;
        int n = 0;
        for (std::size_t i = FirstFrom(ring, view.endMs - view.spanMs); i < ring.Size(); ++i) {
            if (ring[i].ms > view.endMs)
                break;
            if (ring[i].mode != view.mode)
                continue;
            lo = std::min(lo, static_cast<double>(ring[i].value));
            hi = std::max(hi, static_cast<double>(ring[i].value));
            sum += ring[i].value;
            ++n;
        }
        // The last value the view shows, the live one unless paused.
        const std::size_t last = FirstFrom(ring, view.endMs + 1);
        if (last > 0 && ring[last - 1].mode == view.mode)
            label += ValueText(ring[last - 1].value, view.mode);
        if (n > 0)
            label += wxT("  min. ") + ValueText(lo, view.mode) + wxT("  maks. ") + ValueText(hi, view.mode) +
                     U8("  śr. ") + ValueText(sum / n, view.mode);
        if (figures_[k]->GetLabel() != label)
            figures_[k]->SetLabel(label);
    }
}

wxString ChartWindow::Readout() const
{
    if (pointerX_ < 0 || !history_.Started())
        return wxEmptyString;
    const View view = CurrentView();
    const Geometry g = GeometryFor(plot_, laneHeight_, plot_->GetClientSize(), view.endMs, view.spanMs);
    if (pointerX_ < g.left || pointerX_ > g.right)
        return wxEmptyString;
    const int64_t t = g.startMs + (pointerX_ - g.left) * g.spanMs / std::max(g.right - g.left, 1);
    const wxDateTime at = wxDateTime::UNow() - wxTimeSpan::Milliseconds(NowMs() - t);
    wxString text = U8("godzina ") + at.Format("%H:%M:%S,") + wxString::Format("%03d", at.GetMillisecond());
    for (int k = 0; k < kChannelCount; ++k) {
        if (!shown_[k])
            continue;
        const auto& ring = history_.Analogue(k);
        const std::size_t i = FirstFrom(ring, t + 1);
        text += wxString::Format("   AC%d ", k);
        if (i == 0 || t - static_cast<int64_t>(ring[i - 1].ms) > kGapMs)
            text += U8("—");
        else
            text += ValueText(ring[i - 1].value, ring[i - 1].mode);
    }
    return text;
}

void ChartWindow::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(plot_);
    // The toolkit asks for paints of its own (a legend's new text lays the
    // window out again): those show the kept plot as it is. The plot moves
    // on only when a redraw was asked for, or when it no longer fits.
    if (plotDue_ || !kept_.valid || kept_.size != plot_->GetClientSize()) {
        plotDue_ = false;
        UpdatePlot();
    }
    dc.DrawBitmap(drawn_, 0, 0);
    DrawPointer(dc, plot_->GetClientSize(), kept_.view);
    ++redraws_;
}

wxBitmap ChartWindow::Render() const
{
    const wxSize size = plot_->GetClientSize();
    wxBitmap bitmap(std::max(size.x, 1), std::max(size.y, 1), 24);
    wxMemoryDC dc(bitmap);
    const View view = CurrentView();
    Draw(dc, size, view);
    DrawPointer(dc, size, view);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

wxBitmap ChartWindow::Shown() const
{
    return drawn_.IsOk() ? drawn_.GetSubBitmap(wxRect(0, 0, drawn_.GetWidth(), drawn_.GetHeight())) : wxBitmap();
}

int64_t ChartWindow::FirstOpenColumn(const View& view, int64_t spanColumns, int left) const
{
    // A new reading joins the last one: the line from the column before
    // the last reading's column changes, and a lane from its last
    // reading's column on.
    const TimeScale scale{left, left + static_cast<int>(spanColumns), view.endMs - view.spanMs, view.spanMs};
    int64_t open = scale.Column(view.endMs);
    for (int k = 0; k < kChannelCount; ++k) {
        const auto& ring = history_.Analogue(k);
        std::size_t i = FirstFrom(ring, view.endMs + 1);
        if (i == 0)
            continue;
        const int64_t last = scale.Column(ring[i - 1].ms);
        while (i > 1 && scale.Column(ring[i - 1].ms) == last)
            --i;
        open = std::min(open, scale.Column(ring[i - 1].ms));
    }
    for (int port = 0; port < kPortCount; ++port) {
        const auto& ring = history_.Port(port);
        const std::size_t i = FirstFrom(ring, view.endMs + 1);
        if (i > 0)
            open = std::min(open, scale.Column(ring[i - 1].ms));
    }
    return open;
}

void ChartWindow::UpdatePlot()
{
    const wxSize size(std::max(plot_->GetClientSize().x, 1), std::max(plot_->GetClientSize().y, 1));
    const View view = CurrentView();
    const Geometry g = GeometryFor(plot_, laneHeight_, size, view.endMs, view.spanMs);
    const TimeScale scale = g.Scale();
    const int64_t endColumn = scale.Column(view.endMs);
    const bool started = history_.Started();
    // What changes the whole drawing: the window's size, the span, the
    // value axis, the channels shown, pausing and scrolling.
    bool whole = !kept_.valid || kept_.size != size || kept_.view.spanMs != view.spanMs ||
                 kept_.view.yMin != view.yMin || kept_.view.yMax != view.yMax || kept_.view.mode != view.mode ||
                 kept_.paused != paused_ || kept_.started != started || !std::equal(shown_, shown_ + kChannelCount, kept_.shown) ||
                 !started;
    if (!whole && paused_ && kept_.view.endMs == view.endMs)
        return;  // paused and not scrolled: nothing to draw
    const int64_t k = endColumn - kept_.endColumn;
    whole = whole || paused_ || k < 0 || k >= g.right - g.left;
    if (whole) {
        // As many pixels as the display has (more than the window's size
        // says where the desktop scales), so that the kept plot is sharp.
        const double scale = plot_->GetContentScaleFactor();
        if (!drawn_.IsOk() || drawn_.GetLogicalWidth() != size.x || drawn_.GetLogicalHeight() != size.y ||
            drawn_.GetScaleFactor() != scale) {
            drawn_.CreateScaled(size.x, size.y, 24, scale);
            spare_.CreateScaled(size.x, size.y, 24, scale);
        }
        wxMemoryDC dc(drawn_);
        Draw(dc, size, view);
        // The spare starts as this drawing: the parts outside the plot stay
        // as they are while it scrolls.
        wxMemoryDC spare(spare_);
        spare.Blit(0, 0, size.x, size.y, &dc, 0, 0);
    } else {
        // The time line moved by k columns: the drawing moves left by as
        // many pixels, and the columns that can differ are drawn anew.
        const int top = g.top;
        const int bottom = g.lanesTop + kLineCount * g.lane + 2;
        std::vector<std::pair<int, int>> columns;  // x ranges to draw
        {
            wxMemoryDC from(drawn_);
            wxMemoryDC dc(spare_);
            dc.Blit(g.left, top, g.right + 1 - g.left - static_cast<int>(k), bottom - top, &from,
                    g.left + static_cast<int>(k), top);
        }
        std::swap(drawn_, spare_);
        const int kx = static_cast<int>(k);
        columns.emplace_back(g.right - static_cast<int>(endColumn - kept_.openColumn) - kReach, g.right + kReach);
        columns.emplace_back(g.left, g.left + kReach);
        // The time marks stay where they are while the drawing moves under
        // them.
        if (kx > 0)
            for (const TimeTick& tick : TimeTicks(view.endMs, view.spanMs, false, 0)) {
                const int x = g.right - static_cast<int>((view.endMs - tick.ms) * (g.right - g.left) / view.spanMs);
                columns.emplace_back(x - kx - kReach, x + kReach);
            }
        std::sort(columns.begin(), columns.end());
        std::vector<std::pair<int, int>> merged;
        for (const auto& c : columns) {
            if (!merged.empty() && c.first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, c.second);
            else
                merged.push_back(c);
        }
        Parts parts;
        parts.top = top;
        parts.bottom = bottom;
        for (const auto& c : merged) {
            const int from = std::max(c.first, g.left);
            const int to = std::min(c.second, g.right + kReach);
            if (from <= to)
                parts.xs.emplace_back(from, to);
        }
        wxMemoryDC dc(drawn_);
        Draw(dc, size, view, &parts);
    }
    kept_.valid = true;
    kept_.size = size;
    kept_.view = view;
    kept_.paused = paused_;
    kept_.started = started;
    std::copy(shown_, shown_ + kChannelCount, kept_.shown);
    kept_.endColumn = endColumn;
    kept_.openColumn = started ? FirstOpenColumn(view, g.right - g.left, g.left) : endColumn;
}

wxBitmap ChartWindow::RenderForReport() const
{
    // The plot, then what a report needs to read it: the span, the date and
    // time of the right edge, the port, and the legend with its figures.
    const wxBitmap plot = Render();
    wxMemoryDC dc;
    dc.SetFont(GetFont());
    const int line = dc.GetCharHeight() + FromDIP(4);
    const int swatch = FromDIP(28);
    wxBitmap out(plot.GetWidth(), plot.GetHeight() + line * 5 + FromDIP(8), 24);
    dc.SelectObject(out);
    dc.SetFont(GetFont());
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.DrawBitmap(plot, 0, 0);
    dc.SetTextForeground(*wxBLACK);
    const View view = CurrentView();
    const wxDateTime edge = wxDateTime::UNow() - wxTimeSpan::Milliseconds(NowMs() - view.endMs);
    wxString caption = U8("Morvik — wykres   przedział ") + span_->GetStringSelection() + wxT("   ") +
                       edge.Format("%Y-%m-%d %H:%M:%S");
    if (history_.Started() && g_probePort > 0)
        caption += wxString::Format("   COM%d", g_probePort);
    int y = plot.GetHeight() + FromDIP(4);
    dc.DrawText(caption, FromDIP(8), y);
    y += line;
    for (int k = 0; k < kChannelCount; ++k) {
        const int x = FromDIP(8) + (k % 2) * plot.GetWidth() / 2;
        const int rowY = y + (k / 2) * line;
        dc.SetPen(ChannelPen(k));
        dc.DrawLine(x, rowY + line / 2, x + swatch, rowY + line / 2);
        wxString text = wxString::Format("AC%d", k) + (shown_[k] ? wxString() : U8(" (ukryty)"));
        text += wxT("  ") + figures_[k]->GetLabel();
        dc.DrawText(text, x + swatch + FromDIP(6), rowY);
    }
    dc.SelectObject(wxNullBitmap);
    return out;
}

bool ChartWindow::SavePng(const wxString& path, std::string* why) const
{
#if wxUSE_LIBPNG
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    const wxBitmapType type = wxBITMAP_TYPE_PNG;
#else
    // A toolkit built without libpng (the Windows program's) writes BMP.
    const wxBitmapType type = wxBITMAP_TYPE_BMP;
#endif
    // The picture is made in memory and written here, so that a failure
    // has the system's reason, said in Polish.
    wxMemoryOutputStream picture;
    {
        wxLogNull quiet;
        if (!RenderForReport().ConvertToImage().SaveFile(picture, type)) {
            if (why)
                *why = "nie udało się utworzyć obrazu";
            return false;
        }
    }
    std::vector<char> bytes(picture.GetSize());
    picture.CopyTo(bytes.data(), bytes.size());
    errno = 0;
#ifdef _WIN32
    std::FILE* f = _wfopen(path.wc_str(), L"wb");
#else
    std::FILE* f = std::fopen(path.fn_str(), "wb");
#endif
    if (f == nullptr) {
        if (why)
            *why = WriteErrorText(errno ? errno : EIO);
        return false;
    }
    errno = 0;
    bool saved = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
    int error = errno;
    saved = std::fclose(f) == 0 && saved;
    if (error == 0)
        error = errno;
    if (!saved && why)
        *why = WriteErrorText(error ? error : EIO);
    return saved;
}

void ChartWindow::Draw(wxDC& dc, const wxSize& size, const View& view, const Parts* only) const
{
    // Every clip is within the parts, when given.
    wxRegion parts;
    if (only)
        for (const auto& x : only->xs)
            parts.Union(wxRect(x.first, only->top, x.second - x.first + 1, only->bottom - only->top));
    auto clipTo = [&](int x, int y, int w, int h) {
        dc.DestroyClippingRegion();
        if (!only) {
            dc.SetClippingRegion(x, y, w, h);
            return;
        }
        wxRegion r(parts);
        r.Intersect(wxRect(x, y, w, h));
        if (r.IsEmpty())
            dc.SetClippingRegion(0, 0, 0, 0);
        else
            dc.SetDeviceClippingRegion(r);
    };
    dc.SetFont(plot_->GetFont());
    if (only) {
        clipTo(0, 0, size.x, size.y);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        for (const auto& x : only->xs)
            dc.DrawRectangle(x.first, only->top, x.second - x.first + 1, only->bottom - only->top);
    } else {
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
    }
    dc.SetTextForeground(*wxBLACK);
    if (!history_.Started()) {
        const wxString text = U8("Brak odczytów do pokazania: karta nie jest połączona.");
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
        dc.DestroyClippingRegion();
        return;
    }
    const Geometry g = GeometryFor(plot_, laneHeight_, size, view.endMs, view.spanMs);
    const double ySpan = std::max(view.yMax - view.yMin, 1e-9);
    auto yOf = [&](double v) {
        return g.analogueBottom - static_cast<int>((v - view.yMin) * (g.analogueBottom - g.top) / ySpan);
    };
    const int columns = g.right - g.left;
    // Whether something from x0 to x1 reaches into what is drawn (the
    // rest is not drawn at all: the parts are narrow).
    auto shows = [&](int x0, int x1) {
        x0 -= kReach;
        x1 += kReach;
        if (!only)
            return x1 >= g.left && x0 <= g.right;
        return std::any_of(only->xs.begin(), only->xs.end(),
                           [&](const std::pair<int, int>& p) { return x1 >= p.first && x0 <= p.second; });
    };
    // A polyline (x never falling) only where it reaches into what is
    // drawn, a little beyond: where it is cut off, no join or end shows.
    std::vector<std::pair<int, int>> reach;
    for (const auto& p : only ? only->xs : std::vector<std::pair<int, int>>{{g.left, g.right}}) {
        const int a = p.first - 2 * kReach;
        const int b = p.second + 2 * kReach;
        if (!reach.empty() && a <= reach.back().second)
            reach.back().second = std::max(reach.back().second, b);
        else
            reach.emplace_back(a, b);
    }
    // The lines are kept and drawn once all are known. Where each is its
    // own stroke, each stretch is clipped to its own parts (two strokes over
    // one pixel would shade a line's edge twice), so that the clip changes
    // once for each.
    const wxRect plotArea(g.left, g.top, g.right - g.left + 1, size.y - g.top);
    struct Stroke {
        wxPen pen;
        std::vector<wxPoint> points;
    };
    std::vector<Stroke> strokes;
    auto drawLines = [&](std::vector<wxPoint>& points) { strokes.push_back(Stroke{dc.GetPen(), std::move(points)}); };
    // Whether x0..x1 reaches into a stretch.
    auto reaches = [&](int x0, int x1) {
        return std::any_of(reach.begin(), reach.end(),
                           [&](const std::pair<int, int>& r) { return x1 >= r.first && x0 <= r.second; });
    };
    // The points of a polyline that reach into stretch r: [from, to].
    auto slice = [](const std::vector<wxPoint>& points, const std::pair<int, int>& r, std::size_t* from,
                    std::size_t* to) {
        const std::size_t n = points.size();
        *from = 0;
        while (*from + 1 < n && points[*from + 1].x < r.first)
            ++*from;
        *to = *from;
        while (*to + 1 < n && points[*to].x <= r.second)
            ++*to;
        return *to > *from && points[*to].x >= r.first && points[*from].x <= r.second;
    };
    auto drawStrokes = [&] {
        if (wxGraphicsContext* gc = dc.GetGraphicsContext()) {
            // With a graphics context (wxGTK) a stroke costs more than the
            // lines in it: the lines of one pen go in one path, the pieces
            // of every stretch together (joined where they meet), stroked
            // once under the clip of all the parts. One stroke shades each
            // pixel once, however its pieces overlap.
            wxGraphicsPath path;
            const wxPen* pathPen = nullptr;
            auto strokePath = [&] {
                if (pathPen) {
                    gc->SetPen(*pathPen);
                    gc->StrokePath(path);
                }
                pathPen = nullptr;
            };
            for (const Stroke& stroke : strokes) {
                const std::vector<wxPoint>& points = stroke.points;
                std::vector<std::pair<std::size_t, std::size_t>> pieces;
                for (const auto& r : reach) {
                    std::size_t from = 0, to = 0;
                    if (!slice(points, r, &from, &to))
                        continue;
                    if (!pieces.empty() && from <= pieces.back().second)
                        pieces.back().second = std::max(pieces.back().second, to);
                    else
                        pieces.emplace_back(from, to);
                }
                if (pieces.empty())
                    continue;
                if (pathPen && !(*pathPen == stroke.pen))
                    strokePath();
                if (!pathPen) {
                    path = gc->CreatePath();
                    pathPen = &stroke.pen;
                }
                for (const auto& piece : pieces) {
                    path.MoveToPoint(points[piece.first].x, points[piece.first].y);
                    for (std::size_t i = piece.first + 1; i <= piece.second; ++i)
                        path.AddLineToPoint(points[i].x, points[i].y);
                }
            }
            strokePath();
            strokes.clear();
            return;
        }
        for (const auto& r : reach) {
            if (reach.size() > 1) {
                const wxRect own = wxRect(r.first, g.top, r.second - r.first + 1, size.y - g.top).Intersect(plotArea);
                if (own.IsEmpty())
                    continue;
                clipTo(own.x, own.y, own.width, own.height);
            }
            for (const Stroke& stroke : strokes) {
                std::size_t from = 0, to = 0;
                if (!slice(stroke.points, r, &from, &to))
                    continue;
                dc.SetPen(stroke.pen);
                dc.DrawLines(static_cast<int>(to - from + 1), stroke.points.data() + from);
            }
        }
        if (reach.size() > 1)
            clipTo(plotArea.x, plotArea.y, plotArea.width, plotArea.height);
        strokes.clear();
    };
    const int64_t startColumn = g.Scale().Column(g.startMs);
    // The time of column n's start (counted from time 0).
    auto columnMs = [&](int64_t n) { return -FloorDiv(-n * g.spanMs, columns); };

    // Grid and value axis.
    dc.SetPen(wxPen(wxColour(225, 225, 225)));
    for (int i = 0; i <= 5; ++i) {
        const double v = view.yMin + ySpan * i / 5;
        const int y = yOf(v);
        dc.DrawLine(g.left, y, g.right, y);
        if (only)
            continue;  // the parts are all within the plot
        const wxString label = ValueText(v, view.mode);
        dc.DrawText(label, g.left - 6 - dc.GetTextExtent(label).x, y - 7);
    }
    // Marks at round times: live counted back from now, where they stay
    // while the readings move; paused the times of day the visible span
    // stands at.
    const int64_t wallEndMs = paused_ ? pausedWallMs_ - backMs_ : wxGetUTCTimeMillis().GetValue();
    const int64_t step = TickStepMs(view.spanMs);
    for (const TimeTick& tick :
         TimeTicks(view.endMs, view.spanMs, paused_, wallEndMs + int64_t{LocalUtcOffsetMin(wallEndMs)} * 60000)) {
        const int x = paused_ ? g.X(tick.ms)
                              : g.right - static_cast<int>((view.endMs - tick.ms) * columns / view.spanMs);
        if (!shows(x, x))
            continue;
        dc.DrawLine(x, g.top, x, g.lanesTop + kLineCount * g.lane);
        if (only)
            continue;
        const wxString label =
            paused_ ? wxDateTime(wxLongLong(wallEndMs - (view.endMs - tick.ms))).Format(step < 60000 ? "%H:%M:%S" : "%H:%M")
                    : wxString::FromUTF8(tick.label.c_str());
        const int w = dc.GetTextExtent(label).x;
        dc.DrawText(label, std::max(2, std::min(x - w / 2, size.x - w - 2)), size.y - g.axis + 4);
    }
    dc.SetPen(*wxGREY_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(g.left, g.top, g.right - g.left + 1, g.analogueBottom - g.top + 1);

    clipTo(g.left, g.top, g.right - g.left + 1, size.y - g.top);

    // Changes of the read mode: a marked line with the new mode (looked for
    // a label's width before the span too, as its label reaches in).
    std::vector<std::pair<int64_t, char>> changes;
    const int64_t labelsFromMs = columnMs(startColumn - plot_->FromDIP(160));
    for (int k = 0; k < kChannelCount; ++k) {
        const auto& ring = history_.Analogue(k);
        for (std::size_t i = std::max<std::size_t>(FirstFrom(ring, labelsFromMs), 1); i < ring.Size(); ++i) {
            if (ring[i].ms > view.endMs)
                break;
            if (ring[i].mode != ring[i - 1].mode &&
                std::none_of(changes.begin(), changes.end(), [&](const std::pair<int64_t, char>& c) {
                    return c.second == ring[i].mode && std::llabs(c.first - ring[i].ms) < 2 * kGapMs;
                }))
                changes.emplace_back(ring[i].ms, ring[i].mode);
        }
    }
    dc.SetPen(wxPen(wxColour(120, 120, 120), 1, wxPENSTYLE_SHORT_DASH));
    for (const auto& c : changes) {
        const int x = g.X(c.first);
        if (!shows(x, x + plot_->FromDIP(160)))
            continue;
        dc.DrawLine(x, g.top, x, g.analogueBottom);
        dc.DrawText(U8("zakres ") + U8(ModeName(c.second, true)), x + 3, g.top + 2);
    }

    // The analogue channels: a line through readings of one mode with no
    // gap between them, in pieces that begin at fixed columns; reduced from
    // the piece before the one the line enters the span in.
    for (int k = 0; k < kChannelCount; ++k) {
        if (!shown_[k])
            continue;
        const auto& ring = history_.Analogue(k);
        const std::size_t enter = FirstFrom(ring, g.startMs);
        const int64_t enterColumn = enter > 0 ? g.Scale().Column(ring[enter - 1].ms) : startColumn;
        const int64_t fromColumn = (FloorDiv(std::min(enterColumn, startColumn), kPieceColumns) - 1) * kPieceColumns;
        const TimeScale scale{g.left - static_cast<int>(startColumn - fromColumn), g.right, columnMs(fromColumn),
                              g.spanMs, columns};
        // A dashed line's dashes are drawn one by one (counted from each
        // piece's start); the toolkit's own would start anew where a part of
        // the plot is drawn.
        wxPen pen = ChannelPen(k);
        const bool dashed = pen.GetStyle() != wxPENSTYLE_SOLID;
        const double dash = plot_->FromDIP(9);
        const double gap = plot_->FromDIP(6);
        pen.SetStyle(wxPENSTYLE_SOLID);
        dc.SetPen(pen);
        std::vector<wxPoint> points;
        bool piece = false;  // the points continue a run from the piece before
        auto flush = [&] {
            if (points.size() == 1 && !piece) {
                if (shows(points[0].x, points[0].x))
                    dc.DrawCircle(points[0], 2);
            } else if (points.size() > 1 && dashed) {
                DrawDashed(dc, points, dash, gap, shows);
            }
            else if (points.size() > 1)
                drawLines(points);
            points.clear();
        };
        int64_t pieceOf = INT64_MIN;
        // One column at most two points: however many readings fall in it,
        // the line passes its lowest and highest.
        for (const AnalogueColumn& c : ReduceAnalogue(ring, scale, view.endMs, view.mode)) {
            const int64_t at = FloorDiv(c.x - g.left + startColumn, kPieceColumns);
            const bool rising = c.first - c.lo <= c.hi - c.first;
            const wxPoint a(c.x, yOf(rising ? c.lo : c.hi));
            if (!c.joined) {
                flush();
                piece = false;
            } else if (at != pieceOf && !points.empty()) {
                // The next piece: this one ends at the column's first point.
                points.push_back(a);
                flush();
                piece = true;
            }
            pieceOf = at;
            points.push_back(a);
            if (c.lo != c.hi)
                points.emplace_back(c.x, yOf(rising ? c.hi : c.lo));
        }
        flush();
    }
    drawStrokes();

    // The logic lanes: a level as a line, a change as an edge; inputs thin
    // blue, outputs thicker vermilion. A column in which the line changed
    // more than once shows both levels with a light band between
    // ("changing"). They are reduced from a few columns before the span,
    // so that no trace or band begins at its edge.
    const wxPen inputPen(wxColour(0, 114, 178), 1);
    const wxPen outputPen(wxColour(213, 94, 0), 2);
    const wxBrush inputBand(wxColour(204, 227, 240));
    const wxBrush outputBand(wxColour(247, 212, 191));
    dc.SetFont(laneFont_);
    dc.SetTextForeground(wxColour(90, 90, 90));
    const int laneFontHeight = dc.GetCharHeight();
    const int laneLeft = g.left - kLeftMargin;
    const TimeScale laneScale{laneLeft, g.right, columnMs(startColumn - kLeftMargin), g.spanMs, columns};
    std::vector<LaneColumn> portLanes[kPortCount][8];
    for (int port = 0; port < kPortCount; ++port)
        ReducePort(history_.Port(port), laneScale, view.endMs, portLanes[port]);
    for (int line = 0; line < kLineCount; ++line) {
        int port = 0;
        int bit = 0;
        LineAt(line, &port, &bit);
        const int base = g.lanesTop + line * g.lane + g.lane - 2;
        const int high = g.lanesTop + line * g.lane + 2;
        if (!only) {
            dc.DestroyClippingRegion();
            dc.DrawText(LineName(line), 4, g.lanesTop + line * g.lane + (g.lane - laneFontHeight) / 2);
            clipTo(g.left, g.top, g.right - g.left + 1, size.y - g.top);
        }
        const std::vector<LaneColumn>& columns = portLanes[port][bit];
        const int n = static_cast<int>(columns.size());
        // The trace as few polylines as can be: one while the line shows a
        // single level and keeps its direction; a change is a step in it.
        std::vector<wxPoint> trace;
        bool traceOutput = false;
        auto flush = [&] {
            if (trace.size() > 1) {
                dc.SetPen(traceOutput ? outputPen : inputPen);
                drawLines(trace);
            }
            trace.clear();
        };
        for (int x = 0; x < n;) {
            const LaneColumn& c = columns[static_cast<std::size_t>(x)];
            if (!c.low && !c.high) {
                flush();
                ++x;
                continue;
            }
            if (c.low && c.high) {
                // Changing: both levels, and a light band between them.
                flush();
                int end = x + 1;
                while (end < n && columns[static_cast<std::size_t>(end)].low &&
                       columns[static_cast<std::size_t>(end)].high &&
                       columns[static_cast<std::size_t>(end)].output == c.output)
                    ++end;
                if (shows(laneLeft + x, laneLeft + end)) {
                    dc.SetPen(c.output ? outputPen : inputPen);
                    dc.SetBrush(c.output ? outputBand : inputBand);
                    dc.DrawRectangle(laneLeft + x, high, end - x, base - high + 1);
                }
                x = end;
                continue;
            }
            int end = x + 1;
            while (end < n && columns[static_cast<std::size_t>(end)].high == c.high &&
                   columns[static_cast<std::size_t>(end)].low == c.low &&
                   columns[static_cast<std::size_t>(end)].output == c.output)
                ++end;
            // A level that no stretch reaches is left out, and the trace
            // ends there: a trace is cut only where nothing of it shows.
            if (only && !reaches(laneLeft + x, laneLeft + end)) {
                flush();
                x = end;
                continue;
            }
            if (!trace.empty() && traceOutput != c.output)
                flush();
            traceOutput = c.output;
            const int y = c.high ? high : base;
            if (!trace.empty() && trace.back().y != y)
                trace.emplace_back(laneLeft + x, y);  // the edge from the level before
            else if (trace.empty())
                trace.emplace_back(laneLeft + x, y);
            trace.emplace_back(laneLeft + end, y);
            x = end;
        }
        flush();
    }
    drawStrokes();
    dc.DestroyClippingRegion();
}

void ChartWindow::DrawPointer(wxDC& dc, const wxSize& size, const View& view) const
{
    if (!history_.Started())
        return;
    const Geometry g = GeometryFor(plot_, laneHeight_, size, view.endMs, view.spanMs);
    if (pointerX_ >= g.left && pointerX_ <= g.right) {
        dc.SetPen(wxPen(wxColour(80, 80, 80), 1, wxPENSTYLE_DOT));
        dc.DrawLine(pointerX_, g.top, pointerX_, g.lanesTop + kLineCount * g.lane);
    }
}

}  // namespace measure
