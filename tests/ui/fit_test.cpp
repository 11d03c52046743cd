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

namespace {

wxString U8(const char* text)
{
    return wxString::FromUTF8(text);
}

const char* const kStatusTexts[] = {"KARTA DOŁĄCZONA", "brak połączenia"};

void Descendants(wxWindow* w, std::vector<wxWindow*>& out)
{
    for (wxWindow* child : w->GetChildren()) {
        if (child->IsTopLevel())
            continue;
        out.push_back(child);
        Descendants(child, out);
    }
}

// A control's rectangle in screen coordinates, and the frame's client area.
wxRect ScreenRect(wxWindow* w)
{
    return wxRect(w->GetScreenPosition(), w->GetSize());
}

wxRect ClientScreenRect(wxWindow* w)
{
    return wxRect(w->ClientToScreen(wxPoint(0, 0)), w->GetClientSize());
}

std::string Describe(wxWindow* w)
{
    return wxString(w->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
           w->GetLabel().utf8_string() + "\" at " + std::to_string(ScreenRect(w).x) + "," +
           std::to_string(ScreenRect(w).y) + " size " + std::to_string(w->GetSize().x) + "x" +
           std::to_string(w->GetSize().y);
}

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

TEST_F(FitTest, OpensAtLeastAtItsSizeAndLargeEnoughForItsContent)
{
    const wxSize size = frame->GetSize();
    EXPECT_GE(size.x, 820);
    EXPECT_GE(size.y, 640);
    const wxSize needed = frame->GetSizer()->ComputeFittingWindowSize(frame.get());
    // 820 x 640, grown in each direction only as far as the content needs.
    EXPECT_EQ(size, wxSize(std::max(820, needed.x), std::max(640, needed.y)))
        << "the content needs " << needed.x << " x " << needed.y;
}

TEST_F(FitTest, EveryControlLiesInsideTheWindowWithoutTouchingItsEdges)
{
    const wxRect inner = ClientScreenRect(frame.get()).Deflate(1);
    std::vector<wxWindow*> all;
    Descendants(frame.get(), all);
    ASSERT_GT(all.size(), 80u);
    for (wxWindow* w : all) {
        if (!w->IsShown())
            continue;
        const wxRect r = ScreenRect(w);
        EXPECT_TRUE(inner.Contains(r)) << Describe(w) << " outside " << inner.x << ","
                                       << inner.y << " " << inner.width << "x" << inner.height;
        // And inside its own parent, which would clip it otherwise.
        if (w->GetParent() != frame.get()) {
            EXPECT_TRUE(ClientScreenRect(w->GetParent()).Contains(r)) << Describe(w);
        }
    }
}

TEST_F(FitTest, EveryLabelFitsItsControl)
{
    std::vector<wxWindow*> all;
    Descendants(frame.get(), all);
    int checked = 0;
    for (wxWindow* w : all) {
        const bool labelled = wxDynamicCast(w, wxButton) || wxDynamicCast(w, wxStaticText) ||
                              wxDynamicCast(w, wxCheckBox);
        if (!labelled || w->GetLabel().empty())
            continue;
        const wxSize text = w->GetTextExtent(w->GetLabel());
        EXPECT_LE(text.x, w->GetSize().x) << Describe(w);
        EXPECT_LE(text.y, w->GetSize().y) << Describe(w);
        ++checked;
    }
    EXPECT_GT(checked, 40);
    // The radio box: each item in the box's width.
    wxRadioBox* mode = frame->m_radioBoxMode;
    for (unsigned i = 0; i < mode->GetCount(); ++i)
        EXPECT_LT(mode->GetTextExtent(mode->GetString(i)).x, mode->GetSize().x);
    EXPECT_LT(mode->GetTextExtent(mode->GetLabel()).x, mode->GetSize().x);
}

TEST_F(FitTest, StatusFieldShowsEachOfItsTextsWhole)
{
    wxTextCtrl* status = frame->m_textCtrlStatus;
    EXPECT_GE(status->GetSize().x, 120);
    for (const char* text : kStatusTexts) {
        status->SetValue(U8(text));
        guitest::Pump();
        const wxSize extent = status->GetTextExtent(U8(text));
        // What the toolkit says a field needs around that much text.
        EXPECT_LE(status->GetSizeFromTextSize(extent.x).x, status->GetSize().x) << text;
#ifdef MORVIK_TEST_GTK
        EXPECT_GE(GtkEntrySpare(status), 0) << text;
#endif
    }
}

}  // namespace
