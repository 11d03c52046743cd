// ProceduryOgolne: the card protocol and the display of the card's lines.
// No data of its own; all state is the shared state.
#pragma once

#include <cstdint>

#include <wx/string.h>

class wxButton;
enum ReplyState : uint8_t;  // app/shared_state.h

class ProceduryOgolne {
public:
    virtual ~ProceduryOgolne();

    // Commands placed in the transmit slot (commands.cpp). The reads place
    // nothing while the slot is still pending and leave g_replyState as it
    // is, so the same read is tried again at a later tick.
    void QueueReadB();
    void QueueReadC();
    void QueueReadD();
    void QueueDirectionWrite(int port);
    void QueueOutputWrite(int port);
    // Value of the hex digits at the start of a zero-terminated text;
    // saturates at INT_MAX, a null text is 0.
    int ParseHex(const char* text);
    // A hex digit as the card sends them, in either case.
    static bool IsHexDigit(uint8_t c)
    {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    }
    // Puts the length bytes of command at g_txBase as the only pending bytes
    // and sets g_replyState to next. A length outside 1..20 (a formatting
    // failure) places nothing and returns false.
    bool PlaceCommand(const char* command, int length, ReplyState next);

    // Reply decoder and poll cycle (decoder.cpp). data points into the
    // receive buffer, which has room for a zero byte behind the data: the
    // handlers write one at data[2] (port reply) or data[length] (analogue
    // reply). Inside g_rxBuffer a length reaching its end is cut short so the
    // zero stays inside; other callers must give length + 1 bytes of room.
    bool DecodeReply(uint8_t* data, int length);
    void OnPortBReply(uint8_t* data, int length);
    void OnPortCReply(uint8_t* data, int length);
    void OnPortDReply(uint8_t* data, int length);

    // Analogue readout (adc.cpp).
    void QueueAdcRead();
    void ShowAdcReply(uint8_t* data, int length);

    // Line model and display (lines.cpp).
    void ShowLine(wxButton* button, const wxString& text);
    void ShowPortInputs(int port, int value);
    void ToggleLine(wxButton* button, int port, int bit);
    // Adds a write letter ('B'..'D' direction, 'b'..'d' output) to the
    // queue as a click does.
    void QueueWriteLetter(wxChar letter);
    void ResetDisplay();
    void RefreshLines();
    // The card's whole port setup from the images, replacing the queue: all
    // directions first, then all outputs (a first connection, when every
    // line is an input).
    void QueueSetUpWrites();
    // The same setup for a card that may have lost power: all outputs first,
    // then all directions.
    void QueueRestoreWrites();

    // The information box (about.cpp).
    void ShowAbout();
};
