// A self-test run in the real window against the virtual card: it takes the
// receive tick from the poll cycle, stops within a tick of "Anuluj", and
// gives the card back with the window's own setup, after which the poll
// cycle goes on.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/shared_state.h"
#include "card/procedury_ogolne.h"
#include "selftest/dialog.h"
#include "selftest/run.h"
#include "serial/transfer_hold.h"
#include "tests/serial/card_process.h"
#include "tests/support/gui_harness.h"
#include "tests/support/masked_home.h"

namespace {

// The trace lines of one kind, as "<hex>" fields, in order.
std::vector<std::string> Traced(const std::string& path, const std::string& kind)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string ms, k, hex;
        if (fields >> ms >> k >> hex && k == kind)
            out.push_back(hex);
    }
    return out;
}

class SelfTestRunInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        trace_ = home_.Path() + "/card.trace";
        card_ = std::make_unique<serialtest::CardProcess>(
            std::vector<std::string>{"--steady", "--jumpers", "--trace", trace_, "1"});
        ASSERT_TRUE(card_->Ready());
        frame_ = guitest::OpenMainWindow<MorvikFrame>();
    }
    void TearDown() override
    {
        if (frame_)
            frame_->Close(true);
        guitest::PumpUntil([&] { return !frame_; });
        g_transferHold.WaitEnded(5000);
    }

    testsupport::MaskedHome home_;
    std::string trace_;
    std::unique_ptr<serialtest::CardProcess> card_;
    wxWeakRef<MorvikFrame> frame_;
};

TEST_F(SelfTestRunInWindow, CancelStopsWithinATickAndGivesTheCardTheWindowSetUp)
{
    frame_->StartConnection();
    ASSERT_TRUE(guitest::PumpUntil(
        [] { return selftest::SelfTestRun::CardReady() && g_pendingWrites.empty(); }, 15000));
    // The window's own setup, unlike a fresh connection's: RB3 an output,
    // driven low.
    ProceduryOgolne proc;
    g_radioBoxMode->SetSelection(0);
    proc.ToggleLine(g_lineButtons[3], 0, 3);
    g_radioBoxMode->SetSelection(1);
    proc.ToggleLine(g_lineButtons[3], 0, 3);
    ASSERT_TRUE(guitest::PumpUntil([] { return g_pendingWrites.empty(); }, 5000));
    ASSERT_TRUE(guitest::PumpUntil([&] { return !Traced(trace_, "state").empty() &&
                                                Traced(trace_, "state").back() == "F7FFFFF7FFFF"; },
                                   5000));

    selftest::SelfTestRun run;
    bool finished = false;
    run.onFinished = [&] { finished = true; };
    wxEvtHandler* owner = g_timerRx->GetOwner();
    ASSERT_TRUE(run.Start());
    EXPECT_FALSE(run.Start()) << "a second start while running";
    ASSERT_TRUE(guitest::PumpUntil([&] { return run.GetSequence().Done() >= 40; }, 10000));
    run.Cancel();
    const int doneAtCancel = run.GetSequence().Done();
    ASSERT_TRUE(guitest::PumpUntil([&] { return finished; }, 2000));
    EXPECT_LE(run.GetSequence().Done() - doneAtCancel, 1);
    EXPECT_EQ(run.GetSequence().Result(), selftest::Outcome::Cancelled);
    EXPECT_EQ(g_timerRx->GetOwner(), owner);
    EXPECT_TRUE(g_timerRx->IsRunning());

    // The six writes with the window's images, then the poll cycle again.
    const std::string want[] = {"1B53424637", "1B53434646", "1B53444646",
                                "1B57424637", "1B57434646", "1B57444646"};
    const std::size_t atEnd = Traced(trace_, "cmd").size();
    std::vector<std::string> cmds;
    std::size_t from = 0;
    ASSERT_TRUE(guitest::PumpUntil(
        [&] {
            cmds = Traced(trace_, "cmd");
            for (from = atEnd; from < cmds.size() && cmds[from] != want[0]; ++from) {
            }
            // ... and port D read again after them.
            for (std::size_t i = from + 6; i < cmds.size(); ++i)
                if (cmds[i] == "1B524844")
                    return true;
            return false;
        },
        5000));
    ASSERT_LE(from + 6, cmds.size());
    EXPECT_LE(from - atEnd, 1u) << "the set-up follows the test at once";
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(cmds[from + i], want[i]) << i;
    EXPECT_EQ(Traced(trace_, "state").back(), "F7FFFFF7FFFF");
    EXPECT_EQ(g_textCtrlStatus->GetValue(), wxString::FromUTF8("KARTA DOŁĄCZONA"));
}

// The first child of type T of a window whose label is label ("" for any).
template <typename T>
T* Child(wxWindow* parent, const char* label = "")
{
    for (wxWindow* w : parent->GetChildren()) {
        T* t = dynamic_cast<T*>(w);
        if (t != nullptr && (*label == '\0' || t->GetLabel() == wxString::FromUTF8(label)))
            return t;
    }
    return nullptr;
}

TEST_F(SelfTestRunInWindow, DialogRunsTheTestAndShowsEveryVerdict)
{
    frame_->StartConnection();
    ASSERT_TRUE(guitest::PumpUntil(
        [] { return selftest::SelfTestRun::CardReady() && g_pendingWrites.empty(); }, 15000));
    auto* dialog = new selftest::SelfTestDialog(frame_);
    dialog->Show();
    wxButton* start = Child<wxButton>(dialog, "Start");
    wxButton* save = Child<wxButton>(dialog, "Zapisz raport…");
    wxListCtrl* table = Child<wxListCtrl>(dialog);
    ASSERT_TRUE(start && save && table);
    EXPECT_FALSE(save->IsEnabled());
    guitest::Click(start);
    EXPECT_FALSE(start->IsEnabled());
    ASSERT_TRUE(guitest::PumpUntil([&] { return start->IsEnabled(); }, 30000));
    EXPECT_TRUE(save->IsEnabled());
    EXPECT_NE(Child<wxStaticText>(dialog, "KARTA SPRAWNA"), nullptr);
    ASSERT_EQ(table->GetItemCount(), 22 + 8);
    EXPECT_EQ(table->GetItemText(0, 0), wxT("RB0"));
    EXPECT_EQ(table->GetItemText(21, 1), wxT("sprawna"));
    EXPECT_EQ(table->GetItemText(29, 0), wxT("AC7"));
    dialog->Destroy();
}

TEST_F(SelfTestRunInWindow, NoRunWithoutACard)
{
    selftest::SelfTestRun run;
    EXPECT_FALSE(selftest::SelfTestRun::CardReady());
    EXPECT_FALSE(run.Start());
    EXPECT_FALSE(run.Running());
}

}  // namespace
