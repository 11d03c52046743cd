// The chart window: the eight analogue channels on one value axis, the 22
// port lines as logic lanes below, a time axis of 10 s to 30 min, pause with
// scrolling back, a readout at the pointer and saving as PNG. It reads the
// history; it is redrawn only when the data or the user's choices change.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "measure/history.h"

class wxPen;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxDC;
class wxScrollBar;
class wxStaticText;

namespace measure {

class Measurements;

class ChartWindow : public wxFrame {
public:
    ChartWindow(wxWindow* parent, Measurements* measurements);
    ~ChartWindow() override;

    // The shown time span in seconds: 10, 60, 300 or 1800.
    void SetSpan(int seconds);
    void SetAutoRange(bool automatic);
    void Pause(bool paused);
    bool Paused() const { return paused_; }
    void ShowChannel(int channel, bool shown);
    // The pointer over the plot at x (plot window coordinates), as a mouse
    // move sets it; -1 for none.
    void PointAt(int x);
    // "godzina …   AC0 … V   …" for the pointer's place; empty without one.
    wxString Readout() const;
    // A channel's figures beside its box: value, min., maks., śr.
    wxString LegendText(int channel) const;
    // The plot as it is now, the size of its window, drawn whole.
    wxBitmap Render() const;
    // The plot as the window last showed it: kept between paints, its
    // drawing scrolled as time moves and only what changed drawn anew.
    wxBitmap Shown() const;
    // The clock the live view follows (tests step one by hand).
    void SetClock(std::function<Clock::time_point()> now);
    // The plot with a caption (span, date and time, port) and the legend
    // below it, as "Zapisz obraz…" saves it.
    wxBitmap RenderForReport() const;
    // Saves the plot as PNG (BMP where the toolkit has no PNG); false with
    // the reason in the user's words in why.
    bool SavePng(const wxString& path, std::string* why = nullptr) const;
    wxWindow* Plot() const { return plot_; }
    // Draws the view as it is now, as new readings or a user's action do;
    // a paint the toolkit asks for shows the kept plot unchanged.
    void Redraw() { RefreshView(true); }
    // Redraws since the window opened (for the benchmark).
    long Redraws() const { return redraws_; }

private:
    struct View {
        int64_t endMs;    // right edge, ms since the connection began
        int64_t spanMs;
        double yMin, yMax;
        char mode;        // the mode of the latest analogue value
    };

    void OnTimer(wxTimerEvent&);
    void OnPaint(wxPaintEvent&);
    void OnMotion(wxMouseEvent&);
    void OnScroll(wxScrollEvent&);
    void RefreshView(bool force);
    View CurrentView() const;
    // Parts of the plot: ranges of x (both ends included) between rows top
    // and bottom.
    struct Parts {
        std::vector<std::pair<int, int>> xs;
        int top = 0, bottom = 0;
    };
    // Draws the view; with only, just those parts, as a whole drawing would
    // leave them.
    void Draw(wxDC& dc, const wxSize& size, const View& view, const Parts* only = nullptr) const;
    void DrawPointer(wxDC& dc, const wxSize& size, const View& view) const;
    // Brings the kept drawing up to the current view.
    void UpdatePlot();
    // The leftmost column (counted from time 0) that readings to come can
    // change.
    int64_t FirstOpenColumn(const View& view, int64_t spanColumns, int left) const;
    void UpdateLegend(const View& view);
    void UpdateScrollBar();
    int64_t NowMs() const;

    Measurements* measurements_;
    const History& history_;
    wxWindow* plot_ = nullptr;
    wxChoice* span_ = nullptr;
    wxChoice* range_ = nullptr;
    wxButton* pause_ = nullptr;
    wxScrollBar* scroll_ = nullptr;
    wxCheckBox* channels_[kChannelCount] = {};
    wxStaticText* figures_[kChannelCount] = {};  // value, min, max, mean
    wxStaticText* readout_ = nullptr;
    wxTimer timer_;

    int64_t spanMs_ = 60000;
    bool autoRange_ = false;
    bool paused_ = false;
    int64_t pausedAtMs_ = 0;   // the live edge when paused
    int64_t backMs_ = 0;       // how far the paused view is scrolled back
    int64_t pausedWallMs_ = 0; // the wall clock (UTC ms) at the pause
    bool shown_[kChannelCount];
    int pointerX_ = -1;
    bool dirty_ = true;
    uint64_t drawnGeneration_ = ~0ull;
    Clock::time_point lastDataRedraw_{};
    Clock::time_point lastLegend_{};
    bool legendLate_ = false;  // new readings the legend has not shown yet
    long redraws_ = 0;
    bool plotDue_ = false;  // a redraw was asked for since the last paint
    int laneHeight_ = 11;
    wxFont laneFont_;  // the lane names', sized as the window sizes them
    std::function<Clock::time_point()> clock_;

    // The drawing shown, and what it was drawn for.
    struct Kept {
        bool valid = false;
        wxSize size;
        View view{};
        bool paused = false;
        bool started = false;
        bool shown[kChannelCount] = {};
        int64_t endColumn = 0;
        int64_t openColumn = 0;
    };
    Kept kept_;
    wxBitmap drawn_, spare_;
};

// Okabe–Ito colours, told apart with the common kinds of colour blindness.
wxColour ChannelColour(int channel);
// The line of a channel: its colour, dashed for AC4..AC7.
wxPen ChannelPen(int channel);

}  // namespace measure
