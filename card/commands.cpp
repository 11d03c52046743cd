// The card's command set: each routine formats one command and places it in
// the transmit slot, where the transfer thread picks it up.
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/shared_state.h"
#include "card/procedury_ogolne.h"

namespace {

constexpr char kEsc = 27;
constexpr int kMaxCommand = 20;  // the slot never holds more
const char kPortLetters[] = "BCD";

bool SlotPending()
{
    return g_txWrite != g_txRead;
}

}  // namespace

bool ProceduryOgolne::PlaceCommand(const char* command, int length, ReplyState next)
{
    if (length <= 0 || length > kMaxCommand)
        return false;
    g_txRead = g_txBase;
    g_txWrite = g_txBase;
    std::memcpy(g_txBase, command, static_cast<std::size_t>(length));
    g_txWrite += length;
    g_replyState = next;
    return true;
}

namespace {

// The reads run inside the receive tick while the transfer thread is held, so
// a pending slot cannot drain during the call: waiting would never end, and
// overwriting would lose the command. They leave everything as it is and the
// decoder tries the same read again at the next tick.
void QueuePortRead(ProceduryOgolne& proc, const char* format, ReplyState next)
{
    if (SlotPending())
        return;
    char scratch[kMaxCommand];
    const int n = std::snprintf(scratch, sizeof scratch, format, kEsc);
    proc.PlaceCommand(scratch, n, next);
}

}  // namespace

void ProceduryOgolne::QueueReadB()
{
    QueuePortRead(*this, "%cRHB", AwaitPortB);
}

void ProceduryOgolne::QueueReadC()
{
    QueuePortRead(*this, "%cRHC", AwaitPortC);
}

void ProceduryOgolne::QueueReadD()
{
    QueuePortRead(*this, "%cRHD", AwaitPortD);
}

void ProceduryOgolne::QueueDirectionWrite(int port)
{
    if (port < 0 || port > 2)
        return;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(g_portDir[port]));
    char scratch[kMaxCommand];
    const int n = std::snprintf(scratch, sizeof scratch, "%cS%c%s", kEsc, kPortLetters[port], hex);
    PlaceCommand(scratch, n, SendReadB);
}

void ProceduryOgolne::QueueOutputWrite(int port)
{
    if (port < 0 || port > 2)
        return;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(g_portOut[port]));
    char scratch[kMaxCommand];
    const int n = std::snprintf(scratch, sizeof scratch, "%cW%c%s", kEsc, kPortLetters[port], hex);
    PlaceCommand(scratch, n, SendReadB);
}

int ProceduryOgolne::ParseHex(const char* text)
{
    if (text == nullptr)
        return 0;
    int value = 0;
    for (const char* p = text;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else
            return value;
        // A long run of digits would overflow; stay at the largest value.
        if (value > (INT_MAX - digit) / 16)
            value = INT_MAX;
        else
            value = value * 16 + digit;
    }
}
