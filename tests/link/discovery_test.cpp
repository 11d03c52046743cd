// The card search and the receive tick in the real main window, with the card
// played by this test on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <wx/menu.h>

#include "reconnect/auto_reconnect.h"
#include "serial/port_io.h"
#include "serial/transfer_hold.h"
#include "tests/support/gui_harness.h"
#include "tests/support/masked_home.h"
#include "tests/support/pty.h"
#include "ui/utf8_text.h"

namespace {

using testsupport::MaskedHome;
using testsupport::Pty;

constexpr unsigned kCardCom = 3;

// Answers every port read with two hex digits, as the card does, and keeps
// what the program sent.
class Responder {
public:
    explicit Responder(Pty& pty) : pty_(pty), thread_([this] { Run(); }) {}
    ~Responder()
    {
        stop_ = true;
        thread_.join();
    }
    void SetSilent(bool silent) { silent_ = silent; }
    bool Saw(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.find(bytes) != std::string::npos;
    }

private:
    void Run()
    {
        std::string pending;
        while (!stop_) {
            pollfd p{pty_.Master(), POLLIN, 0};
            if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            char buf[256];
            const ssize_t n = read(pty_.Master(), buf, sizeof buf);
            if (n <= 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.append(buf, static_cast<size_t>(n));
            }
            pending.append(buf, static_cast<size_t>(n));
            size_t at;
            while ((at = pending.find("\x1bRH")) != std::string::npos && pending.size() >= at + 4) {
                pending.erase(0, at + 4);
                if (!silent_)
                    pty_.Send("A5");
            }
            if (pending.size() > 64)
                pending.clear();
        }
    }

    Pty& pty_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::mutex mutex_;
    std::string seen_;
    std::thread thread_;
};

// The main window with its connect button in reach of the test.
struct Frame : MorvikFrame {
    explicit Frame(wxFrame* parent) : MorvikFrame(parent) {}
    using GUIFrame::m_buttonConnect;
};

class Discovery : public ::testing::Test {
protected:
    void SetUp() override { frame = guitest::OpenMainWindow<Frame>(); }
    void TearDown() override
    {
        responder.reset();
        if (frame)
            frame->Close(true);
        guitest::PumpUntil([&] { return !frame; });
        g_transferHold.WaitEnded(5000);
    }

    void PlugCard()
    {
        card = std::make_unique<Pty>();
        home.Point(kCardCom, card->SlavePath());
        responder = std::make_unique<Responder>(*card);
    }
    void Connect() { guitest::Click(frame->m_buttonConnect); }
    bool WaitStatus(const char* text, int timeoutMs = 15000)
    {
        return guitest::PumpUntil([&] { return g_textCtrlStatus->GetValue() == U8(text); },
                                  timeoutMs);
    }
    static bool PanelsEnabled()
    {
        return g_panelCon3->IsThisEnabled() && g_panelCon4->IsThisEnabled() &&
               g_panelCon5->IsThisEnabled();
    }
    static bool PanelsDisabled()
    {
        return !g_panelCon3->IsThisEnabled() && !g_panelCon4->IsThisEnabled() &&
               !g_panelCon5->IsThisEnabled();
    }

    MaskedHome home;
    std::unique_ptr<Pty> card;
    std::unique_ptr<Responder> responder;
    wxWeakRef<Frame> frame;
};

TEST_F(Discovery, FindsTheCardAndBringsTheLinkUp)
{
    PlugCard();
    Connect();
    ASSERT_TRUE(WaitStatus("KARTA DOŁĄCZONA"));

    EXPECT_EQ(g_textCtrlStatus->GetForegroundColour(), wxColour(55, 155, 255));
    EXPECT_EQ(g_textCtrlComPort->GetValue(), wxT("3"));
    EXPECT_EQ(g_probePort, 3);
    EXPECT_EQ(g_baudIndex, 6);
    EXPECT_TRUE(PanelsEnabled());
    EXPECT_FALSE(g_timerSearch->IsRunning());
    EXPECT_TRUE(g_timerRx->IsRunning());
    EXPECT_TRUE(responder->Saw(std::string("\x1bRHB\x1bRHC\x1bRHD", 12)));

    // The poll cycle runs: the reset's writes, then the first port read.
    EXPECT_TRUE(guitest::PumpUntil(
        [&] { return responder->Saw(std::string("\x1bWDFF\x1bRHB", 9)); }, 10000));
}

TEST_F(Discovery, NoCardAnywhereEndsInRedWithinOneStep)
{
    Connect();
    ASSERT_TRUE(guitest::PumpUntil([] { return g_probePort > 254; }, 15000));
    guitest::Pump();
    EXPECT_EQ(g_textCtrlStatus->GetValue(), U8("brak połączenia"));
    EXPECT_EQ(g_textCtrlStatus->GetForegroundColour(), wxColour(255, 0, 0));
    EXPECT_TRUE(g_textCtrlComPort->GetValue().empty());
    EXPECT_EQ(g_probePort, 255);
    EXPECT_FALSE(g_timerSearch->IsRunning());
    EXPECT_TRUE(PanelsDisabled());
}

// Standard error of this process, caught in a file while the object lives.
class CaughtStderr {
public:
    CaughtStderr()
    {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~CaughtStderr()
    {
        Release();
        std::fclose(file_);
    }
    std::string Text()
    {
        Release();
        std::string text;
        std::rewind(file_);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            text.append(buf, n);
        return text;
    }

private:
    void Release()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

// A search without a card says which ports could not be opened and why, and
// which opened but gave no card's answer (with what to check), as the status
// field's tooltip and on standard error; the field itself stays as it always
// was. Numbers that lead nowhere are not mentioned.
TEST_F(Discovery, SearchWithoutCardTellsWhichPortsCouldNotBeOpened)
{
    Pty held;
    home.Point(5, held.SlavePath());
    Pty mute;
    home.Point(9, mute.SlavePath());
    portio::Handle other = portio::Open(5, portio::LineSettings{57600, 8, 0, 0, 0});
    ASSERT_NE(other, nullptr);
    const std::string file = home.Path() + "/not-a-port";
    std::fclose(std::fopen(file.c_str(), "w"));
    home.Point(7, file);

    CaughtStderr caught;
    Connect();
    ASSERT_TRUE(guitest::PumpUntil([] { return g_probePort > 254; }, 15000));
    guitest::Pump();
    const std::string err = caught.Text();
    portio::Close(other);

    EXPECT_EQ(g_textCtrlStatus->GetValue(), U8("brak połączenia"));
    EXPECT_EQ(g_textCtrlStatus->GetForegroundColour(), wxColour(255, 0, 0));
    const std::string heldLine = "COM5 (" + held.SlavePath() + "): zajęty przez inny program";
    const std::string fileLine = "COM7 (" + file + "): to nie jest port szeregowy";
    const std::string tip = g_textCtrlStatus->GetToolTipText().utf8_string();
    EXPECT_NE(tip.find("Karty nie znaleziono"), std::string::npos) << tip;
    EXPECT_NE(tip.find(heldLine), std::string::npos) << tip;
    EXPECT_NE(tip.find(fileLine), std::string::npos) << tip;
    EXPECT_EQ(tip.find("COM1 "), std::string::npos) << tip;
    EXPECT_NE(tip.find("nie odpowiedziała: COM9.\nSprawdź, czy karta jest zasilana"), std::string::npos)
        << tip;
    EXPECT_EQ(tip.find("COM9 ("), std::string::npos) << tip;
    // One line each on standard error, led by the program's name, nothing else.
    EXPECT_NE(err.find("morvik: " + heldLine), std::string::npos) << err;
    EXPECT_NE(err.find("morvik: " + fileLine + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("morvik: karty nie znaleziono na otwartych portach (COM9)"), std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;

    // A new search starts without the old tooltip: with all three ports gone
    // it ends with nothing to tell.
    home.Mask(5);
    home.Mask(7);
    home.Mask(9);
    Connect();
    ASSERT_TRUE(guitest::PumpUntil([] { return g_probePort > 254; }, 15000));
    guitest::Pump();
    EXPECT_EQ(g_textCtrlStatus->GetValue(), U8("brak połączenia"));
    EXPECT_TRUE(g_textCtrlStatus->GetToolTipText().empty())
        << g_textCtrlStatus->GetToolTipText().utf8_string();
}

// The mended fault: a card whose device vanishes must not go on being shown
// as attached, and a new search must find it again once it is back.
TEST_F(Discovery, VanishedCardEndsTheLinkAndCanBeFoundAgain)
{
    PlugCard();
    Connect();
    ASSERT_TRUE(WaitStatus("KARTA DOŁĄCZONA"));
    ASSERT_TRUE(guitest::PumpUntil([&] { return responder->Saw("\x1bRHB"); }, 10000));

    responder.reset();
    card->CloseMaster();
    ASSERT_TRUE(WaitStatus("brak połączenia", 10000));
    EXPECT_EQ(g_textCtrlStatus->GetForegroundColour(), wxColour(255, 0, 0));
    EXPECT_TRUE(PanelsDisabled());
    EXPECT_FALSE(g_timerRx->IsRunning());
    EXPECT_FALSE(g_linkActive);
    EXPECT_TRUE(g_transferHold.WaitEnded(5000));

    PlugCard();
    Connect();
    EXPECT_TRUE(WaitStatus("KARTA DOŁĄCZONA"));
}

// "Łącz ponownie samoczynnie" in the real window: off at start; on, a card
// whose port vanished is found again when its number leads to a device
// again, and the status tooltip says what the program waits for; a click on
// "POŁĄCZENIE" ends the waiting, and so does unchecking the item.
TEST_F(Discovery, ReconnectionFollowsAVanishedCardAndSaysWhatItWaitsFor)
{
    reconnect::AutoReconnect follow(frame, false);
    wxMenuBar* bar = frame->GetMenuBar();
    const int id = bar->FindMenuItem(U8("Połącz"), U8("Łącz ponownie samoczynnie"));
    ASSERT_NE(id, wxNOT_FOUND);
    EXPECT_TRUE(bar->FindItem(id)->IsCheckable());
    EXPECT_FALSE(bar->IsChecked(id));
    auto choose = [&](bool on) {
        bar->Check(id, on);
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetInt(on);
        event.SetEventObject(frame);
        frame->HandleWindowEvent(event);
    };
    auto tip = [] { return g_textCtrlStatus->GetToolTipText(); };
    choose(true);
    EXPECT_TRUE(follow.On());

    PlugCard();
    Connect();
    ASSERT_TRUE(WaitStatus("KARTA DOŁĄCZONA"));
    responder.reset();
    card->CloseMaster();
    ASSERT_TRUE(WaitStatus("brak połączenia", 10000));
    EXPECT_EQ(g_textCtrlStatus->GetForegroundColour(), wxColour(255, 0, 0));
    EXPECT_EQ(tip(), U8("Program czeka, aż karta wróci na port COM3."));

    // Back on the same number: found again without a click, and set up.
    PlugCard();
    ASSERT_TRUE(WaitStatus("KARTA DOŁĄCZONA", 10000));
    EXPECT_TRUE(PanelsEnabled());
    EXPECT_TRUE(tip().empty()) << tip();
    EXPECT_TRUE(guitest::PumpUntil([&] { return responder->Saw("\x1bSB"); }, 10000)) << "no setup sent";

    // Waiting again; "POŁĄCZENIE" ends it and runs the search, which finds
    // nothing and then waits for a new device.
    responder.reset();
    card->CloseMaster();
    ASSERT_TRUE(WaitStatus("brak połączenia", 10000));
    ASSERT_EQ(tip(), U8("Program czeka, aż karta wróci na port COM3."));
    Connect();
    const wxString newDevice = U8("Program czeka na nowe urządzenie pod nowym numerem COM.");
    ASSERT_TRUE(guitest::PumpUntil([&] { return tip().Contains(newDevice); }, 15000)) << tip();
    EXPECT_FALSE(tip().Contains("COM3"));

    choose(false);
    EXPECT_FALSE(tip().Contains(U8("czeka"))) << tip();
}

// The card followed by "Łącz ponownie samoczynnie" is not probed while a
// thread of an earlier link still runs (as one inside a slow first open
// would): the probes would take the one port handle beside it. The try gives
// up after its wait and the tooltip says why, as a search's does.
TEST_F(Discovery, ReconnectionDoesNotProbeBesideAnOldLinksThread)
{
    reconnect::AutoReconnect follow(frame, true);
    auto tip = [] { return g_textCtrlStatus->GetToolTipText(); };
    PlugCard();
    Connect();
    ASSERT_TRUE(WaitStatus("KARTA DOŁĄCZONA"));

    // A thread of the link before this one, still running.
    struct OldThread {
        uint32_t generation = g_transferHold.Generation() - 1;
        bool running = true;
        OldThread() { g_transferHold.ThreadStarted(generation); }
        ~OldThread() { End(); }
        void End()
        {
            if (running)
                g_transferHold.ThreadEnded(generation);
            running = false;
        }
    } old;
    responder.reset();
    card->CloseMaster();
    ASSERT_TRUE(WaitStatus("brak połączenia", 10000));
    ASSERT_EQ(tip(), U8("Program czeka, aż karta wróci na port COM3."));

    PlugCard();
    const wxString why = U8("Port poprzedniego połączenia nie został jeszcze zwolniony");
    ASSERT_TRUE(guitest::PumpUntil(
        [&] { return tip().Contains(why) || g_textCtrlStatus->GetValue() != U8("brak połączenia"); }, 20000))
        << tip();
    EXPECT_TRUE(tip().Contains(why)) << tip();
    EXPECT_TRUE(tip().StartsWith(U8("Program czeka, aż karta wróci na port COM3."))) << tip();
    EXPECT_EQ(g_textCtrlStatus->GetValue(), U8("brak połączenia"));
    EXPECT_FALSE(responder->Saw("\x1bRH")) << "probed beside the old thread";

    // Once it has ended, "POŁĄCZENIE" finds the card.
    old.End();
    Connect();
    EXPECT_TRUE(WaitStatus("KARTA DOŁĄCZONA"));
}

// A card that stops answering keeps its link and its polling, but after
// three full cycles without an accepted reply the window says so; when it
// answers again it is shown attached and gets its whole setup anew.
TEST_F(Discovery, SilentCardIsShownLostAndItsSetUpRewrittenWhenItAnswers)
{
    PlugCard();
    Connect();
    ASSERT_TRUE(WaitStatus("KARTA DOŁĄCZONA"));
    ASSERT_TRUE(guitest::PumpUntil([&] { return responder->Saw(std::string("\x1bWDFF\x1bRHB", 9)); }, 10000));
    responder->SetSilent(true);
    // Not at the first missing reply: two cycles of silence are not enough.
    guitest::PumpUntil([] { return false; }, 1500);
    EXPECT_EQ(g_textCtrlStatus->GetValue(), U8("KARTA DOŁĄCZONA"));

    ASSERT_TRUE(WaitStatus("brak połączenia", 20000));
    EXPECT_EQ(g_textCtrlStatus->GetForegroundColour(), wxColour(255, 0, 0));
    EXPECT_TRUE(g_timerRx->IsRunning());
    EXPECT_TRUE(g_linkActive);
    EXPECT_TRUE(PanelsEnabled());

    // Meanwhile a line is made an output: the setup sent on recovery carries
    // the images of that moment.
    g_portDir[0] = 0xF7;
    responder->SetSilent(false);
    ASSERT_TRUE(WaitStatus("KARTA DOŁĄCZONA", 20000));
    EXPECT_EQ(g_textCtrlStatus->GetForegroundColour(), wxColour(55, 155, 255));
    EXPECT_TRUE(guitest::PumpUntil(
        [&] { return responder->Saw(std::string("\x1bWBFF\x1bWCFF\x1bWDFF\x1bSBF7\x1bSCFF\x1bSDFF", 30)); },
        10000));
}

// When the transfer thread cannot be started the ticks find no thread to
// hold and skip their exchange; the window must not claim the card.
TEST_F(Discovery, ThreadThatCannotStartEndsTheLink)
{
    PlugCard();  // its own thread must start before threads are made to fail
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 46), 0);
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);

    Connect();
    const bool found = WaitStatus("KARTA DOŁĄCZONA");
    pthread_setattr_default_np(&saved);
    ASSERT_TRUE(found);
    ASSERT_EQ(g_rxTxThread, nullptr) << "the thread started after all";

    // No pass ever reaches the card: within a second of the card being found
    // the link ends as for a vanished card, instead of showing it attached.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitStatus("brak połączenia", 10000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(g_textCtrlStatus->GetForegroundColour(), wxColour(255, 0, 0));
    EXPECT_TRUE(PanelsDisabled());
    EXPECT_FALSE(g_timerRx->IsRunning());
    EXPECT_FALSE(g_linkActive);
    EXPECT_EQ(g_pendingWrites, wxT("BCDbcd"));  // nothing was ever exchanged
}

// A card found while the window takes no input (a modal box over it, which
// runs the timers in its own loop) leaves the window so: dropping the input
// made during the search must not enable it beneath the box.
TEST_F(Discovery, CardFoundUnderAModalBoxLeavesTheWindowDisabled)
{
    PlugCard();
    Connect();
    frame->Enable(false);
    // The steps run in an event loop of their own, as under a modal box (not
    // in a yield, where nothing is dropped).
    wxEventLoop modal;
    wxTimer watch;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (g_textCtrlStatus->GetValue() == U8("KARTA DOŁĄCZONA") || std::chrono::steady_clock::now() >= end)
            modal.Exit();
    });
    watch.Start(20);
    modal.Run();
    watch.Stop();
    ASSERT_EQ(g_textCtrlStatus->GetValue(), U8("KARTA DOŁĄCZONA"));
    EXPECT_FALSE(frame->IsEnabled());
    frame->Enable(true);
}

// The old link's thread stuck in a write to a device that takes nothing: a
// new search waits for it to let go of the port (the write ends with the
// link) and then finds the card, instead of failing every port unexplained.
TEST_F(Discovery, SearchAfterAStalledWriteFindsTheCardAgain)
{
    PlugCard();
    Connect();
    ASSERT_TRUE(WaitStatus("KARTA DOŁĄCZONA"));
    ASSERT_TRUE(guitest::PumpUntil([&] { return responder->Saw("\x1bRHB"); }, 10000));

    // The line stops taking output, as a stuck device does: the thread's
    // next write waits.
    const int line = open(card->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line < 0)
        GTEST_SKIP() << "cannot open the held pseudo-terminal a second time (needs root)";
    ASSERT_EQ(tcflow(line, TCOOFF), 0);
    guitest::PumpUntil([] { return false; }, 300);

    // Output flows again only well after a search that went on without the
    // old thread would have failed every port.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        tcflow(line, TCOON);
    });
    Connect();
    const bool found = WaitStatus("KARTA DOŁĄCZONA", 20000);
    later.join();
    close(line);
    EXPECT_TRUE(found) << g_textCtrlStatus->GetValue().utf8_string() << " / "
                       << g_textCtrlStatus->GetToolTipText().utf8_string();
}

}  // namespace
