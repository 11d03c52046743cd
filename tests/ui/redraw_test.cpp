// How often the window is drawn when the lines change. The display follows
// the card's inputs many times a second; a theme that fades each change in
// over many frames would cost far more than the change itself (and show the
// level late), so a change must be drawn once and the window then rest.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/weakref.h>

#include "card/procedury_ogolne.h"
#include "tests/support/gui_frames.h"
#include "tests/support/gui_harness.h"

namespace {

// Frames the toolkit paints in the window while pumping for ms.
int FramesPaintedWithin(wxWindow* frame, int ms)
{
    GdkFrameClock* clock = gtk_widget_get_frame_clock(frame->GetHandle());
    if (clock == nullptr)
        return -1;
    int frames = 0;
    const gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &frames);
    guitest::PumpUntil([] { return false; }, ms);
    g_signal_handler_disconnect(clock, id);
    return frames;
}

TEST(RedrawTest, ALineChangeIsDrawnWithoutAFade)
{
    wxWeakRef<ProbeFrame> frame = guitest::OpenMainWindow<ProbeFrame>();
    ASSERT_TRUE(g_wiringDone);
    ProceduryOgolne proc;
    frame->m_radioBoxMode->SetSelection(1);
    proc.RefreshLines();
    for (int port = 0; port < 3; ++port)
        proc.ShowPortInputs(port, 0x00);
    // Whatever the start-up and the first change still draw.
    FramesPaintedWithin(frame, 1500);

    // Every line goes from low to high: a new text and a new colour on 22
    // buttons at once.
    for (int port = 0; port < 3; ++port)
        proc.ShowPortInputs(port, 0xFF);
    const int frames = FramesPaintedWithin(frame, 1000);
    ASSERT_GE(frames, 1) << "the change was not drawn";
    // A fade of the theme's 200 ms is a dozen frames; a change drawn once is
    // one, a blinking text cursor may add two.
    EXPECT_LE(frames, 4);
    EXPECT_EQ(g_lineButtons[0]->GetLabel(), wxT("IN H"));

    frame->Destroy();
    guitest::Pump();
}

}  // namespace
