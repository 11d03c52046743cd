// ProceduryOgolne: the card protocol and the display of the card's lines.
// No data of its own; all state is the shared state.
#pragma once

#include <cstdint>

#include <wx/string.h>

class wxButton;

class ProceduryOgolne {
public:
    virtual ~ProceduryOgolne();

    // Commands placed in the transmit slot (commands.cpp).
    void QueueReadB();
    void QueueReadC();
    void QueueReadD();
    void QueueDirectionWrite(int port);
    void QueueOutputWrite(int port);
    int ParseHex(const char* text);

    // Reply decoder and poll cycle (decoder.cpp). data points into the
    // receive buffer, which has room for a zero byte behind the data.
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
    void ResetDisplay();
    void RefreshLines();

    // The information box (about.cpp).
    void ShowAbout();
};
