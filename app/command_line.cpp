#include "app/command_line.h"

#include <cstring>
#include <string>
#include <system_error>

#if __has_include(<filesystem>)
#include <filesystem>
#endif

#include "serial/port_io.h"

#ifndef MORVIK_VERSION
#define MORVIK_VERSION "unknown"
#endif

namespace {

constexpr unsigned kFirstCom = 1;
constexpr unsigned kLastCom = 254;

const char kHelp[] =
    "Użycie: morvik [OPCJA]...\n"
    "Tester karty portów Morvik. Bez opcji otwiera okno programu.\n"
    "\n"
    "  --connect   szuka karty zaraz po starcie, jak przycisk \"POŁĄCZENIE\"\n"
    "  --reconnect włącza \"Łącz ponownie samoczynnie\": karta, której port\n"
    "              zniknął, jest szukana znów, gdy wróci; po szukaniu bez karty\n"
    "              próbowane jest każde nowe urządzenie (raz)\n"
    "  --ports     wypisuje porty COM tego komputera: numer, urządzenie i stan\n"
    "              (wolny, zajęty, brak uprawnień, brak urządzenia) i kończy\n"
    "  --version   wypisuje wersję i kończy\n"
    "  --help      wypisuje tę pomoc i kończy\n"
    "\n"
    "Na Linuksie COMn to ~/.morvik/ports/com<n>, jeśli istnieje; bez tego wpisu\n"
    "COM1..COM32 to /dev/ttyS0..31, COM33..COM64 /dev/ttyUSB0..31,\n"
    "COM65..COM96 /dev/ttyACM0..31. Dostęp do portów daje zwykle grupa dialout.\n";

// A device node is there, whatever can be done with it.
bool NodeExists(const std::string& device)
{
#if __has_include(<filesystem>)
    std::error_code ec;
    return !device.empty() && std::filesystem::exists(device, ec);
#else
    return !device.empty();
#endif
}

}  // namespace

void PrintPorts(std::FILE* out)
{
    // One more byte of padding for the two bytes of "ą".
    std::fprintf(out, "%-6s  %-25s  %s\n", "port", "urządzenie", "stan");
    unsigned nowhere = 0;
    for (unsigned com = kFirstCom; com <= kLastCom; ++com) {
        const portio::PortReport r = portio::Probe(com);
        if (r.state == portio::PortState::Missing && !NodeExists(r.device)) {
            ++nowhere;
            continue;
        }
        const std::string name = "COM" + std::to_string(com);
        const std::string state = r.reason.empty() ? portio::StateName(r.state) : r.reason;
        std::fprintf(out, "%-6s  %-24s  %s\n", name.c_str(), r.device.c_str(), state.c_str());
    }
    std::fprintf(out, "Numerów COM%u..COM%u bez urządzenia: %u (pominięte).\n", kFirstCom,
                 kLastCom, nowhere);
}

int RunCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                   StartOptions* start)
{
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--connect") == 0) {
            options.connect = true;
            continue;
        }
        if (std::strcmp(option, "--reconnect") == 0) {
            options.reconnect = true;
            continue;
        }
        // The options that answer here stand alone.
        const bool answers = std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0 ||
                             std::strcmp(option, "--version") == 0 || std::strcmp(option, "--ports") == 0;
        if (answers && argc > 2) {
            std::fprintf(err, "morvik: za dużo argumentów\nSpróbuj: morvik --help\n");
            return 2;
        }
        if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
            std::fputs(kHelp, out);
            return 0;
        }
        if (std::strcmp(option, "--version") == 0) {
            std::fprintf(out, "morvik %s\n", MORVIK_VERSION);
            return 0;
        }
        if (std::strcmp(option, "--ports") == 0) {
            PrintPorts(out);
            return 0;
        }
        std::fprintf(err, "morvik: nieznana opcja: %s\nSpróbuj: morvik --help\n", option);
        return 2;
    }
    if (start)
        *start = options;
    return -1;
}
