#include "batch/serial_number.h"

namespace batch {

std::string SerialProblem(const std::string& serial)
{
    if (serial.empty())
        return "numer karty jest pusty";
    if (serial.size() > kSerialMax)
        return "numer karty jest za długi (" + std::to_string(serial.size()) + " znaków, najwyżej " +
               std::to_string(kSerialMax) + ")";
    if (serial[0] == '.')
        return "numer karty nie może zaczynać się kropką";
    for (const char c : serial) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        if (!ok) {
            const auto u = static_cast<unsigned char>(c);
            const std::string shown = u < 0x20 || u == 0x7F ? "znak sterujący"
                                      : u >= 0x80           ? "litera spoza alfabetu łacińskiego bez znaków"
                                      : c == ' '            ? "spacja"
                                                            : std::string("znak „") + c + "”";
            return "numer karty zawiera niedozwolony znak: " + shown +
                   " (dozwolone: litery A–Z, a–z, cyfry, „-”, „_”, „.”)";
        }
    }
    return {};
}

}  // namespace batch
