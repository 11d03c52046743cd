// The application shell on the real window: the first activation, closing,
// the connect command, the mode selector, the line buttons and the
// information text.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/tokenzr.h>
#include <wx/weakref.h>

#include "app/link_state.h"
#include "app/timery.h"
#include "card/about_text.h"
#include "card/procedury_ogolne.h"
#include "serial/comm.h"
#include "serial/rxtx_thread.h"
#include "serial/transfer_hold.h"
#include "tests/support/gui_harness.h"
#include "tests/support/gui_frames.h"
#include "tests/support/masked_home.h"
#include "tests/support/pty.h"
#include "ui/utf8_text.h"

namespace {

// A transfer thread holding a real port, as while the card is connected.
class LiveLink {
public:
    static constexpr unsigned kCom = 7;
    LiveLink()
    {
        home_.Point(kCom, card_.SlavePath());
        g_probePort = kCom;
        g_baudIndex = 6;
        g_txBase = g_txRead = g_txWrite = g_txBuffer;
        g_rxBase = g_rxRead = g_rxWrite = g_rxBuffer;
        auto* thread = new Thread_UART_RxTx();
        if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR)
            ADD_FAILURE() << "the transfer thread did not start";
        EXPECT_TRUE(guitest::PumpUntil([] { return g_transferHold.PortReached() && g_linkActive; }));
    }
    ~LiveLink()
    {
        g_transferHold.DropLink();
        g_transferHold.WaitEnded(5000);
    }
    // Asked as the command returns: the thread has ended and nothing holds
    // the port any more.
    static bool Released()
    {
        if (!g_transferHold.WaitEnded(0))
            return false;
        CComm comm;
        const bool free = comm.Open(kCom, 57600, 8, 0, 0, 0);
        comm.Close();
        return free;
    }

private:
    testsupport::MaskedHome home_;
    testsupport::Pty card_;
};

// The 22 line buttons in registry order (RB0..RB7, RC0..RC5, RD0..RD7).
struct Line {
    const char* name;
    wxButton* ProbeFrame::*button;
    int port;
    int bit;
};

const Line kLines[] = {
    {"RB0", &ProbeFrame::m_buttonRB0, 0, 0}, {"RB1", &ProbeFrame::m_buttonRB1, 0, 1},
    {"RB2", &ProbeFrame::m_buttonRB2, 0, 2}, {"RB3", &ProbeFrame::m_buttonRB3, 0, 3},
    {"RB4", &ProbeFrame::m_buttonRB4, 0, 4}, {"RB5", &ProbeFrame::m_buttonRB5, 0, 5},
    {"RB6", &ProbeFrame::m_buttonRB6, 0, 6}, {"RB7", &ProbeFrame::m_buttonRB7, 0, 7},
    {"RC0", &ProbeFrame::m_buttonRC0, 1, 0}, {"RC1", &ProbeFrame::m_buttonRC1, 1, 1},
    {"RC2", &ProbeFrame::m_buttonRC2, 1, 2}, {"RC3", &ProbeFrame::m_buttonRC3, 1, 3},
    {"RC4", &ProbeFrame::m_buttonRC4, 1, 4}, {"RC5", &ProbeFrame::m_buttonRC5, 1, 5},
    {"RD0", &ProbeFrame::m_buttonRD0, 2, 0}, {"RD1", &ProbeFrame::m_buttonRD1, 2, 1},
    {"RD2", &ProbeFrame::m_buttonRD2, 2, 2}, {"RD3", &ProbeFrame::m_buttonRD3, 2, 3},
    {"RD4", &ProbeFrame::m_buttonRD4, 2, 4}, {"RD5", &ProbeFrame::m_buttonRD5, 2, 5},
    {"RD6", &ProbeFrame::m_buttonRD6, 2, 6}, {"RD7", &ProbeFrame::m_buttonRD7, 2, 7},
};

void EnablePortPanels(bool enable)
{
    g_panelCon3->Enable(enable);
    g_panelCon4->Enable(enable);
    g_panelCon5->Enable(enable);
}

class ShellTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // No search step or receive tick may outlive the window.
        if (g_timerSearch)
            g_timerSearch->Stop();
        if (g_timerRx)
            g_timerRx->Stop();
        if (frame)
            frame->Destroy();
        guitest::Pump();
    }
    void Open() { frame = guitest::OpenMainWindow<ProbeFrame>(); }
    wxWeakRef<ProbeFrame> frame;
};

TEST_F(ShellTest, FirstActivationWiresTheRegistryAndLeavesTheProgramIdle)
{
    ASSERT_FALSE(g_wiringDone);
    for (wxTimer* t : {g_timerSearch, g_timerAux, g_timerRx})
        EXPECT_EQ(t, nullptr);
    Open();
    ASSERT_TRUE(g_wiringDone);

    EXPECT_EQ(g_textCtrlComPort, frame->m_textCtrlComPort);
    EXPECT_EQ(g_textCtrlStatus, frame->m_textCtrlStatus);
    EXPECT_EQ(g_radioBoxMode, frame->m_radioBoxMode);
    EXPECT_EQ(g_panelCon3, frame->m_panelCon3);
    EXPECT_EQ(g_panelCon4, frame->m_panelCon4);
    EXPECT_EQ(g_panelCon5, frame->m_panelCon5);
    EXPECT_EQ(g_checkBoxJP1, frame->m_checkBoxJP1);
    EXPECT_EQ(g_checkBoxJP2, frame->m_checkBoxJP2);
    EXPECT_EQ(g_staticTextAdcMode, frame->m_staticTextAdcMode);
    for (int i = 0; i < kLineButtonCount; ++i)
        EXPECT_EQ(g_lineButtons[i], frame.get()->*kLines[i].button) << kLines[i].name;
    wxTextCtrl* const adc[] = {frame->m_textCtrlAC0, frame->m_textCtrlAC1, frame->m_textCtrlAC2,
                               frame->m_textCtrlAC3, frame->m_textCtrlAC4, frame->m_textCtrlAC5,
                               frame->m_textCtrlAC6, frame->m_textCtrlAC7};
    for (int k = 0; k < kAdcChannelCount; ++k)
        EXPECT_EQ(g_adcFields[k], adc[k]) << "AC" << k;

    // The digital connectors wait for a card; the analogue one stays usable.
    EXPECT_FALSE(frame->m_panelCon3->IsThisEnabled());
    EXPECT_FALSE(frame->m_panelCon4->IsThisEnabled());
    EXPECT_FALSE(frame->m_panelCon5->IsThisEnabled());
    EXPECT_TRUE(frame->m_panelCon2->IsThisEnabled());

    // Three timers owned by the window, none running: no port is touched.
    const struct {
        wxTimer* timer;
        int id;
    } timers[] = {{g_timerSearch, 6000}, {g_timerAux, 6001}, {g_timerRx, 6002}};
    for (const auto& t : timers) {
        ASSERT_NE(t.timer, nullptr);
        EXPECT_EQ(t.timer->GetId(), t.id);
        EXPECT_EQ(t.timer->GetOwner(), frame.get());
        EXPECT_FALSE(t.timer->IsRunning());
    }
    EXPECT_FALSE(g_linkActive);

    // The disconnected display, every line an input.
    EXPECT_EQ(frame->m_textCtrlStatus->GetValue(), U8("brak połączenia"));
    EXPECT_TRUE(frame->m_textCtrlComPort->GetValue().empty());
    EXPECT_EQ(g_probePort, 1);
    for (const Line& l : kLines)
        EXPECT_EQ((frame.get()->*l.button)->GetLabel(), wxT("IN")) << l.name;
}

TEST_F(ShellTest, LaterActivationsChangeNothing)
{
    Open();
    wxTimer* const timers[] = {g_timerSearch, g_timerAux, g_timerRx};
    // As after a successful search: panels usable, a status shown.
    EnablePortPanels(true);
    frame->m_textCtrlStatus->SetValue(U8("KARTA DOŁĄCZONA"));
    g_portDir[0] = 0x0F;
    g_pendingWrites = wxT("b");

    for (bool active : {false, true, false, true}) {
        // Handled without passing on: the default handling runs no more.
        EXPECT_TRUE(guitest::Activate(frame.get(), active));
    }
    EXPECT_EQ(g_timerSearch, timers[0]);
    EXPECT_EQ(g_timerAux, timers[1]);
    EXPECT_EQ(g_timerRx, timers[2]);
    EXPECT_TRUE(frame->m_panelCon3->IsThisEnabled());
    EXPECT_EQ(frame->m_textCtrlStatus->GetValue(), U8("KARTA DOŁĄCZONA"));
    EXPECT_EQ(g_portDir[0], 0x0F);
    EXPECT_EQ(g_pendingWrites, wxT("b"));
    EXPECT_EQ(g_textCtrlStatus, frame->m_textCtrlStatus);
}

// Every way of closing runs the same sequence and is never vetoed.
struct CloseRoute {
    const char* name;
    std::function<void(ProbeFrame*)> close;
};

void PrintTo(const CloseRoute& route, std::ostream* os)
{
    *os << route.name;
}

class CloseTest : public ShellTest, public ::testing::WithParamInterface<CloseRoute> {};

TEST_P(CloseTest, StopsTimersDropsTheLinkPausesAndDestroysTheWindow)
{
    Open();
    Timery timery;
    timery.StartSearchTimer(60000);
    timery.StartRxTimer(60000);
    LiveLink link;

    GetParam().close(frame.get());
    // The transfer thread has closed its port and ended before the window
    // goes (and with it, at the end, the process).
    EXPECT_TRUE(LiveLink::Released());

    EXPECT_FALSE(g_timerSearch->IsRunning());
    EXPECT_FALSE(g_timerRx->IsRunning());
    EXPECT_FALSE(g_timerAux->IsRunning());
    EXPECT_FALSE(g_linkActive);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !frame; }));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, CloseTest,
    ::testing::Values(CloseRoute{"VetoableRequest", [](ProbeFrame* f) { f->Close(false); }},
                      CloseRoute{"ForcedRequest", [](ProbeFrame* f) { f->Close(true); }},
                      CloseRoute{"MenuKoniec",
                                 [](ProbeFrame* f) {
                                     EXPECT_TRUE(guitest::ChooseMenu(f, 1000));
                                 }}),
    [](const ::testing::TestParamInfo<CloseRoute>& info) { return info.param.name; });

TEST_F(ShellTest, CloseBeforeTheFirstActivationTouchesNoTimer)
{
    // Never shown, so never activated: no timer exists.
    frame = new ProbeFrame(nullptr);
    ASSERT_FALSE(g_wiringDone);
    LiveLink link;

    EXPECT_TRUE(frame->Close(false));
    EXPECT_TRUE(LiveLink::Released());

    EXPECT_FALSE(g_linkActive);
    EXPECT_EQ(g_timerSearch, nullptr);
    EXPECT_EQ(g_timerRx, nullptr);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !frame; }));
}

// The button and the menu item run the same connect sequence; only the
// button passes its event on.
struct ConnectSource {
    const char* name;
    std::function<bool(ProbeFrame*)> send;  // true when the event was consumed
    bool consumed;
};

void PrintTo(const ConnectSource& source, std::ostream* os)
{
    *os << source.name;
}

class ConnectTest : public ShellTest, public ::testing::WithParamInterface<ConnectSource> {};

TEST_P(ConnectTest, DropsTheLinkResetsTheDisplayAndArmsTheSearch)
{
    Open();
    // As while connected: link up, receive tick and a search timer running,
    // the card's state on display.
    Timery timery;
    timery.StartRxTimer(60000);
    timery.StartSearchTimer(60000);
    LiveLink link;
    EnablePortPanels(true);
    frame->m_textCtrlStatus->SetValue(U8("KARTA DOŁĄCZONA"));
    frame->m_textCtrlComPort->SetValue(wxT("3"));
    frame->m_textCtrlAC4->SetValue(wxT("1023"));
    g_probePort = 3;
    g_adcChannel = 5;
    g_replyState = AwaitAdc;
    g_pendingWrites.clear();
    ProceduryOgolne().ToggleLine(frame->m_buttonRB3, 0, 3);
    g_portOut[2] = 0x00;

    EXPECT_EQ(GetParam().send(frame.get()), GetParam().consumed);
    // The old link's thread has let go of the port the search may probe.
    EXPECT_TRUE(LiveLink::Released());

    EXPECT_FALSE(g_linkActive);
    EXPECT_FALSE(g_timerRx->IsRunning());
    // The search starts over: one step, 100 ms from now.
    ASSERT_TRUE(g_timerSearch->IsRunning());
    EXPECT_TRUE(g_timerSearch->IsOneShot());
    EXPECT_EQ(g_timerSearch->GetInterval(), 100);
    g_timerSearch->Stop();

    EXPECT_FALSE(frame->m_panelCon3->IsThisEnabled());
    EXPECT_FALSE(frame->m_panelCon4->IsThisEnabled());
    EXPECT_FALSE(frame->m_panelCon5->IsThisEnabled());
    EXPECT_EQ(frame->m_textCtrlStatus->GetValue(), U8("brak połączenia"));
    EXPECT_TRUE(frame->m_textCtrlComPort->GetValue().empty());
    EXPECT_EQ(g_probePort, 1);
    EXPECT_EQ(g_replyState, SendReadB);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(g_portDir[p], 0xFF);
        EXPECT_EQ(g_portOut[p], 0xFF);
    }
    EXPECT_EQ(g_pendingWrites, wxT("BCDbcd"));
    // Left alone: the line buttons until a card is found, the analogue
    // values and the channel due.
    EXPECT_EQ(frame->m_buttonRB3->GetLabel(), wxT("OUT"));
    EXPECT_EQ(frame->m_textCtrlAC4->GetValue(), wxT("1023"));
    EXPECT_EQ(g_adcChannel, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ConnectTest,
    ::testing::Values(
        ConnectSource{"Button", [](ProbeFrame* f) { return guitest::Click(f->m_buttonConnect); },
                      false},
        ConnectSource{"Menu",
                      [](ProbeFrame* f) {
                          return guitest::ChooseMenu(f, f->m_menuItemConnect->GetId());
                      },
                      true}),
    [](const ::testing::TestParamInfo<ConnectSource>& info) { return info.param.name; });

TEST_F(ShellTest, ConnectBeforeTheFirstActivationWiresTheWindowFirst)
{
    // Without a window manager the window may never be activated; the
    // connect command must still find its timers and controls.
    frame = new ProbeFrame(nullptr);
    ASSERT_FALSE(g_wiringDone);
    guitest::Click(frame->m_buttonConnect);

    EXPECT_TRUE(g_wiringDone);
    EXPECT_EQ(g_textCtrlStatus, frame->m_textCtrlStatus);
    ASSERT_NE(g_timerSearch, nullptr);
    EXPECT_TRUE(g_timerSearch->IsRunning());
    EXPECT_FALSE(frame->m_panelCon3->IsThisEnabled());
    EXPECT_EQ(frame->m_buttonRB0->GetLabel(), wxT("IN"));
}

TEST_F(ShellTest, ModeSelectorRedrawsTheLinesAndSendsNothing)
{
    Open();
    // RB0 an output driven high, RB1 an output driven low, the rest inputs.
    g_portDir[0] = 0xFC;
    g_portOut[0] = 0xFD;
    g_pendingWrites.clear();
    const ReplyState state = g_replyState;

    guitest::SelectItem(frame->m_radioBoxMode, 1);
    EXPECT_EQ(frame->m_buttonRB0->GetLabel(), wxT("OUT H"));
    EXPECT_EQ(frame->m_buttonRB1->GetLabel(), wxT("OUT L"));
    EXPECT_EQ(frame->m_buttonRB2->GetLabel(), wxT("IN"));

    guitest::SelectItem(frame->m_radioBoxMode, 0);
    EXPECT_EQ(frame->m_buttonRB0->GetLabel(), wxT("OUT"));
    EXPECT_EQ(frame->m_buttonRB1->GetLabel(), wxT("OUT"));
    EXPECT_EQ(frame->m_buttonRB2->GetLabel(), wxT("IN"));

    EXPECT_TRUE(g_pendingWrites.empty());
    EXPECT_EQ(g_replyState, state);
    EXPECT_EQ(g_portDir[0], 0xFC);
    EXPECT_EQ(g_portOut[0], 0xFD);
}

TEST_F(ShellTest, EveryLineButtonTogglesItsOwnPortAndBit)
{
    Open();
    EnablePortPanels(true);  // as when a card has been found
    ProceduryOgolne proc;
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.name);
        proc.ResetDisplay();
        proc.RefreshLines();
        g_pendingWrites.clear();

        guitest::Click(frame.get()->*line.button);

        // Configuration mode: the input becomes an output, its port's
        // direction write is queued, and only this button says so.
        for (int p = 0; p < 3; ++p) {
            const int expected = p == line.port ? (0xFF & ~(1 << line.bit)) : 0xFF;
            EXPECT_EQ(g_portDir[p], expected) << "port " << p;
            EXPECT_EQ(g_portOut[p], 0xFF) << "port " << p;
        }
        EXPECT_EQ(g_pendingWrites, wxString(wxT("BCD")[line.port]));
        for (const Line& other : kLines)
            EXPECT_EQ((frame.get()->*other.button)->GetLabel(),
                      &other == &line ? wxT("OUT") : wxT("IN"))
                << other.name;
    }
}

TEST(InfoTextTest, HasTwentyTwoLinesWithTheFixedOnesInPlace)
{
    const wxString text = AboutText();
    EXPECT_FALSE(text.EndsWith(wxT("\n")));
    EXPECT_EQ(text.Find(wxT('\r')), wxNOT_FOUND);
    const wxArrayString lines = wxSplit(text, wxT('\n'), wxT('\0'));
    ASSERT_EQ(lines.size(), 22u);

    const struct {
        int number;
        const char* text;
    } fixed[] = {
        {1, "Program narzędziowy do testowania"},
        {2, "i sterowania kartą portów"},
        {3, "Morvik"},
        {4, ""},
        {5, "wersja 1-04 (beta)"},
        {6, ""},
        {11, "--------------------------------------------------------------"},
        {12, "* POŁĄCZENIE -automatyczne wyszukiwanie dołączonej karty Morvik"},
        {13, "* Tryb pracy"},
        {14, "  Konfiguracja Portów -ustawianie linii portów RB, RC, RD jako"},
        {15, "    wejścia (IN) lub wyjścia (OUT)"},
        {16, "  Test Portów -ciągły odczyt stanu linii portów lub zmiana"},
        {17, "    poziomu linii wyjściowych "},
        {18, "* JP1 Vref EXT, JP2 Vref 2,5 -ustawienie zworek JP1, JP2 na "},
        {19, "    płytce karty Morvik"},
        {20, ""},
    };
    for (const auto& f : fixed)
        EXPECT_EQ(lines[f.number - 1], U8(f.text)) << "line " << f.number;
    EXPECT_EQ(lines[10].length(), 62u);

    // The maker's four lines and the two-line notice.
    for (int n = 7; n <= 10; ++n)
        EXPECT_FALSE(lines[n - 1].empty()) << "line " << n;
    EXPECT_NE(text.Find(wxT("example.com")), wxNOT_FOUND);
    EXPECT_TRUE(lines[20].StartsWith(wxT(" UWAGA!")));
    EXPECT_FALSE(lines[21].empty());
}

}  // namespace
