// Texts of the port states and reasons, shared by every backend.
#include "serial/port_io.h"

namespace portio {

const char kHeldReason[] = "zajęty przez inny program — zamknij go i spróbuj ponownie";
const char kHeldByMorvikReason[] = "zajęty przez inne okno programu Morvik";

const char* StateName(PortState state)
{
    switch (state) {
    case PortState::Free: return "wolny";
    case PortState::Missing: return "brak urządzenia";
    case PortState::NotPermitted: return "brak uprawnień";
    case PortState::Held: return "zajęty";
    case PortState::NotSerial: return "to nie jest port szeregowy";
    case PortState::Refused: return "nie można otworzyć";
    }
    return "?";
}

std::string SettingsRefusedReason(const LineSettings& settings)
{
    static const char parity[] = "NOEMS";
    static const char* const stop[] = {"1", "1,5", "2"};
    std::string text = "sterownik nie przyjął ustawień portu (" + std::to_string(settings.baud) +
                       " b/s, " + std::to_string(settings.byteSize);
    text += settings.parity < 5 ? parity[settings.parity] : '?';
    text += settings.stopBits < 3 ? stop[settings.stopBits] : "?";
    return text + ")";
}

}  // namespace portio
