// The rendered window reads right in whatever font the desktop gives: every
// text fits its control, and every control lies inside the window at the size
// it opens with.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#ifdef MORVIK_TEST_GTK
#include <gtk/gtk.h>
#endif

#include "tests/support/gui_frames.h"
#include "tests/support/gui_harness.h"
#include "tests/support/layout_checks.h"

namespace {

#ifdef MORVIK_TEST_GTK
// The part of the entry's text that it can show: the text area less what
// its layout needs. Negative when the entry would scroll or cut the text.
int GtkEntrySpare(wxTextCtrl* field)
{
    GtkWidget* widget = field->GetHandle();
    if (!GTK_IS_ENTRY(widget))
        return 0;
    GdkRectangle area{};
    gtk_entry_get_text_area(GTK_ENTRY(widget), &area);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(gtk_entry_get_layout(GTK_ENTRY(widget)), &w, &h);
    return area.width - w;
}
#endif

class FitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = guitest::OpenMainWindow<ProbeFrame>();
        ASSERT_TRUE(guitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
        guitest::Pump();
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        guitest::Pump();
    }
    wxWeakRef<ProbeFrame> frame;
};

// Each fault on a line of its own.
std::string Lines(const layout::Faults& faults)
{
    std::string out;
    for (const std::string& f : faults)
        out += f + "\n";
    return out;
}

TEST_F(FitTest, OpensAtLeastAtItsSizeAndLargeEnoughForItsContent)
{
    EXPECT_EQ(Lines(layout::SizeFaults(frame.get(), frame->FromDIP(wxSize(820, 640)))), "");
}

TEST_F(FitTest, EveryControlLiesInsideTheWindowWithoutTouchingItsEdges)
{
    EXPECT_EQ(Lines(layout::PlacementFaults(frame.get())), "");
}

TEST_F(FitTest, EveryTextFitsItsControl)
{
#ifdef MORVIK_TEST_GTK
    // GTK's measure of what an entry needs is a wide guess; its layout is exact.
    EXPECT_EQ(Lines(layout::TextFaults(frame.get(), frame->m_radioBoxMode, GtkEntrySpare)), "");
#else
    EXPECT_EQ(Lines(layout::TextFaults(frame.get(), frame->m_radioBoxMode, layout::SpareBySize)), "");
#endif
}

TEST_F(FitTest, StatusFieldShowsEachOfItsTextsWhole)
{
    wxTextCtrl* status = frame->m_textCtrlStatus;
    EXPECT_EQ(Lines(layout::StatusFaults(status, status->FromDIP(120), [] { guitest::Pump(); })), "");
#ifdef MORVIK_TEST_GTK
    // GTK's own word: the entry's text area holds the whole layout.
    for (const char* text : layout::kStatusTexts) {
        status->SetValue(wxString::FromUTF8(text));
        guitest::Pump();
        EXPECT_GE(GtkEntrySpare(status), 0) << text;
    }
#endif
}

}  // namespace
