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
    "Użycie: morvik [OPCJA]\n"
    "Tester karty portów Morvik. Bez opcji otwiera okno programu.\n"
    "\n"
    "  --connect   od razu szuka karty, jak po naciśnięciu POŁĄCZENIE\n"
    "  --record PLIK\n"
    "              zapisuje pomiary do PLIKU (CSV, zastępuje istniejący plik)\n"
    "              od pierwszego pełnego cyklu odczytów aż do końca programu\n"
    "  --csv excel|plain\n"
    "              odmiana pliku: excel = średniki, przecinek dziesiętny,\n"
    "              UTF-8 z BOM; plain (domyślna) = przecinki, kropka dziesiętna\n"
    "              Do nienadzorowanego zapisu: morvik --connect --record pomiary.csv\n"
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

bool ParseStartOptions(int argc, const char* const* argv, StartOptions* options, std::string* error)
{
    StartOptions o;
    bool csvGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--connect") {
            o.connect = true;
        } else if (a == "--record" && hasValue && argv[i + 1][0] != '\0') {
            o.record = argv[++i];
        } else if (a == "--csv" && hasValue) {
            const std::string d = argv[++i];
            if (d != "excel" && d != "plain") {
                *error = "nieznana odmiana CSV: " + d + " (excel albo plain)";
                return false;
            }
            o.spreadsheet = d == "excel";
            csvGiven = true;
        } else if (a == "--record" || a == "--csv") {
            *error = "opcja " + a + " wymaga wartości";
            return false;
        } else {
            *error = "nieznana opcja: " + a;
            return false;
        }
    }
    if (csvGiven && o.record.empty()) {
        *error = "--csv ma sens tylko z --record";
        return false;
    }
    *options = o;
    return true;
}

int RunCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    if (argc <= 1)
        return -1;
    const char* option = argv[1];
    const std::string first = option;
    if (first == "--connect" || first == "--record" || first == "--csv") {
        StartOptions start;
        std::string why;
        if (ParseStartOptions(argc, argv, &start, &why))
            return -1;
        std::fprintf(err, "morvik: %s\nSpróbuj: morvik --help\n", why.c_str());
        return 2;
    }
    if (argc > 2) {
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
