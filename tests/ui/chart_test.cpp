// The chart window on a real wxGTK window: what it draws is read back from
// the X server's pixels, and its pointer readout from a real motion event.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/image.h>

#include "measure/chart_window.h"
#include "measure/measurements.h"
#include "measure/recorder.h"
#include "tests/support/gui_frames.h"
#include "tests/support/gui_harness.h"

namespace {

using measure::Clock;
using std::chrono::seconds;

// The window's pixels as the X server has them.
class Pixels {
public:
    explicit Pixels(wxWindow* w)
    {
        GdkWindow* gdk = gtk_widget_get_window(w->GetHandle());
        const wxSize size = w->GetClientSize();
        pixbuf_ = gdk_pixbuf_get_from_window(gdk, 0, 0, size.x, size.y);
    }
    ~Pixels()
    {
        if (pixbuf_)
            g_object_unref(pixbuf_);
    }
    bool Valid() const { return pixbuf_ != nullptr; }
    int Height() const { return gdk_pixbuf_get_height(pixbuf_); }
    wxColour At(int x, int y) const
    {
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf_) + y * gdk_pixbuf_get_rowstride(pixbuf_) +
                          x * gdk_pixbuf_get_n_channels(pixbuf_);
        return wxColour(p[0], p[1], p[2]);
    }
    // The topmost row of column x near colour c, -1 when none.
    int RowOf(int x, const wxColour& c) const
    {
        for (int y = 0; y < Height(); ++y) {
            const wxColour p = At(x, y);
            if (std::abs(p.Red() - c.Red()) + std::abs(p.Green() - c.Green()) + std::abs(p.Blue() - c.Blue()) < 40)
                return y;
        }
        return -1;
    }

private:
    GdkPixbuf* pixbuf_ = nullptr;
};

// Waits until the plot has been painted (twice more than it was).
void WaitPainted(measure::ChartWindow* chart)
{
    const long before = chart->Redraws();
    chart->Redraw();
    guitest::PumpUntil([&] { return chart->Redraws() > before; }, 3000);
    guitest::PumpUntil([] { return false; }, 300);
}

// AC2 reads 1,00 V for the first half of the last 50 s and 4,00 V since: its
// trace sits lower on the left than on the right, disappears when its box is
// cleared, and the readout at the pointer names the value at that time.
TEST(ChartWindow, DrawsWhereAChannelChangesAndReadsOutAtThePointer)
{
    ProbeFrame* frame = guitest::OpenMainWindow<ProbeFrame>();
    measure::Measurements* m = measure::Of(frame);
    ASSERT_NE(m, nullptr);
    measure::ChartWindow* chart = m->ShowChart();
    chart->SetSize(900, 640);
    WaitPainted(chart);
    {
        // No card yet: a message, no axes.
        Pixels px(chart->Plot());
        ASSERT_TRUE(px.Valid());
        EXPECT_EQ(px.RowOf(chart->Plot()->GetClientSize().x / 4, wxColour(128, 128, 128)), -1);
    }

    const Clock::time_point now = Clock::now();
    m->LinkStarted(now - seconds(55));
    for (int s = 50; s >= 0; --s) {
        const Clock::time_point at = now - seconds(s);
        m->AnalogueRead(2, '5', s > 25 ? "1.00" : "4.00", at);
        m->AnalogueRead(5, '5', "2.50", at);
        m->PortRead(0, s % 2 ? 0x08 : 0x00, 0xFF, at);
        m->CycleEnded(true, at);
    }
    WaitPainted(chart);

    const int width = chart->Plot()->GetClientSize().x;
    const int left = width * 40 / 100;   // about 38 s ago
    const int right = width * 85 / 100;  // about 9 s ago
    const wxColour blue = measure::ChannelColour(2);
    {
        Pixels px(chart->Plot());
        const int low = px.RowOf(left, blue);
        const int high = px.RowOf(right, blue);
        ASSERT_GE(low, 0);
        ASSERT_GE(high, 0);
        EXPECT_LT(high + 30, low) << "4 V is not drawn higher than 1 V";
        // AC5 is dashed: its topmost row over a few columns.
        int flat = -1;
        for (int x = left; x < left + 12; ++x) {
            const int row = px.RowOf(x, measure::ChannelColour(5));
            if (row >= 0 && (flat < 0 || row < flat))
                flat = row;
        }
        ASSERT_GE(flat, 0);
        // 2,5 V lies halfway between... the axis's 0 and 5 V: so between 1 V and 4 V.
        EXPECT_GT(flat, high);
        EXPECT_LT(flat, low);
    }

    chart->ShowChannel(2, false);
    WaitPainted(chart);
    {
        Pixels px(chart->Plot());
        EXPECT_EQ(px.RowOf(left, blue), -1);
        EXPECT_EQ(px.RowOf(right, blue), -1);
    }
    chart->ShowChannel(2, true);

    for (const auto& c : {std::make_pair(left, "AC2 1,00 V"), std::make_pair(right, "AC2 4,00 V")}) {
        wxMouseEvent move(wxEVT_MOTION);
        move.SetPosition(wxPoint(c.first, 40));
        move.SetEventObject(chart->Plot());
        chart->Plot()->HandleWindowEvent(move);
        const wxString readout = chart->Readout();
        EXPECT_NE(readout.Find(wxString::FromUTF8(c.second)), wxNOT_FOUND) << readout.ToStdString(wxConvUTF8);
        EXPECT_NE(readout.Find(wxT("AC5 2,50 V")), wxNOT_FOUND) << readout.ToStdString(wxConvUTF8);
    }

    frame->Destroy();
    guitest::Pump();
}

// Paused means paused: readings that come after the pause change neither the
// legend's figures nor the plot's pixels.
TEST(ChartWindow, PausedLegendKeepsTheVisibleSpansFigures)
{
    ProbeFrame* frame = guitest::OpenMainWindow<ProbeFrame>();
    measure::Measurements* m = measure::Of(frame);
    measure::ChartWindow* chart = m->ShowChart();
    const Clock::time_point now = Clock::now();
    m->LinkStarted(now - seconds(40));
    for (int s = 30; s >= 1; --s) {
        m->AnalogueRead(3, '5', s % 2 ? "1.00" : "3.00", now - seconds(s));
        m->CycleEnded(true, now - seconds(s));
    }
    WaitPainted(chart);
    chart->Pause(true);
    WaitPainted(chart);
    const wxString before = chart->LegendText(3);
    EXPECT_NE(before.Find(wxT("maks. 3,00 V")), wxNOT_FOUND) << before.ToStdString(wxConvUTF8);

    // New readings, another value and range, then the pointer moves (which
    // redraws the legend).
    for (int s = 0; s < 3; ++s) {
        m->AnalogueRead(3, '2', "2.40", Clock::now());
        m->CycleEnded(true, Clock::now());
        guitest::PumpUntil([] { return false; }, 300);
    }
    chart->PointAt(200);
    WaitPainted(chart);
    EXPECT_EQ(chart->LegendText(3), before);
    chart->Pause(false);
    WaitPainted(chart);
    EXPECT_NE(chart->LegendText(3), before);
    frame->Destroy();
    guitest::Pump();
}

// A card's readings as the poll cycle delivers them, one tick every 50 ms:
// ports B, C, D in turn, each third tick an analogue channel. RB0 changes
// at every reading (a column of its own at short spans, "changing" at long
// ones), RC2..RC5 are outputs, AC0 rises and falls, AC4 (dashed) saws, the
// read range is 0–2,5 V for a while, and the card is silent now and then.
class TickFeed {
public:
    TickFeed(measure::Measurements* m, Clock::time_point origin) : m_(m), origin_(origin) {}
    void Until(Clock::time_point until)
    {
        for (;; ++tick_) {
            const Clock::time_point at = origin_ + std::chrono::milliseconds(50 * tick_);
            if (at > until)
                return;
            const long s = tick_ / 20;
            if (s % 400 >= 395)
                continue;  // silent for 5 s
            const int port = static_cast<int>(tick_ % 3);
            const auto levels = static_cast<uint8_t>((tick_ / 3 % 2) | (tick_ / 120 % 2) << 3 | (tick_ / 7 % 256) << 4);
            m_->PortRead(port, levels, port == 1 ? 0xC3 : 0xFF, at);
            if (tick_ % 3 == 2) {
                const int channel = static_cast<int>(tick_ / 3 % 8);
                const char mode = s % 900 >= 600 && s % 900 < 700 ? '2' : '5';
                const double v = channel == 0   ? 2.5 + 2.0 * std::sin(tick_ / 400.0)
                                 : channel == 4 ? static_cast<double>(tick_ % 700) / 200.0
                                                : 0.3 * channel + 0.1 * (tick_ / 60 % 3);
                char text[16];
                std::snprintf(text, sizeof text, "%.2f", mode == '2' ? v / 2 : v);
                m_->AnalogueRead(channel, mode, text, at);
                if (channel == 7)
                    m_->CycleEnded(true, at);
            }
        }
    }

private:
    measure::Measurements* m_;
    Clock::time_point origin_;
    long tick_ = 0;
};

// How many pixels of two pictures differ, and where. A line's edge drawn
// up to the border of a part drawn anew may be shaded a little otherwise
// (the toolkit smooths clipped lines by another path): that is not seen.
std::string Difference(const wxBitmap& a, const wxBitmap& b)
{
    constexpr int kShade = 24;
    const wxImage x = a.ConvertToImage();
    const wxImage y = b.ConvertToImage();
    if (x.GetSize() != y.GetSize())
        return "sizes differ";
    long count = 0;
    int fx = -1, fy = -1, lx = -1, ly = -1, sx = 1 << 30;
    for (int r = 0; r < x.GetHeight(); ++r)
        for (int c = 0; c < x.GetWidth(); ++c)
            if (std::abs(x.GetRed(c, r) - y.GetRed(c, r)) > kShade ||
                std::abs(x.GetGreen(c, r) - y.GetGreen(c, r)) > kShade ||
                std::abs(x.GetBlue(c, r) - y.GetBlue(c, r)) > kShade) {
                if (count++ == 0)
                    fx = c, fy = r;
                lx = std::max(lx, c);
                ly = std::max(ly, r);
                sx = std::min(sx, c);
            }
    return count == 0 ? std::string()
                      : std::to_string(count) + " pixels differ, the first at " + std::to_string(fx) + "," +
                            std::to_string(fy) + " to " + std::to_string(sx) + ".." + std::to_string(lx) + "," + std::to_string(ly);
}

// The chart keeps its drawing and, as time moves, scrolls it and draws only
// the columns that changed: at every span, with the view moving by less
// than a column (the last column filling), by one and by several, through
// a change of read range, a silence, a pause and the return to live, what
// it shows is what a whole drawing of the same moment shows.
TEST(ChartWindow, DrawingOnlyWhatChangedShowsWhatAWholeDrawingShows)
{
    ProbeFrame* frame = guitest::OpenMainWindow<ProbeFrame>();
    measure::Measurements* m = measure::Of(frame);
    measure::ChartWindow* chart = m->ShowChart();
    chart->SetSize(900, 640);
    WaitPainted(chart);
    const Clock::time_point origin = Clock::now();
    Clock::time_point now = origin + std::chrono::minutes(33);
    chart->SetClock([&now] { return now; });
    m->LinkStarted(origin);
    TickFeed feed(m, origin);
    feed.Until(now);

    auto paintAndCompare = [&](const std::string& what) {
        const long before = chart->Redraws();
        chart->Redraw();
        ASSERT_TRUE(guitest::PumpUntil([&] { return chart->Redraws() > before; }, 5000)) << what;
        const std::string difference = Difference(chart->Shown(), chart->Render());
        EXPECT_EQ(difference, "") << what;
    };
    const int columns = chart->Plot()->GetClientSize().x - chart->Plot()->FromDIP(64 + 12);
    // Steps in columns of the span: within one, one, a few, many.
    const double steps[] = {0.4, 0.3, 1.0, 2.6, 0.5, 7.3, 1.0, 0.2, 31.0};
    for (int span : {10, 60, 300, 1800}) {
        chart->SetSpan(span);
        paintAndCompare("span " + std::to_string(span) + " s, drawn whole");
        for (double step : steps) {
            now += std::chrono::microseconds(static_cast<int64_t>(span * 1e6 * step / columns));
            feed.Until(now);
            paintAndCompare("span " + std::to_string(span) + " s, moved by " + std::to_string(step) + " columns");
        }
        if (span == 60) {
            chart->Pause(true);
            now += std::chrono::seconds(3);
            feed.Until(now);
            paintAndCompare("paused");
            chart->Pause(false);
            paintAndCompare("live again");
            now += std::chrono::milliseconds(300);
            feed.Until(now);
            paintAndCompare("live again, moved");
        }
    }
    frame->Destroy();
    guitest::Pump();
}

// A picture that cannot be saved says why in Polish, as a write error of the
// recorder does; an error without a text of its own gives its number, never
// the system's English words.
TEST(ChartWindow, SavingSaysWhyInPolish)
{
    ProbeFrame* frame = guitest::OpenMainWindow<ProbeFrame>();
    measure::ChartWindow* chart = measure::Of(frame)->ShowChart();
    WaitPainted(chart);
    std::string why;
    EXPECT_FALSE(chart->SavePng(wxT("/nonexistent-folder/wykres.png"), &why));
    EXPECT_EQ(why, "nie ma takiego folderu");
    const std::string path = std::string(std::getenv("HOME")) + "/wykres.png";
    EXPECT_TRUE(chart->SavePng(wxString::FromUTF8(path.c_str()), &why)) << why;
    std::ifstream saved(path, std::ios::binary);
    char signature[4] = {};
    saved.read(signature, 4);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    // The picture carries the legend and the caption below the plot.
    wxImage picture;
    ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(picture.GetWidth(), chart->Plot()->GetClientSize().x);
    EXPECT_GT(picture.GetHeight(), chart->Plot()->GetClientSize().y + 4 * chart->GetCharHeight());
    frame->Destroy();
    guitest::Pump();

    const std::pair<int, std::string> errors[] = {
        {ENOSPC, "brak miejsca na dysku"},
        {EIO, "błąd wejścia-wyjścia dysku"},
        {EXDEV, "błąd zapisu (kod " + std::to_string(EXDEV) + ")"},
    };
    for (const auto& e : errors)
        EXPECT_EQ(measure::WriteErrorText(e.first), e.second);
}

}  // namespace
