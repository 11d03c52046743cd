// Process-wide shared state. Every routine reads and writes these directly;
// the routine classes carry no data. Thread rules: the transfer thread
// touches only the link variables of link_state.h, and the buffers only while
// the user-interface thread is not working on them (see the transfer thread).
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "app/link_state.h"
#include "serial/search_report.h"

class wxButton;
class wxCheckBox;
class wxPanel;
class wxRadioBox;
class wxStaticText;
class wxTextCtrl;
class wxTimer;
class Thread_UART_RxTx;

// What the next call of DecodeReply does. One unsigned byte; any value may
// stand in g_replyState, unknown ones are turned into SendReadB.
enum ReplyState : uint8_t {
    SendReadB = 0,
    AwaitPortB = 1,
    SendReadC = 2,
    AwaitPortC = 3,
    SendReadD = 4,
    AwaitPortD = 5,
    SendAdcRead = 6,
    AwaitAdc = 7,
    SendDirB = 20,
    SendDirC = 21,
    SendDirD = 22,
    SendOutB = 23,
    SendOutC = 24,
    SendOutD = 25,
};

constexpr int kSearchTimerId = 6000;
constexpr int kAuxTimerId = 6001;
constexpr int kRxTimerId = 6002;

constexpr int kLineButtonCount = 22;  // RB0..RB7, RC0..RC5, RD0..RD7
constexpr int kAdcChannelCount = 8;

// Lifecycle and timers.
extern bool g_wiringDone;
extern wxTimer* g_timerSearch;
extern wxTimer* g_timerAux;
extern wxTimer* g_timerRx;

// The transfer thread started by the last successful search; only a
// reference, valid while g_linkActive is true.
extern Thread_UART_RxTx* g_rxTxThread;

// Poll state.
extern ReplyState g_replyState;
extern wxString g_pendingWrites;

// What the current search met on the ports it tried (those it could not
// open and why, those that opened and did not answer), for the user when it
// ends without a card. Emptied when a search starts.
extern SearchReport g_searchReport;
extern int g_adcChannel;
// Receive ticks since the card last gave an accepted port reply (write ticks
// do not count), up to kSilentTicks; three full poll cycles of silence mean
// the card no longer answers.
constexpr int kSilentTicks = 3 * 23;
extern int g_ticksWithoutReply;
// The window shows the card as not answering (while the link stays up).
extern bool g_cardSilent;

// Port images (index 0 = B, 1 = C, 2 = D) and jumper copies.
extern uint8_t g_portDir[3];
extern uint8_t g_portOut[3];
extern bool g_jp1Seen;
extern bool g_jp2Seen;

// Control registry: pointers into the main window, filled once at its first
// activation. The window owns the controls.
extern wxTextCtrl* g_textCtrlComPort;
extern wxTextCtrl* g_textCtrlStatus;
extern wxRadioBox* g_radioBoxMode;
extern wxPanel* g_panelCon3;
extern wxPanel* g_panelCon4;
extern wxPanel* g_panelCon5;
extern wxCheckBox* g_checkBoxJP1;
extern wxCheckBox* g_checkBoxJP2;
extern wxStaticText* g_staticTextAdcMode;
// Line RBn at index n, RCn at 8 + n, RDn at 14 + n.
extern wxButton* g_lineButtons[kLineButtonCount];
extern wxTextCtrl* g_adcFields[kAdcChannelCount];
