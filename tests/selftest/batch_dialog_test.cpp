// "Test serii kart…" in the real window against the virtual card: numbers
// typed into the field with Enter, a refused one, a re-test and a card that
// misses its analogue limit; the verdict, the batch so far and the folder's
// files after each.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <wx/dir.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/shared_state.h"
#include "batch/batch_dialog.h"
#include "selftest/run.h"
#include "serial/transfer_hold.h"
#include "tests/serial/card_process.h"
#include "tests/support/gui_harness.h"
#include "tests/support/masked_home.h"

namespace {

class BatchInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        trace_ = home_.Path() + "/card.trace";
        card_ = std::make_unique<serialtest::CardProcess>(
            std::vector<std::string>{"--steady", "--jumpers", "1", "--trace", trace_});
        ASSERT_TRUE(card_->Ready());
        frame_ = guitest::OpenMainWindow<MorvikFrame>();
        folder_ = home_.Path() + "/seria";
        ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    }
    void TearDown() override
    {
        if (dialog_)
            dialog_->Destroy();
        if (frame_)
            frame_->Close(true);
        guitest::PumpUntil([&] { return !frame_; });
        g_transferHold.WaitEnded(5000);
    }

    // Types the number and Enter, as a scanner does; waits for the verdict.
    void Scan(const std::string& number)
    {
        wxTextCtrl* field = dialog_->NumberField();
        field->SetValue(wxString::FromUTF8(number.c_str()));
        wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetId());
        enter.SetEventObject(field);
        field->GetEventHandler()->ProcessEvent(enter);
        ASSERT_TRUE(guitest::PumpUntil([&] { return !dialog_->Running(); }, 30000));
    }

    // What to look at when a sound card gets a wrong verdict: the newest
    // report and the end of the card's own trace of the line.
    std::string Evidence() const
    {
        std::string text = "\n--- newest report\n";
        wxArrayString names;
        wxDir::GetAllFiles(folder_, &names, "*.txt", wxDIR_FILES);
        names.Sort();
        if (!names.empty()) {
            std::ifstream report(names.Last().ToStdString());
            text.append(std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>());
        }
        std::ifstream trace(trace_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(trace, line);)
            lines.push_back(line);
        text += "--- the card's trace, last lines (ms kind hex text)\n";
        for (std::size_t i = lines.size() > 80 ? lines.size() - 80 : 0; i < lines.size(); ++i)
            text += lines[i] + "\n";
        return text;
    }

    int Files(const char* pattern) const
    {
        wxArrayString names;
        return static_cast<int>(wxDir::GetAllFiles(folder_, &names, pattern, wxDIR_FILES));
    }

    testsupport::MaskedHome home_;
    std::unique_ptr<serialtest::CardProcess> card_;
    wxWeakRef<MorvikFrame> frame_;
    wxWeakRef<batch::BatchDialog> dialog_;
    std::string folder_;
    std::string trace_;
};

TEST_F(BatchInWindow, ScannedNumbersGetAVerdictARecordAndATally)
{
    frame_->StartConnection();
    ASSERT_TRUE(guitest::PumpUntil(
        [] { return selftest::SelfTestRun::CardReady() && g_pendingWrites.empty(); }, 15000));
    dialog_ = new batch::BatchDialog(frame_);
    dialog_->FolderPicker()->SetPath(folder_);
    dialog_->Show();

    Scan("K/1");
    EXPECT_EQ(dialog_->VerdictText(), "BŁĘDNY NUMER");
    EXPECT_NE(dialog_->DetailText().find("niedozwolony znak: znak „/”"), std::string::npos);
    EXPECT_EQ(Files("*"), 0);

    Scan("K-001");
    EXPECT_EQ(dialog_->VerdictText(), "DOBRZE") << Evidence();
    EXPECT_EQ(dialog_->DetailText(), "Karta K-001");
    EXPECT_TRUE(dialog_->NumberField()->GetValue().empty()) << "ready for the next number";

    Scan("K-001");
    EXPECT_EQ(dialog_->VerdictText(), "DOBRZE") << Evidence();
    EXPECT_EQ(dialog_->DetailText(), "Karta K-001 – ponowny test");

    const std::string limits = home_.Path() + "/granice.txt";
    std::ofstream(limits) << "AC1 = 0.00..0.10\n";
    dialog_->LimitsPicker()->SetPath(limits);
    Scan("K-002");
    EXPECT_EQ(dialog_->VerdictText(), "USZKODZONA");
    EXPECT_NE(dialog_->DetailText().find("Karta K-002\nAC1: "), std::string::npos) << dialog_->DetailText();
    EXPECT_NE(dialog_->DetailText().find(" V poza granicami 0.00..0.10 V"), std::string::npos);
    EXPECT_EQ(dialog_->TallyText(),
              "Przetestowane: 3    dobre: 2    uszkodzone: 1\nNajczęściej uszkodzone: AC1 (1)");

    EXPECT_EQ(Files("K-001_*.txt"), 2);
    EXPECT_EQ(Files("K-001_*.json"), 2);
    EXPECT_EQ(Files("K-002_*.json"), 1);
    std::ifstream csv(folder_ + "/seria.csv");
    int rows = 0;
    for (std::string line; std::getline(csv, line);)
        ++rows;
    EXPECT_EQ(rows, 4);
}

}  // namespace
