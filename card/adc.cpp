// The analogue readout: one channel per analogue step of the poll cycle, in
// the mode the jumper check boxes select; the card's reply is shown as sent.
#include <cstdint>
#include <cstdio>
#include <functional>

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/shared_state.h"
#include "card/adc_mode.h"
#include "card/procedury_ogolne.h"
#include "measure/reading_sink.h"

namespace {

bool ChannelInRange(int channel)
{
    return channel >= 0 && channel < kAdcChannelCount;
}

// The zero written behind a reply must stay inside the receive buffer, even
// if a caller hands over a length that reaches its end.
int FitTerminator(const uint8_t* data, int length)
{
    const uint8_t* end = g_rxBuffer + kRxBufferSize;
    const std::less_equal<const uint8_t*> le;
    if (le(g_rxBuffer, data) && std::less<const uint8_t*>()(data, end)) {
        const auto room = static_cast<int>(end - data);
        if (length >= room)
            return room - 1;
    }
    return length;
}

}  // namespace

void ProceduryOgolne::QueueAdcRead()
{
    // All eight channels read (or a channel that names none): this cycle's
    // analogue part is over; the next tick starts again with port B.
    if (!ChannelInRange(g_adcChannel)) {
        g_adcChannel = 0;
        g_replyState = SendReadB;
        if (measure::ReadingSink* sink = measure::SinkOf(g_panelCon3))
            sink->CycleEnded(true, measure::Clock::now());
        return;
    }

    // A command still pending in the slot is not replaced; the same channel
    // is asked for at a later tick.
    if (g_txRead != g_txWrite)
        return;

    // Without a window there are no check boxes: the mode stays as it was.
    const bool jp1 = g_checkBoxJP1 ? g_checkBoxJP1->GetValue() : g_jp1Seen;
    const bool jp2 = g_checkBoxJP2 ? g_checkBoxJP2->GetValue() : g_jp2Seen;
    if (jp1 != g_jp1Seen || jp2 != g_jp2Seen) {
        g_jp1Seen = jp1;
        g_jp2Seen = jp2;
        if (g_staticTextAdcMode)
            g_staticTextAdcMode->SetLabel(wxString::FromUTF8(AdcModeLabel(jp1, jp2)));
    }

    char scratch[20];
    const int n = std::snprintf(scratch, sizeof scratch, "%c1A%c%d", 27,
                                AdcModeChar(g_jp1Seen, g_jp2Seen), g_adcChannel);
    PlaceCommand(scratch, n, AwaitAdc);
}

void ProceduryOgolne::ShowAdcReply(uint8_t* data, int length)
{
    wxString text;
    if (data != nullptr) {
        length = FitTerminator(data, length < 0 ? 0 : length);
        data[length] = 0;
        // Invalid UTF-8 converts to an empty text, so such a reply empties
        // the field like a missing one.
        text = wxString::FromUTF8(reinterpret_cast<const char*>(data));
    }

    // Only a channel queued by QueueAdcRead (0..7) can be awaited; anything
    // else ends the analogue part rather than reach past the eight fields.
    if (!ChannelInRange(g_adcChannel)) {
        g_adcChannel = kAdcChannelCount;
        g_replyState = SendAdcRead;
        return;
    }

    // A reading that has not changed is not written again: the field would
    // be redrawn and, with an accessibility bridge, announced for nothing.
    wxTextCtrl* field = g_adcFields[g_adcChannel];
    if (field != nullptr && field->GetValue() != text) {
        field->Clear();
        field->WriteText(text);
    }
    if (measure::ReadingSink* sink = measure::SinkOf(g_panelCon3)) {
        const char* raw = data != nullptr ? reinterpret_cast<const char*>(data) : "";
        sink->AnalogueRead(g_adcChannel, AdcModeChar(g_jp1Seen, g_jp2Seen), raw, measure::Clock::now());
    }
    ++g_adcChannel;
    g_replyState = SendAdcRead;
}
