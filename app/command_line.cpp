#include "app/command_line.h"

#include <cstring>
#include <string>
#include <system_error>

#if __has_include(<filesystem>)
#include <filesystem>
#endif

#include "batch/durable_file.h"
#include "batch/limits.h"
#include "batch/serial_number.h"
#include "serial/port_io.h"

#ifndef MORVIK_VERSION
#define MORVIK_VERSION "unknown"
#endif

namespace {

constexpr unsigned kFirstCom = 1;
constexpr unsigned kLastCom = 254;

const char kHelp[] =
    "Użycie: morvik [OPCJA]...\n"
    "Tester karty portów Morvik. Bez opcji otwiera okno programu. Numeru portu\n"
    "się nie podaje: program sam znajduje kartę po naciśnięciu przycisku\n"
    "„POŁĄCZENIE”.\n"
    "\n"
    "Opcje okna (można je łączyć):\n"
    "  --connect        szuka karty zaraz po starcie, jak przycisk „POŁĄCZENIE”\n"
    "  --reconnect      zaznacza w menu „Połącz” pozycję „Łącz ponownie\n"
    "                   samoczynnie”: gdy port karty zniknie i wróci, program\n"
    "                   sam łączy się ponownie z kartą; gdy wyszukiwanie nie\n"
    "                   znalazło karty, sprawdza raz każde nowo podłączone\n"
    "                   urządzenie (portów obecnych podczas wyszukiwania nie\n"
    "                   sprawdza)\n"
    "  --record PLIK    zapisuje pomiary do PLIKU (CSV; istniejący plik zastępuje)\n"
    "                   od pierwszego pełnego cyklu odczytów do końca działania\n"
    "  --csv excel|plain\n"
    "                   odmiana pliku z --record: excel = średniki, przecinek\n"
    "                   dziesiętny, UTF-8 z BOM, dla arkusza kalkulacyjnego\n"
    "                   (tę odmianę proponuje okno); plain = przecinki, kropka\n"
    "                   dziesiętna, dla innych programów (domyślna w wierszu\n"
    "                   poleceń, żeby skrypty dostawały zawsze tę samą postać)\n"
    "Zapis bez nadzoru do arkusza kalkulacyjnego:\n"
    "  morvik --connect --reconnect --record pomiary.csv --csv excel\n"
#ifndef _WIN32
    "\n"
    "Bez okna i bez ekranu (np. przez ssh):\n"
    "  --serve          działa bez okna, z opcjami okna jak wyżej, aż do\n"
    "                   sygnału SIGINT (Ctrl+C) lub SIGTERM; wtedy kończy\n"
    "                   połączenie, nie zmieniając stanu linii karty, i kończy\n"
    "                   działanie z kodem 0\n"
    "  morvik --serve --connect --reconnect --record pomiary.csv\n"
#endif
    "\n"
    "Test karty (zworki na jedenastu parach linii, patrz menu „Pomiary”):\n"
    "  --self-test [--report PLIK]\n"
    "                   szuka karty jak przycisk „POŁĄCZENIE”, wykonuje test\n"
    "                   karty, wypisuje raport (i zapisuje go do PLIKU)\n"
    "                   i kończy działanie z kodem:\n"
    "                   0 – karta sprawna;\n"
    "                   1 – usterka linii lub wejścia analogowego, test\n"
    "                       przerwany albo raportu nie udało się zapisać;\n"
    "                   3 – nie znaleziono karty\n"
#ifndef _WIN32
    "                   Bez ekranu (brak DISPLAY i WAYLAND_DISPLAY) test\n"
    "                   przebiega bez okna.\n"
#endif
    "  --self-test --serial NUMER --report-dir FOLDER [--limits PLIK]\n"
    "                   test jednej karty z serii: zapisuje w FOLDERZE raport\n"
    "                   NUMER_rrrrmmdd-ggmmss.txt, plik .json obok niego i wiersz\n"
    "                   w seria.csv, zanim poda wynik; NUMER to litery, cyfry,\n"
    "                   „-”, „_” i „.” (nie na początku), najwyżej 64 znaki;\n"
    "                   PLIK podaje granice wejść analogowych w woltach, wiersz\n"
    "                   na wejście, np. AC3 = 2.40..2.60\n"
    "\n"
    "Opcje, po których program kończy działanie:\n"
    "  --ports          wypisuje porty COM tego komputera: numer, urządzenie i stan\n"
    "                   (wolny, zajęty, brak uprawnień, brak urządzenia, to nie jest\n"
    "                   port szeregowy)\n"
    "  --version        wypisuje wersję programu\n"
    "  -h, --help       wypisuje tę pomoc\n"
    "\n"
    "Kod wyjścia 2 oznacza błędne wywołanie.\n"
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

namespace {

bool Is(const char* arg, const char* option)
{
    return std::strcmp(arg, option) == 0;
}

// A batch's options: the number and the folder together, with the test;
// each checked before the window opens.
bool BatchOptionsFit(const StartOptions& o, std::string* why)
{
    const bool batch = !o.serial.empty() || !o.reportDir.empty() || !o.limits.empty();
    if (!batch)
        return true;
    if (!o.selfTest) {
        *why = "opcje --serial, --report-dir i --limits działają tylko razem z --self-test";
        return false;
    }
    if (o.serial.empty() || o.reportDir.empty()) {
        *why = "opcje --serial i --report-dir podaje się razem";
        return false;
    }
    const std::string problem = batch::SerialProblem(o.serial);
    if (!problem.empty()) {
        *why = problem + ": " + o.serial;
        return false;
    }
    if (!batch::IsFolder(o.reportDir)) {
        *why = "folder " + o.reportDir + " nie istnieje";
        return false;
    }
    batch::Limits limits;
    return o.limits.empty() || batch::LoadLimits(o.limits, &limits, why);
}

// Reads the options of the window; false, with the user's message in why, for
// anything else.
bool ParseStart(int argc, const char* const* argv, StartOptions* start, std::string* why)
{
    StartOptions o;
    bool csvGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool valued = Is(a, "--record") || Is(a, "--csv") || Is(a, "--report") || Is(a, "--serial") ||
                            Is(a, "--report-dir") || Is(a, "--limits");
        if (valued && (i + 1 >= argc || argv[i + 1][0] == '\0')) {
            *why = std::string("opcja ") + a + " wymaga wartości";
            return false;
        }
        if (Is(a, "--connect")) {
            o.connect = true;
        } else if (Is(a, "--reconnect")) {
            o.reconnect = true;
        } else if (Is(a, "--self-test")) {
            o.selfTest = true;
        } else if (Is(a, "--serve")) {
#ifdef _WIN32
            *why = "opcja --serve nie działa jeszcze w systemie Windows";
            return false;
#else
            o.serve = true;
#endif
        } else if (Is(a, "--record")) {
            o.record = argv[++i];
        } else if (Is(a, "--report")) {
            o.report = argv[++i];
        } else if (Is(a, "--serial")) {
            o.serial = argv[++i];
        } else if (Is(a, "--report-dir")) {
            o.reportDir = argv[++i];
        } else if (Is(a, "--limits")) {
            o.limits = argv[++i];
        } else if (Is(a, "--csv")) {
            const std::string d = argv[++i];
            if (d != "excel" && d != "plain") {
                *why = "nieznana odmiana CSV: " + d + " (do wyboru: excel, plain)";
                return false;
            }
            o.spreadsheet = d == "excel";
            csvGiven = true;
        } else if (Is(a, "--help") || Is(a, "-h") || Is(a, "--version") || Is(a, "--ports")) {
            *why = std::string("opcji ") + a + " nie łączy się z innymi";
            return false;
        } else if (a[0] != '-') {
            *why = std::string(a) +
                   ": program nie przyjmuje numeru portu ani innych argumentów — "
                   "kartę znajduje sam po naciśnięciu przycisku „POŁĄCZENIE”";
            return false;
        } else {
            *why = std::string("nieznana opcja: ") + a;
            return false;
        }
    }
    if (csvGiven && o.record.empty()) {
        *why = "opcja --csv działa tylko razem z --record";
        return false;
    }
    if (!o.report.empty() && !o.selfTest) {
        *why = "opcja --report działa tylko razem z --self-test";
        return false;
    }
    if (o.selfTest && (o.connect || o.reconnect || !o.record.empty() || o.serve)) {
        *why = "opcja --self-test łączy się tylko z --report, --serial, --report-dir i --limits";
        return false;
    }
    if (!BatchOptionsFit(o, why))
        return false;
    *start = o;
    return true;
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                   StartOptions* start)
{
    if (argc == 2) {
        const char* option = argv[1];
        if (Is(option, "--help") || Is(option, "-h")) {
            std::fputs(kHelp, out);
            return 0;
        }
        if (Is(option, "--version")) {
            std::fprintf(out, "morvik %s\n", MORVIK_VERSION);
            return 0;
        }
        if (Is(option, "--ports")) {
            PrintPorts(out);
            return 0;
        }
    }
    StartOptions options;
    std::string why;
    if (!ParseStart(argc, argv, &options, &why)) {
        std::fprintf(err, "morvik: %s\n%s", why.c_str(), kMoreInfo);
        return 2;
    }
    if (start)
        *start = options;
    return -1;
}
