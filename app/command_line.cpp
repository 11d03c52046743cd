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
    "Tester karty portów Morvik. Bez opcji otwiera okno programu. Numeru portu\n"
    "się nie podaje: program sam znajduje kartę po naciśnięciu „POŁĄCZENIE”.\n"
    "\n"
    "  --ports       wypisuje porty COM tego komputera: numer, urządzenie i stan\n"
    "                (wolny, zajęty, brak uprawnień, brak urządzenia, to nie jest\n"
    "                port szeregowy) i kończy działanie\n"
    "  --version     wypisuje wersję i kończy działanie\n"
    "  -h, --help    wypisuje tę pomoc i kończy działanie\n"
#ifndef _WIN32
    "\n"
    "Port COM<n> to ~/.morvik/ports/com<n>, jeśli ten wpis istnieje; bez niego\n"
    "COM1–COM32 to /dev/ttyS0–31, COM33–COM64 to /dev/ttyUSB0–31,\n"
    "COM65–COM96 to /dev/ttyACM0–31. Dostęp do portów daje zwykle grupa dialout\n"
    "(w niektórych dystrybucjach uucp).\n"
#endif
    ;

const char kMoreInfo[] = "Więcej informacji: morvik --help\n";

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
    const unsigned total = kLastCom - kFirstCom + 1;
    if (nowhere == total)
        std::fprintf(out,
                     "Żaden z numerów COM%u–COM%u nie prowadzi do urządzenia. Podłącz kartę "
                     "(lub jej adapter USB) i sprawdź, czy system go widzi.\n",
                     kFirstCom, kLastCom);
    else
        std::fprintf(out, "Pozostałe numery COM%u–COM%u (%u z %u) nie prowadzą do żadnego urządzenia.\n",
                     kFirstCom, kLastCom, nowhere, total);
}

int RunCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    if (argc <= 1)
        return -1;
    const char* option = argv[1];
    if (argc > 2) {
        std::fprintf(err, "morvik: za dużo argumentów\n%s", kMoreInfo);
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
    if (option[0] != '-')
        std::fprintf(err,
                     "morvik: %s: program nie przyjmuje numeru portu ani innych argumentów — "
                     "kartę znajduje sam po naciśnięciu „POŁĄCZENIE”\n%s",
                     option, kMoreInfo);
    else
        std::fprintf(err, "morvik: nieznana opcja: %s\n%s", option, kMoreInfo);
    return 2;
}
