// The chart window on a real wxGTK window: what it draws is read back from
// the X server's pixels, and its pointer readout from a real motion event.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cerrno>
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
    chart->Plot()->Refresh();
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
