#include "app/shared_state.h"

bool g_wiringDone = false;
wxTimer* g_timerSearch = nullptr;
wxTimer* g_timerAux = nullptr;
wxTimer* g_timerRx = nullptr;

Thread_UART_RxTx* g_rxTxThread = nullptr;

ReplyState g_replyState = SendReadB;
wxString g_pendingWrites;
SearchReport g_searchReport;
int g_adcChannel = 0;
int g_ticksWithoutReply = 0;
bool g_cardSilent = false;

uint8_t g_portDir[3] = {};
uint8_t g_portOut[3] = {};
bool g_jp1Seen = false;
bool g_jp2Seen = false;

wxTextCtrl* g_textCtrlComPort = nullptr;
wxTextCtrl* g_textCtrlStatus = nullptr;
wxRadioBox* g_radioBoxMode = nullptr;
wxPanel* g_panelCon3 = nullptr;
wxPanel* g_panelCon4 = nullptr;
wxPanel* g_panelCon5 = nullptr;
wxCheckBox* g_checkBoxJP1 = nullptr;
wxCheckBox* g_checkBoxJP2 = nullptr;
wxStaticText* g_staticTextAdcMode = nullptr;
wxButton* g_lineButtons[kLineButtonCount] = {};
wxTextCtrl* g_adcFields[kAdcChannelCount] = {};
