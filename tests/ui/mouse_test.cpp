// Clicks of a real pointer on the X server. Run alone: the pointer and the
// screen are shared by every window on the display.
#include <chrono>

#include <gtest/gtest.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "tests/support/gui_frames.h"
#include "tests/support/gui_harness.h"

namespace {

void EnablePortPanels(bool enable)
{
    g_panelCon3->Enable(enable);
    g_panelCon4->Enable(enable);
    g_panelCon5->Enable(enable);
}

void PumpFor(int ms)
{
    guitest::PumpUntil([] { return false; }, ms);
}

class MouseTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        guitest::Pump();
    }
    wxWeakRef<ProbeFrame> frame;
};

TEST_F(MouseTest, RealClicksReachOnlyEnabledLines)
{
    frame = guitest::OpenMainWindow<ProbeFrame>();
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    PumpFor(200);
    wxUIActionSimulator mouse;
    auto clickOn = [&](wxWindow* w) {
        const wxRect r = w->GetScreenRect();
        mouse.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
        // Let the button see the pointer arrive before it is pressed.
        PumpFor(200);
        mouse.MouseClick();
    };

    // Right after start-up the port panels are disabled: the click is lost.
    clickOn(frame->m_buttonRD1);
    PumpFor(500);
    EXPECT_EQ(g_portDir[2], 0xFF);

    // Enabled: the top button of CON5's first column is RD1, the bottom RD0.
    EnablePortPanels(true);
    PumpFor(100);
    clickOn(frame->m_buttonRD1);
    ASSERT_TRUE(guitest::PumpUntil([] { return g_portDir[2] != 0xFF; }));
    EXPECT_EQ(g_portDir[2], 0xFD);
    clickOn(frame->m_buttonRD0);
    ASSERT_TRUE(guitest::PumpUntil([] { return g_portDir[2] != 0xFD; }));
    EXPECT_EQ(g_portDir[2], 0xFC);
    EXPECT_EQ(frame->m_buttonRD1->GetLabel(), wxT("OUT"));
    EXPECT_EQ(frame->m_buttonRD0->GetLabel(), wxT("OUT"));
    // One direction write of port D covers both clicks.
    EXPECT_EQ(g_pendingWrites, wxT("BCDbcdD"));
}

}  // namespace
