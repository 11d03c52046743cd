// The analogue read mode chosen from the jumper check boxes: JP1 "Vref EXT"
// (external reference) and JP2 "Vref 2,5" (2.5 V reference). Shared by the
// analogue readout and the display reset, which both set the mode caption.
#pragma once

// Mode character of the analogue read command: '5' (0-5 V), '2' (0-2.5 V)
// or 'D' (raw conversion result). JP2 matters only when JP1 is set.
inline char AdcModeChar(bool jp1, bool jp2)
{
    if (!jp1)
        return '5';
    return jp2 ? '2' : 'D';
}

// Caption of the analogue inputs for the same mode, UTF-8 encoded (the
// sources are UTF-8; convert with wxString::FromUTF8).
inline const char* AdcModeLabel(bool jp1, bool jp2)
{
    if (!jp1)
        return "wejścia ADC napięcie 0-5V";
    return jp2 ? "wejścia ADC napięcie 0-2,5V"
               : "wejścia ADC konwersja 0-1023";
}
