// Fuzz target for the reply decoder: random replies from the card in random
// poll states. The decoder writes to the main window's controls, so the real
// window is opened once (DISPLAY must name an X server, e.g. Xvfb).
//
// Input layout:
//   [0]  g_replyState, any byte (codes outside the table included)
//   [1]  g_adcChannel, taken modulo 9 (0..7, or 8 = all channels read)
//   [2]  bits: 0 JP1 box, 1 JP2 box, 2 JP1 seen, 3 JP2 seen, 4 test mode,
//        5 slot still pending, 6 follow with ticks that bring nothing
//   [3]  number of queued write letters, low three bits
//   ...  the letters: a byte below 0x80 picks one of "BCDbcd", any other
//        byte is queued as that character (a letter that names no write)
//   ...  six bytes: g_portDir[0..2], g_portOut[0..2]
//   ...  the reply: the rest, at most what one tick can hand over (1023)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/radiobox.h>

#include "app/shared_state.h"
#include "card/procedury_ogolne.h"
#include "tests/support/gui_harness.h"

namespace {

class FuzzApp : public wxApp {
public:
    bool OnInit() override
    {
        SetExitOnFrameDelete(false);
        delete wxLog::SetActiveTarget(new wxLogStderr);
        return true;
    }

    // A failed wxWidgets check is a finding like any other.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func,
                         const wxChar* cond, const wxChar* msg) override
    {
        std::fprintf(stderr, "wxWidgets assertion at %s:%d in %s: %s %s\n",
                     static_cast<const char*>(wxString(file).utf8_str()), line,
                     static_cast<const char*>(wxString(func).utf8_str()),
                     static_cast<const char*>(wxString(cond).utf8_str()),
                     msg ? static_cast<const char*>(wxString(msg).utf8_str()) : "");
        std::abort();
    }
};

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "decoder invariant broken: %s\n", what);
        std::abort();
    }
}

// What must hold after every call of the decoder.
void CheckAfterTick(std::size_t queuedBefore)
{
    Check(g_txRead == g_txBase, "slot not at the start of the transmit buffer");
    Check(g_txWrite >= g_txRead && g_txWrite - g_txRead <= 20, "slot longer than 20 bytes");
    Check(g_txWrite == g_txRead || g_txRead[0] == 0x1B, "command without ESC");
    Check(static_cast<unsigned>(g_replyState) <= AwaitAdc, "state outside 0..7");
    Check(g_adcChannel >= 0 && g_adcChannel <= kAdcChannelCount, "channel outside 0..8");
    Check(g_pendingWrites.length() == queuedBefore ||
              g_pendingWrites.length() + 1 == queuedBefore,
          "more than one write letter taken");
}

const char kPending[] = "\x1bWB00";

// One receive tick; readMustWait: a port read is due, no write is queued and
// the slot still holds kPending, which must then stay, as must the state.
void Tick(ProceduryOgolne& proc, int length, bool readMustWait = false)
{
    const std::size_t queued = g_pendingWrites.length();
    const ReplyState before = g_replyState;
    proc.DecodeReply(g_rxBuffer, length);
    CheckAfterTick(queued);
    if (readMustWait) {
        Check(g_replyState == before, "a waiting read changed the state");
        Check(g_txWrite - g_txRead == 5 && std::memcmp(g_txRead, kPending, 5) == 0,
              "a waiting read lost the pending command");
    }
    g_txWrite = g_txRead;  // the transfer thread sends it
    g_rxBuffer[0] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "DISPLAY is not set; run under Xvfb\n");
        std::exit(2);
    }
    // The fuzzer's options are not for wxWidgets.
    static int wxArgc = 1;
    static char* wxArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    wxApp::SetInstance(new FuzzApp);
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "wxWidgets could not be initialised\n");
        std::exit(2);
    }
    static wxGUIEventLoop loop;
    wxEventLoopBase::SetActive(&loop);

    guitest::OpenMainWindow();
    if (!g_wiringDone) {
        std::fprintf(stderr, "the main window did not wire its controls\n");
        std::exit(2);
    }
    g_txBase = g_txRead = g_txWrite = g_txBuffer;
    g_rxBase = g_rxRead = g_rxWrite = g_rxBuffer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static unsigned runs;
    if (++runs % 256 == 0)
        guitest::Pump();  // let the toolkit catch up with the label changes

    if (size < 4)
        return 0;
    const uint8_t state = data[0];
    const int channel = data[1] % 9;
    const uint8_t flags = data[2];
    const int letters = data[3] & 7;
    data += 4;
    size -= 4;

    g_pendingWrites.clear();
    for (int i = 0; i < letters && size > 0; ++i, ++data, --size) {
        static const char known[] = "BCDbcd";
        g_pendingWrites += *data < 0x80 ? wxUniChar(known[*data % 6])
                                        : wxUniChar(static_cast<int>(*data));  // code point
    }
    uint8_t images[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::size_t imageBytes = size < 6 ? size : 6;
    std::memcpy(images, data, imageBytes);
    data += imageBytes;
    size -= imageBytes;
    std::memcpy(g_portDir, images, 3);
    std::memcpy(g_portOut, images + 3, 3);

    g_replyState = static_cast<ReplyState>(state);
    g_adcChannel = channel;
    g_checkBoxJP1->SetValue(flags & 1);
    g_checkBoxJP2->SetValue(flags & 2);
    g_jp1Seen = flags & 4;
    g_jp2Seen = flags & 8;
    g_radioBoxMode->SetSelection((flags & 16) ? 1 : 0);

    const bool pending = flags & 32;
    g_txRead = g_txWrite = g_txBase;
    if (pending) {
        std::memcpy(g_txBase, kPending, 5);
        g_txWrite = g_txBase + 5;
    }

    // The receive tick hands over at most 1023 bytes and keeps the byte
    // behind them for the decoder's terminating zero.
    const int length = static_cast<int>(size < kRxBufferSize - 1 ? size : kRxBufferSize - 1);
    std::memcpy(g_rxBuffer, data, static_cast<std::size_t>(length));

    ProceduryOgolne proc;
    const bool readDue = state == SendReadB || state == SendReadC || state == SendReadD;
    Tick(proc, length, pending && readDue && g_pendingWrites.empty());

    if (flags & 64) {
        for (int i = 0; i < 4; ++i)
            Tick(proc, 0);
    }
    return 0;
}
