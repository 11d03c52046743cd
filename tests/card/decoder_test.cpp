// The card protocol driven tick by tick: each Tick() hands the card's reply to
// the decoder as the receive tick would, then takes the transmit slot as the
// transfer thread would. The main window is real, so the port readings and
// analogue values land in its controls.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/shared_state.h"
#include "card/procedury_ogolne.h"
#include "measure/measurements.h"
#include "tests/support/gui_harness.h"

namespace {

std::string Esc(const std::string& rest)
{
    return "\x1b" + rest;
}

// Bytes as hex, so that a failed comparison shows what went on the wire.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class CardDecoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Its first activation fills the control registry and resets the
        // display (images 0xFF, writes "BCDbcd" queued, state SendReadB).
        window_ = guitest::OpenMainWindow();
        ASSERT_TRUE(g_wiringDone);
        // As discovery leaves the link: both buffers empty, slot at the start.
        g_txBase = g_txRead = g_txWrite = g_txBuffer;
        g_rxBase = g_rxRead = g_rxWrite = g_rxBuffer;
        g_rxBuffer[0] = 0;
    }

    void TearDown() override
    {
        window_->Destroy();
        guitest::Pump();
    }

    // One receive tick with the bytes the card sent since the previous one;
    // returns what the transfer thread then sends.
    std::string Tick(const std::string& reply = std::string())
    {
        std::memcpy(g_rxBuffer, reply.data(), reply.size());
        proc_.DecodeReply(g_rxBuffer, static_cast<int>(reply.size()));
        const std::string sent(reinterpret_cast<const char*>(g_txRead),
                               reinterpret_cast<const char*>(g_txWrite));
        g_txWrite = g_txRead;
        g_rxBuffer[0] = 0;
        return sent;
    }

    // The slot's pending bytes, left pending.
    static std::string Slot()
    {
        return std::string(reinterpret_cast<const char*>(g_txRead),
                           reinterpret_cast<const char*>(g_txWrite));
    }

    static void SetTestMode(bool test) { g_radioBoxMode->SetSelection(test ? 1 : 0); }

    static wxString LineLabel(int port, int bit)
    {
        static const int first[3] = {0, 8, 14};
        return g_lineButtons[first[port] + bit]->GetLabel();
    }

    MorvikFrame* window_ = nullptr;
    ProceduryOgolne proc_;
};

TEST(ParseHex, ReadsLeadingHexDigits)
{
    struct Case {
        const char* text;
        int value;
    } const cases[] = {
        {"1Z", 1},          {"", 0},           {"ff", 255},      {"3F", 0x3F},
        {"0a", 10},         {"g1", 0},         {"7FFFFFFF", INT_MAX},
        {"FFFFFFFFFF", INT_MAX},  // saturates instead of overflowing
        {"123456789abcdef0123", INT_MAX},
    };
    ProceduryOgolne p;
    for (const auto& c : cases)
        EXPECT_EQ(p.ParseHex(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(p.ParseHex(nullptr), 0);
}

// The exact bytes of every command and the state it leaves behind.
TEST_F(CardDecoder, CommandsPlaceExactBytes)
{
    struct Case {
        const char* what;
        void (*run)(ProceduryOgolne&);
        std::string bytes;
        ReplyState next;
    } const cases[] = {
        {"read B", [](ProceduryOgolne& p) { p.QueueReadB(); }, Esc("RHB"), AwaitPortB},
        {"read C", [](ProceduryOgolne& p) { p.QueueReadC(); }, Esc("RHC"), AwaitPortC},
        {"read D", [](ProceduryOgolne& p) { p.QueueReadD(); }, Esc("RHD"), AwaitPortD},
        {"output B 0A",
         [](ProceduryOgolne& p) { g_portOut[0] = 0x0A; p.QueueOutputWrite(0); },
         Esc("WB0A"), SendReadB},
        {"direction C FF",
         [](ProceduryOgolne& p) { g_portDir[1] = 0xFF; p.QueueDirectionWrite(1); },
         Esc("SCFF"), SendReadB},
        {"direction D 00",
         [](ProceduryOgolne& p) { g_portDir[2] = 0x00; p.QueueDirectionWrite(2); },
         Esc("SD00"), SendReadB},
        {"output D 5C",
         [](ProceduryOgolne& p) { g_portOut[2] = 0x5C; p.QueueOutputWrite(2); },
         Esc("WD5C"), SendReadB},
        {"analogue 3, JP1+JP2",
         [](ProceduryOgolne& p) {
             g_checkBoxJP1->SetValue(true);
             g_checkBoxJP2->SetValue(true);
             g_adcChannel = 3;
             p.QueueAdcRead();
         },
         Esc("1A23"), AwaitAdc},
        {"analogue 0, JP1 only",
         [](ProceduryOgolne& p) {
             g_checkBoxJP1->SetValue(true);
             g_checkBoxJP2->SetValue(false);
             g_adcChannel = 0;
             p.QueueAdcRead();
         },
         Esc("1AD0"), AwaitAdc},
        {"analogue 7, no jumper",
         [](ProceduryOgolne& p) {
             g_checkBoxJP1->SetValue(false);
             g_checkBoxJP2->SetValue(false);
             g_adcChannel = 7;
             p.QueueAdcRead();
         },
         Esc("1A57"), AwaitAdc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_txRead = g_txWrite = g_txBase;
        g_replyState = static_cast<ReplyState>(99);
        c.run(proc_);
        EXPECT_EQ(g_txRead, g_txBase);
        EXPECT_EQ(Hex(Slot()), Hex(c.bytes));
        EXPECT_EQ(int(g_replyState), int(c.next));
    }
}

TEST_F(CardDecoder, WritesReplaceAPendingCommand)
{
    std::memcpy(g_txBase, "\x1b" "1A57xxxxxxxx", 12);
    g_txWrite = g_txBase + 12;
    g_txRead = g_txBase + 3;  // half sent
    g_portDir[0] = 0x81;
    proc_.QueueDirectionWrite(0);
    EXPECT_EQ(g_txRead, g_txBase);
    EXPECT_EQ(Hex(Slot()), Hex(Esc("SB81")));
}

TEST_F(CardDecoder, PortIndexOutsideRangePlacesNothing)
{
    for (int port : {3, 4, -1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(port);
        g_replyState = AwaitPortC;
        proc_.QueueDirectionWrite(port);
        proc_.QueueOutputWrite(port);
        EXPECT_EQ(g_txWrite, g_txRead);
        EXPECT_EQ(g_replyState, AwaitPortC);
    }
}

// A new connection first sets every port to all inputs, all outputs high.
TEST_F(CardDecoder, FirstTicksAfterResetWriteEveryPortThenReadB)
{
    proc_.ResetDisplay();
    const std::string expected[] = {Esc("SBFF"), Esc("SCFF"), Esc("SDFF"),
                                    Esc("WBFF"), Esc("WCFF"), Esc("WDFF"),
                                    Esc("RHB")};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(Hex(Tick()), Hex(expected[i])) << "tick " << i + 1;
    EXPECT_TRUE(g_pendingWrites.empty());
    EXPECT_EQ(g_replyState, AwaitPortB);
}

// Ports B, C, D and the eight channels: 23 ticks, then port B again.
TEST_F(CardDecoder, PollCycleTakes23Ticks)
{
    SetTestMode(true);
    g_pendingWrites.clear();
    g_replyState = SendReadB;
    g_adcChannel = 0;
    g_checkBoxJP1->SetValue(false);
    g_checkBoxJP2->SetValue(false);

    struct Row {
        std::string reply;  // what the card sent since the previous tick
        std::string sent;
        ReplyState after;
    };
    std::vector<Row> rows = {
        {"", Esc("RHB"), AwaitPortB}, {"05", "", SendReadC},
        {"", Esc("RHC"), AwaitPortC}, {"3F", "", SendReadD},
        {"", Esc("RHD"), AwaitPortD}, {"A0", "", SendAdcRead},
    };
    for (int ch = 0; ch < 8; ++ch) {
        rows.push_back({"", Esc("1A5" + std::to_string(ch)), AwaitAdc});
        rows.push_back({std::to_string(1000 + ch), "", SendAdcRead});
    }
    rows.push_back({"", "", SendReadB});  // all eight done: no command
    rows.push_back({"", Esc("RHB"), AwaitPortB});
    ASSERT_EQ(rows.size(), 24u);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        EXPECT_EQ(Hex(Tick(rows[i].reply)), Hex(rows[i].sent));
        EXPECT_EQ(int(g_replyState), int(rows[i].after));
    }
    EXPECT_EQ(g_adcChannel, 0);
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(g_adcFields[ch]->GetValue(), std::to_string(1000 + ch)) << ch;
    // The readings reached the input lines: B 05, C 3F, D A0.
    EXPECT_EQ(LineLabel(0, 0), "IN H");
    EXPECT_EQ(LineLabel(0, 1), "in L");
    EXPECT_EQ(LineLabel(1, 5), "IN H");
    EXPECT_EQ(LineLabel(2, 7), "IN H");
    EXPECT_EQ(LineLabel(2, 0), "in L");
}

// Only exactly two hex digits count as a port reading; whatever the reply,
// B hands over to C and C to D, while D without a reading skips the
// analogue step.
TEST_F(CardDecoder, PortRepliesAcceptOnlyTwoHexDigits)
{
    struct Case {
        std::string reply;
        bool accepted;
    } const cases[] = {
        {"", false},       {"3", false},   {"3F\r", false}, {"3G", false},
        {"G3", false},     {" 3F", false}, {std::string("\0F", 2), false},
        {"\xff\x33", false},
        {"3F", true},      {"3f", true},   {"a5", true},    {"00", true},
    };
    const ReplyState awaits[3] = {AwaitPortB, AwaitPortC, AwaitPortD};
    SetTestMode(true);
    g_pendingWrites.clear();
    for (int port = 0; port < 3; ++port) {
        for (const auto& c : cases) {
            SCOPED_TRACE("port " + std::to_string(port) + " reply [" + Hex(c.reply) + "]");
            proc_.RefreshLines();  // every line an input showing "IN"
            g_replyState = awaits[port];
            EXPECT_EQ(Tick(c.reply), "");
            const int value = c.accepted ? proc_.ParseHex(c.reply.c_str()) : -1;
            for (int bit = 0; bit < 6; ++bit) {
                const wxString want =
                    value < 0 ? "IN" : ((value >> bit) & 1) ? "IN H" : "in L";
                EXPECT_EQ(LineLabel(port, bit), want) << "bit " << bit;
            }
            const std::string next = Tick();
            if (port == 0)
                EXPECT_EQ(Hex(next), Hex(Esc("RHC")));
            else if (port == 1)
                EXPECT_EQ(Hex(next), Hex(Esc("RHD")));
            else
                EXPECT_EQ(Hex(next), Hex(c.accepted ? Esc("1A5") + std::to_string(g_adcChannel)
                                                    : Esc("RHB")));
        }
    }
}

// A click's write takes the place of the read that is due, never comes
// between a read and its reply, and the cycle restarts at port B.
TEST_F(CardDecoder, ClickWriteReplacesDueReadAndRestartsAtB)
{
    SetTestMode(true);
    g_pendingWrites.clear();
    g_portDir[1] = 0xFB;  // RC2 an output, driven high
    g_portOut[1] = 0xFF;
    g_replyState = AwaitPortB;
    proc_.ToggleLine(g_lineButtons[8 + 2], 1, 2);
    ASSERT_EQ(g_pendingWrites, "c");

    EXPECT_EQ(Tick("05"), "");  // the port B reply is still handled
    EXPECT_EQ(LineLabel(0, 0), "IN H");
    EXPECT_EQ(Hex(Tick()), Hex(Esc("WCFB")));  // instead of reading C
    EXPECT_EQ(Hex(Tick()), Hex(Esc("RHB")));
    EXPECT_TRUE(g_pendingWrites.empty());
}

// Queued letters go out one per tick, each with the image of its moment; the
// analogue channel that was due is asked for at the next analogue step.
TEST_F(CardDecoder, QueuedWritesCarryTheImageWhenSent)
{
    g_pendingWrites = "Bd";
    g_replyState = SendAdcRead;
    g_adcChannel = 5;
    g_portDir[0] = 0xF0;
    g_portOut[2] = 0x11;

    EXPECT_EQ(Hex(Tick()), Hex(Esc("SBF0")));
    g_portOut[2] = 0x22;  // a click between the two ticks
    EXPECT_EQ(Hex(Tick()), Hex(Esc("WD22")));

    const std::string cycle[][2] = {
        {"", Esc("RHB")}, {"01", ""}, {"", Esc("RHC")}, {"02", ""},
        {"", Esc("RHD")}, {"03", ""}, {"", Esc("1A55")},
    };
    for (const auto& step : cycle)
        EXPECT_EQ(Hex(Tick(step[0])), Hex(step[1]));
}

TEST_F(CardDecoder, DuplicateLettersEachSendTheCurrentImage)
{
    g_pendingWrites = "CC";
    g_replyState = SendReadD;
    g_portDir[1] = 0xC3;
    EXPECT_EQ(Hex(Tick()), Hex(Esc("SCC3")));
    EXPECT_EQ(Hex(Tick()), Hex(Esc("SCC3")));
    EXPECT_EQ(Hex(Tick()), Hex(Esc("RHB")));
}

// A letter that names no write is dropped; the due step goes on.
TEST_F(CardDecoder, UnknownWriteLetterIsDropped)
{
    g_pendingWrites = wxString::FromUTF8("x\xc3\xb3" "B");
    g_replyState = SendReadC;
    EXPECT_EQ(Hex(Tick()), Hex(Esc("RHC")));
    EXPECT_EQ(Tick("00"), "");
    EXPECT_EQ(Hex(Tick()), Hex(Esc("RHD")));  // the second unknown letter
    EXPECT_EQ(Tick("00"), "");
    EXPECT_EQ(Hex(Tick()), Hex(Esc("SBFF")));
    EXPECT_TRUE(g_pendingWrites.empty());
}

// Values outside the state table: nothing sent, back to port B, the write
// queue left alone at that tick.
TEST_F(CardDecoder, UnknownStateRestartsAtBWithNothingSent)
{
    for (int code : {8, 13, 19, 26, 100, 255}) {
        SCOPED_TRACE(code);
        g_pendingWrites = "B";
        g_replyState = static_cast<ReplyState>(code);
        EXPECT_EQ(Tick("3F"), "");
        EXPECT_EQ(g_replyState, SendReadB);
        EXPECT_EQ(g_pendingWrites, "B");
    }
}

// The reads run while the transfer thread is held, so a pending slot cannot
// drain during the call: the read keeps the command and its state and is
// tried again at the next tick.
TEST_F(CardDecoder, ReadWaitsWhileSlotIsPending)
{
    struct Case {
        ReplyState state;
        std::string read;
        ReplyState await;
    } const cases[] = {
        {SendReadB, Esc("RHB"), AwaitPortB},
        {SendReadC, Esc("RHC"), AwaitPortC},
        {SendReadD, Esc("RHD"), AwaitPortD},
        {SendAdcRead, Esc("1A53"), AwaitAdc},
    };
    g_pendingWrites.clear();
    g_adcChannel = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.read));
        const std::string pending = Esc("WB3C");
        std::memcpy(g_txBase, pending.data(), pending.size());
        g_txRead = g_txBase;
        g_txWrite = g_txBase + pending.size();
        g_replyState = c.state;

        proc_.DecodeReply(g_rxBuffer, 0);
        EXPECT_EQ(Hex(Slot()), Hex(pending));
        EXPECT_EQ(g_replyState, c.state);

        g_txWrite = g_txRead;  // the thread got to send it
        EXPECT_EQ(Hex(Tick()), Hex(c.read));
        EXPECT_EQ(g_replyState, c.await);
    }
}

// A queued write is taken only once the slot has been sent: the transfer
// thread may have made no pass since the last tick, and a write placed over
// the pending command would lose it. The letters then go out in order.
TEST_F(CardDecoder, QueuedWriteWaitsWhileSlotIsPending)
{
    const std::string pending = Esc("WB3C");
    std::memcpy(g_txBase, pending.data(), pending.size());
    g_txRead = g_txBase;
    g_txWrite = g_txBase + pending.size();
    g_pendingWrites = "Dc";
    g_portDir[2] = 0x7E;
    g_portOut[1] = 0xC5;
    g_replyState = SendReadC;

    for (int tick = 0; tick < 3; ++tick) {
        proc_.DecodeReply(g_rxBuffer, 0);
        EXPECT_EQ(Hex(Slot()), Hex(pending));
        EXPECT_EQ(g_pendingWrites, "Dc");
        EXPECT_EQ(g_replyState, SendReadC);
    }
    g_txWrite = g_txRead;  // sent at last
    EXPECT_EQ(Hex(Tick()), Hex(Esc("SD7E")));
    EXPECT_EQ(Hex(Tick()), Hex(Esc("WCC5")));
    EXPECT_EQ(Hex(Tick()), Hex(Esc("RHB")));
}

// The recorded rows of a card that answers every read with the number of its
// pass through the cycle (ports "0N", channel k "N.k"), in the neutral form
// "B C D|AC0 .. AC7" ("-" for an empty field).
std::vector<std::string> RecordedRows(const std::string& path)
{
    std::vector<std::string> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('\r'));
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');)
            f.push_back(x);
        if (!line.empty() && line.back() == ',')
            f.push_back("");
        if (f.size() != 55) {
            rows.push_back("row of " + std::to_string(f.size()) + " fields");
            continue;
        }
        // Levels of RB0..RB7, RC0..RC5, RD0..RD7 in fields 3, 5, ..., 45.
        const int first[3] = {0, 8, 14};
        const int count[3] = {8, 6, 8};
        std::string row;
        for (int p = 0; p < 3; ++p) {
            int value = 0;
            bool empty = false;
            for (int b = 0; b < count[p]; ++b) {
                const std::string& level = f[3 + 2 * (first[p] + b)];
                empty = empty || level.empty();
                value |= (level == "1") << b;
            }
            char text[8];
            std::snprintf(text, sizeof text, "%s%02X", p ? " " : "", value);
            row += empty ? (p ? " -" : "-") : text;
        }
        row += "|";
        for (int k = 0; k < 8; ++k)
            row += (k ? " " : "") + (f[47 + k].empty() ? std::string("-") : f[47 + k]);
        rows.push_back(row);
    }
    return rows;
}

// A write that takes the place of a read (a click, or the set-up the window
// sends after a self-test or once a silent card answers again) restarts the
// cycle at port B, and the channel that was due is asked for next. What goes
// on the wire stays so; the recording must not join the two passes in one
// row: the pass that was cut gives no row, and the rest of the cycle, from
// the port readings after the write on, gives the next.
TEST_F(CardDecoder, RecordedRowHoldsTheReadingsOfOnePass)
{
    struct Case {
        const char* what;
        int channelsRead;  // in the second pass when the write is queued
        std::function<void(ProceduryOgolne&)> write;
        std::vector<std::string> rows;
    } const cases[] = {
        {"a click in the analogue part", 3,
         [](ProceduryOgolne& p) { p.ToggleLine(g_lineButtons[0], 0, 0); },
         {"01 01 01|1.0 1.1 1.2 1.3 1.4 1.5 1.6 1.7",
          "03 03 03|- - - 3.3 3.4 3.5 3.6 3.7",
          "04 04 04|4.0 4.1 4.2 4.3 4.4 4.5 4.6 4.7"}},
        {"the set-up after a self-test", 5,
         [](ProceduryOgolne& p) {
             p.QueueSetUpWrites();
             g_replyState = SendReadB;
         },
         {"01 01 01|1.0 1.1 1.2 1.3 1.4 1.5 1.6 1.7",
          "03 03 03|- - - - - 3.5 3.6 3.7",
          "04 04 04|4.0 4.1 4.2 4.3 4.4 4.5 4.6 4.7"}},
        // At the tick that ends the cycle: all eight were read, so that pass
        // is a whole row, and the pass after the write has no channel left.
        {"a click as the cycle ends", 8,
         [](ProceduryOgolne& p) { p.ToggleLine(g_lineButtons[9], 1, 1); },
         {"01 01 01|1.0 1.1 1.2 1.3 1.4 1.5 1.6 1.7",
          "02 02 02|2.0 2.1 2.2 2.3 2.4 2.5 2.6 2.7",
          "03 03 03|- - - - - - - -",
          "04 04 04|4.0 4.1 4.2 4.3 4.4 4.5 4.6 4.7"}},
    };
    measure::Measurements* m = measure::Of(window_);
    ASSERT_NE(m, nullptr);
    const std::string path = std::string(std::getenv("HOME")) + "/rows.csv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTestMode(false);
        proc_.ResetDisplay();  // every line an input
        g_pendingWrites.clear();
        g_adcChannel = 0;
        ASSERT_TRUE(m->StartRecording(path, measure::Dialect::Plain));
        m->LinkStarted(measure::Clock::now());

        int pass = 0;
        std::string sent;
        auto tick = [&] {
            std::string reply;
            char text[16] = "";
            if (sent.size() == 4 && sent.compare(1, 2, "RH") == 0)
                std::snprintf(text, sizeof text, "%02X", pass);
            else if (sent.size() == 5 && sent.compare(1, 2, "1A") == 0)
                std::snprintf(text, sizeof text, "%d.%c", pass, sent[4]);
            sent = Tick(text);
            if (sent == Esc("RHB"))
                ++pass;
        };
        auto due = [&] { return pass == 2 && g_replyState == SendAdcRead && g_adcChannel == c.channelsRead; };
        for (int i = 0; i < 200 && !due(); ++i)
            tick();
        ASSERT_EQ(pass, 2);
        c.write(proc_);
        ASSERT_FALSE(g_pendingWrites.empty());
        for (int i = 0; i < 200 && pass < 5; ++i)
            tick();
        m->StopRecording();
        EXPECT_EQ(RecordedRows(path), c.rows);
    }
}

// The mode caption follows the jumper boxes, and is rewritten only when a
// box differs from what the caption was last written for.
TEST_F(CardDecoder, JumperBoxesChooseModeAndCaption)
{
    const wxString untouched = "caption not rewritten";
    struct Case {
        bool seen1, seen2, box1, box2;
        char mode;
        const char* caption;  // null: left as it was
    } const cases[] = {
        {false, false, false, false, '5', nullptr},
        {false, false, false, true, '5', "wejścia ADC napięcie 0-5V"},
        {false, false, true, true, '2', "wejścia ADC napięcie 0-2,5V"},
        {false, false, true, false, 'D', "wejścia ADC konwersja 0-1023"},
        {true, true, true, true, '2', nullptr},
        {true, false, true, false, 'D', nullptr},
        {true, true, false, false, '5', "wejścia ADC napięcie 0-5V"},
        {true, false, true, true, '2', "wejścia ADC napięcie 0-2,5V"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seen " << c.seen1 << c.seen2 << " boxes "
                                          << c.box1 << c.box2);
        g_jp1Seen = c.seen1;
        g_jp2Seen = c.seen2;
        g_checkBoxJP1->SetValue(c.box1);
        g_checkBoxJP2->SetValue(c.box2);
        g_staticTextAdcMode->SetLabel(untouched);
        g_adcChannel = 4;
        g_replyState = SendAdcRead;
        g_pendingWrites.clear();

        EXPECT_EQ(Hex(Tick()), Hex(Esc(std::string("1A") + c.mode + "4")));
        EXPECT_EQ(g_staticTextAdcMode->GetLabel(),
                  c.caption ? wxString::FromUTF8(c.caption) : untouched);
        EXPECT_EQ(g_jp1Seen, c.box1);
        EXPECT_EQ(g_jp2Seen, c.box2);
    }
}

// The field holds exactly the text of the reply; bytes that are not UTF-8
// (or no bytes at all) leave it empty.
TEST_F(CardDecoder, AnalogueReplyIsShownExactly)
{
    struct Case {
        std::string reply;
        wxString shown;
    } const cases[] = {
        {"1023", "1023"},
        {"4,97 V", "4,97 V"},
        {"", ""},
        {"\xff\xfe", ""},
        {"12\xc5", ""},  // cut inside a two-byte sequence
        {"\xc5\x9b" "1", wxString::FromUTF8("\xc5\x9b" "1")},
        {std::string("12\0" "34", 5), "12"},
        {"A0", "A0"},  // a late port reply is shown as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.reply));
        g_adcChannel = 6;
        g_replyState = AwaitAdc;
        g_adcFields[6]->ChangeValue("old text");
        g_adcFields[5]->ChangeValue("neighbour");
        EXPECT_EQ(Tick(c.reply), "");
        EXPECT_EQ(g_adcFields[6]->GetValue(), c.shown);
        EXPECT_EQ(g_adcFields[5]->GetValue(), "neighbour");
        EXPECT_EQ(g_adcChannel, 7);
        EXPECT_EQ(g_replyState, SendAdcRead);
    }
}

// The zero written behind an analogue reply stays inside the receive buffer
// even for bytes that reach its very end.
TEST_F(CardDecoder, AnalogueReplyAtBufferEndStaysInside)
{
    uint8_t* tail = g_rxBuffer + kRxBufferSize - 4;
    std::memcpy(tail, "9876", 4);
    g_adcChannel = 2;
    proc_.ShowAdcReply(tail, 4);
    EXPECT_EQ(g_adcFields[2]->GetValue(), "987");
    EXPECT_EQ(g_rxBuffer[kRxBufferSize - 1], 0);
}

}  // namespace
