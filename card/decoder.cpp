// The reply decoder: one call per receive tick. It reads the reply to the
// command sent at the previous tick, updates the display and places the next
// command of the poll cycle (ports B, C, D, then the analogue channels).
#include <wx/panel.h>

#include "app/shared_state.h"
#include "card/procedury_ogolne.h"
#include "measure/reading_sink.h"

namespace {

bool IsSendState(ReplyState s)
{
    return s == SendReadB || s == SendReadC || s == SendReadD || s == SendAdcRead;
}

// The state a queued write letter selects; false for a letter that names no
// write.
bool WriteStateFor(wxUniChar letter, ReplyState* state)
{
    switch (static_cast<wxChar>(letter)) {
    case wxT('B'): *state = SendDirB; return true;
    case wxT('C'): *state = SendDirC; return true;
    case wxT('D'): *state = SendDirD; return true;
    case wxT('b'): *state = SendOutB; return true;
    case wxT('c'): *state = SendOutC; return true;
    case wxT('d'): *state = SendOutD; return true;
    default: return false;
    }
}

// A port reply is exactly two hex digits, nothing before or after them.
bool AcceptPortReply(uint8_t* data, int length)
{
    const bool accepted = data != nullptr && length == 2 && ProceduryOgolne::IsHexDigit(data[0]) &&
                          ProceduryOgolne::IsHexDigit(data[1]);
    if (accepted)
        g_ticksWithoutReply = 0;
    return accepted;
}

// An accepted port reading goes on to the measurements, if the window has
// any.
void HandOverPort(int port, int value)
{
    if (measure::ReadingSink* sink = measure::SinkOf(g_panelCon3))
        sink->PortRead(port, static_cast<uint8_t>(value), g_portDir[port], measure::Clock::now());
}

}  // namespace

bool ProceduryOgolne::DecodeReply(uint8_t* data, int length)
{
    if (data == nullptr || length < 0)
        length = 0;

    // A write goes out in place of the read that is due, never between a
    // command and its reply; one letter per tick. A letter is taken only when
    // the slot has been sent: placing it over a pending command would lose
    // that command.
    const bool slotEmpty = g_txRead == g_txWrite;
    if (!g_pendingWrites.empty() && IsSendState(g_replyState) && slotEmpty) {
        const wxUniChar letter = g_pendingWrites[0];
        g_pendingWrites.erase(0, 1);
        ReplyState write;
        // A letter that names no write is dropped; the due step goes on.
        if (WriteStateFor(letter, &write)) {
            // The cycle starts again at port B, but the channel that was due
            // stays due: the readings gathered so far must not share a row
            // with the ones after the write. Only a write in place of the
            // step that ends the analogue part leaves a whole cycle behind.
            const bool whole = g_replyState == SendAdcRead && g_adcChannel >= kAdcChannelCount;
            g_replyState = write;
            if (measure::ReadingSink* sink = measure::SinkOf(g_panelCon3))
                sink->CycleEnded(whole, measure::Clock::now());
        }
    }

    // Ticks that wait for a reply count towards the card's silence; an
    // accepted port reply sets the count back to zero.
    const bool writing = g_replyState >= SendDirB && g_replyState <= SendOutD;
    if (!writing && g_ticksWithoutReply < kSilentTicks)
        ++g_ticksWithoutReply;

    switch (g_replyState) {
    case SendReadB: QueueReadB(); break;
    case SendReadC: QueueReadC(); break;
    case SendReadD: QueueReadD(); break;
    case AwaitPortB: OnPortBReply(data, length); break;
    case AwaitPortC: OnPortCReply(data, length); break;
    case AwaitPortD: OnPortDReply(data, length); break;
    case SendAdcRead: QueueAdcRead(); break;
    case AwaitAdc: ShowAdcReply(data, length); break;
    case SendDirB: QueueDirectionWrite(0); break;
    case SendDirC: QueueDirectionWrite(1); break;
    case SendDirD: QueueDirectionWrite(2); break;
    case SendOutB: QueueOutputWrite(0); break;
    case SendOutC: QueueOutputWrite(1); break;
    case SendOutD: QueueOutputWrite(2); break;
    default: g_replyState = SendReadB; break;
    }
    return true;
}

void ProceduryOgolne::OnPortBReply(uint8_t* data, int length)
{
    if (AcceptPortReply(data, length)) {
        data[2] = 0;
        const int value = ParseHex(reinterpret_cast<const char*>(data));
        ShowPortInputs(0, value);
        HandOverPort(0, value);
    }
    g_replyState = SendReadC;
}

void ProceduryOgolne::OnPortCReply(uint8_t* data, int length)
{
    if (AcceptPortReply(data, length)) {
        data[2] = 0;
        const int value = ParseHex(reinterpret_cast<const char*>(data));
        ShowPortInputs(1, value);
        HandOverPort(1, value);
    }
    g_replyState = SendReadD;
}

// Without port D's reading the analogue step of this cycle is skipped and the
// cycle starts again at port B.
void ProceduryOgolne::OnPortDReply(uint8_t* data, int length)
{
    if (AcceptPortReply(data, length)) {
        data[2] = 0;
        const int value = ParseHex(reinterpret_cast<const char*>(data));
        ShowPortInputs(2, value);
        HandOverPort(2, value);
        g_replyState = SendAdcRead;
    } else {
        g_replyState = SendReadB;
        if (measure::ReadingSink* sink = measure::SinkOf(g_panelCon3))
            sink->CycleEnded(false, measure::Clock::now());
    }
}
