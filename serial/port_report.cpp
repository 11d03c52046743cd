// Names of the port states, shared by every backend.
#include "serial/port_io.h"

namespace portio {

const char* StateName(PortState state)
{
    switch (state) {
    case PortState::Free: return "wolny";
    case PortState::Missing: return "brak urządzenia";
    case PortState::NotPermitted: return "brak uprawnień";
    case PortState::Held: return "zajęty";
    case PortState::NotSerial: return "nie port szeregowy";
    case PortState::Refused: return "odmowa";
    }
    return "?";
}

}  // namespace portio
