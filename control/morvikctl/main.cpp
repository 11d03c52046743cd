// morvikctl: drives the card through a running `morvik` from a shell, a
// script or another program (see `morvikctl --help`).
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "control/morvikctl/client.h"
#include "control/protocol.h"

#ifndef MORVIK_VERSION
#define MORVIK_VERSION "unknown"
#endif

namespace {

using morvikctl::Connection;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNoProgram = 3;

// How long an answer may take: a fresh reading waits for the poll cycle, a
// set for its verifying read, the self-test for the whole run.
constexpr int kAnswerMs = 10000;
constexpr int kSelfTestMs = 10 * 60 * 1000;

const char kHelp[] =
    "Użycie: morvikctl [-c N] POLECENIE [OPCJA]... [LINIA]...\n"
    "Steruje kartą portów przez działający program morvik (okno albo\n"
    "„morvik --serve”). Linie nazywa się jak w oknie: RB0–RB7, RC0–RC5,\n"
    "RD0–RD7, wejścia analogowe AC0–AC7.\n"
    "\n"
    "Polecenia:\n"
    "  info             numer COM i stan połączenia, potem każda linia:\n"
    "                   kierunek i poziom, wejścia analogowe: wartość i zakres\n"
    "  get [--numeric] [--fresh] LINIA...\n"
    "                   wypisuje poziomy, np. „RB0=1 RC3=0 AC2=2.47”\n"
    "                   (--numeric: „1 0 2.47”); domyślnie z ostatniego odczytu\n"
    "                   portu lub kanału, --fresh czeka na następny odczyt\n"
    "  set [--hold OKRES] [--toggle OKRES[,OKRES]...] LINIA=1|0|in...\n"
    "                   ustawia każdą linię jako wyjście o danym poziomie albo\n"
    "                   jako wejście; kończy, gdy zapis dotarł do karty i odczyt\n"
    "                   go potwierdził. --hold: potem czeka OKRES;\n"
    "                   --toggle: po każdym OKRESIE odwraca poziomy wyjść\n"
    "                   (impuls); ostatni OKRES 0 kończy, inny powtarza bez końca\n"
    "  mon [-e rising|falling|both] [-n ILE] [--idle-timeout OKRES]\n"
    "      [--format WZÓR] [--above V] [--below V] [--hysteresis V] LINIA...\n"
    "                   jeden wiersz na każdą zmianę widoczną w odczytach: czas\n"
    "                   odczytu, linia i nowy poziom. Impuls krótszy niż czas\n"
    "                   między dwoma odczytami portu (kilkadziesiąt ms) nie\n"
    "                   zostanie zauważony. Dla wejść analogowych: przekroczenie\n"
    "                   progu --above V w górę lub --below V w dół, z histerezą\n"
    "                   --hysteresis V (bez progów: każda zmiana wartości).\n"
    "                   Kończy po ILU zdarzeniach, po OKRESIE bez zdarzeń, na\n"
    "                   Ctrl+C (kod 130), SIGTERM (kod 143) albo gdy połączenie\n"
    "                   z kartą się skończy (kod 3).\n"
    "                   WZÓR: %t czas ISO 8601, %s sekundy od 1970 z ms, %l linia,\n"
    "                   %v poziom lub wartość, %e rising/falling, %% znak %;\n"
    "                   domyślnie „%t %l=%v”\n"
    "  self-test [--report PLIK]\n"
    "                   wykonuje test karty jak menu „Pomiary” okna, wypisuje\n"
    "                   raport (i zapisuje go do PLIKU)\n"
    "\n"
    "Opcje:\n"
    "  -c N             program połączony z COM N (gdy działa ich kilka)\n"
    "  --version        wypisuje wersję\n"
    "  -h, --help       wypisuje tę pomoc\n"
    "OKRES: liczba z jednostką ms lub s (bez jednostki: ms), np. 100ms, 1.5s.\n"
    "\n"
    "Kody wyjścia: 0 – wykonano; 1 – żądanie się nie powiodło (nieznana linia,\n"
    "linia, która nie może być wyjściem, zapis nieprzyjęty przez kartę, usterka\n"
    "w teście karty); 2 – błędne wywołanie; 3 – nie działa program morvik albo\n"
    "nie jest połączony z kartą.\n"
    "\n"
    "Przykład: czekaj na przycisk na RB0, potem włącz przekaźnik na RD0:\n"
    "  morvikctl mon -e falling -n 1 RB0 && morvikctl set RD0=1\n";

const char kMoreInfo[] = "Więcej informacji: morvikctl --help\n";

const char kStartHint[] =
    "Uruchom „morvik” i naciśnij „POŁĄCZENIE” albo uruchom „morvik --serve --connect”.\n";

// printf into the platform's Write (a Windows console takes UTF-16).
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Print(std::FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    morvikctl::Write(stream, text);
}

int Usage(const std::string& what)
{
    Print(stderr, "morvikctl: %s\n%s", what.c_str(), kMoreInfo);
    return kUsage;
}

int Fail(const std::string& what, int code = kFailed)
{
    Print(stderr, "morvikctl: %s\n", what.c_str());
    return code;
}

int NoCard()
{
    Print(stderr, "morvikctl: program morvik nie jest połączony z kartą.\n%s", kStartHint);
    return kNoProgram;
}

// The exit code and message of an error answer.
int FromError(const std::string& line)
{
    const int number = std::atoi(line.c_str() + 4);
    const std::size_t text = line.find(' ', 4);
    const std::string said = text == std::string::npos ? line : line.substr(text + 1);
    if (number == static_cast<int>(control::Error::NoCard))
        return NoCard();
    return Fail(said);
}

int Lost()
{
    Print(stderr, "morvikctl: program morvik zakończył połączenie.\n");
    return kNoProgram;
}

// Milliseconds of a period ("100ms", "1.5s", "250"); -1 when it is not one.
long ParsePeriod(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || errno != 0 || !(value >= 0) || value > 1e9)
        return -1;
    const std::string unit = end;
    double ms;
    if (unit.empty() || unit == "ms")
        ms = value;
    else if (unit == "s")
        ms = value * 1000;
    else
        return -1;
    return static_cast<long>(std::llround(ms));
}

bool ParseVolts(const std::string& text, double* out)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != 0 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Names checked before anything is asked: a wrong one is the caller's error
// (exit 1, as the line tools do), found without a program too.
bool CheckNames(const std::vector<std::string>& names, int* code)
{
    for (const std::string& n : names) {
        control::LineName line;
        if (!control::ParseLineName(n, &line)) {
            *code = Fail("nieznana linia: " + n);
            return false;
        }
    }
    return true;
}

struct Target {
    bool chosen = false;
    int com = 0;
};

// Connects to the one program, or to the one on COM target.com.
std::unique_ptr<Connection> Connect(const Target& target, int* code)
{
    const std::vector<morvikctl::Program> programs = morvikctl::FindPrograms();
    const morvikctl::Program* pick = nullptr;
    if (target.chosen) {
        for (const auto& p : programs)
            if (p.com == target.com)
                pick = &p;
        if (pick == nullptr) {
            Print(stderr, "morvikctl: żaden działający program morvik nie jest połączony z COM%d.\n%s",
                         target.com, kStartHint);
            *code = kNoProgram;
            return nullptr;
        }
    } else if (programs.empty()) {
        Print(stderr, "morvikctl: nie działa żaden program morvik.\n%s", kStartHint);
        *code = kNoProgram;
        return nullptr;
    } else if (programs.size() > 1) {
        Print(stderr, "morvikctl: działa kilka programów morvik; wskaż jeden opcją -c N:\n");
        for (const auto& p : programs) {
            if (p.com > 0)
                Print(stderr, "  -c %d\tCOM%d\n", p.com, p.com);
            else
                Print(stderr, "  \t(bez połączenia z kartą)\n");
        }
        *code = kUsage;
        return nullptr;
    } else {
        pick = &programs[0];
    }
    std::string why;
    std::unique_ptr<Connection> c = Connection::Open(pick->address, &why);
    if (!c) {
        *code = Fail(why, kNoProgram);
        return nullptr;
    }
    return c;
}

// Sends a request and waits for its answer ("OK ..." or "ERR ..."), passing
// over any other line; false with the exit code on failure.
bool Ask(Connection& c, const std::string& request, std::string* answer, int* code, int timeoutMs = kAnswerMs,
         std::vector<std::string>* others = nullptr)
{
    if (!c.Send(request)) {
        *code = Lost();
        return false;
    }
    for (;;) {
        std::string line;
        switch (c.ReadLine(&line, timeoutMs)) {
        case Connection::Got::Line: break;
        case Connection::Got::Timeout:
            *code = Fail("brak odpowiedzi programu morvik");
            return false;
        case Connection::Got::Interrupted: continue;
        case Connection::Got::Closed: *code = Lost(); return false;
        }
        if (line == "OK" || line.rfind("OK ", 0) == 0) {
            *answer = line == "OK" ? std::string() : line.substr(3);
            return true;
        }
        if (line.rfind("ERR ", 0) == 0) {
            *code = FromError(line);
            return false;
        }
        if (others != nullptr)
            others->push_back(line);
    }
}

std::map<std::string, std::string> Fields(const std::string& answer)
{
    std::map<std::string, std::string> f;
    for (const std::string& w : control::Words(answer)) {
        const std::size_t eq = w.find('=');
        if (eq != std::string::npos)
            f[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return f;
}

int Info(Connection& c)
{
    std::string answer;
    int code = kDone;
    if (!Ask(c, "INFO", &answer, &code))
        return code;
    const std::vector<std::string> words = control::Words(answer);
    auto f = Fields(answer);
    const std::string link = f["link"];
    const char* state = link == "up" ? "połączono" : link == "silent" ? "karta nie odpowiada"
                        : link == "searching" ? "wyszukiwanie karty" : "brak połączenia";
    if (f["com"] != "0")
        Print(stdout, "COM%s: %s\n", f["com"].c_str(), state);
    else
        Print(stdout, "%s\n", state);
    for (const std::string& w : words) {
        const std::size_t eq = w.find('=');
        if (eq == std::string::npos || (w.compare(0, 1, "R") != 0 && w.compare(0, 2, "AC") != 0))
            continue;
        const std::string name = w.substr(0, eq);
        const std::string value = w.substr(eq + 1);
        const std::size_t comma = value.find(',');
        const std::string a = value.substr(0, comma);
        const std::string b = comma == std::string::npos ? "" : value.substr(comma + 1);
        if (name[0] == 'R')
            Print(stdout, "%-4s %-8s %s\n", name.c_str(), a == "in" ? "wejście" : "wyjście",
                        b == "?" ? "nieznany" : b.c_str());
        else
            Print(stdout, "%-4s %-8s %s (zakres %s)\n", name.c_str(), "analog.", a == "?" ? "nieznana" : a.c_str(),
                        b.c_str());
    }
    return kDone;
}

int Get(Connection& c, const std::vector<std::string>& names, bool numeric, bool fresh)
{
    std::string request = fresh ? "GET FRESH" : "GET";
    for (const std::string& n : names)
        request += " " + n;
    std::string answer;
    int code = kDone;
    if (!Ask(c, request, &answer, &code))
        return code;
    auto f = Fields(answer);
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : " ") + (numeric ? f[n] : n + "=" + f[n]);
    Print(stdout, "%s\n", out.c_str());
    return kDone;
}

int Set(Connection& c, const std::vector<std::string>& items, long holdMs, const std::vector<long>& toggles)
{
    std::string request = "SET";
    for (const std::string& i : items)
        request += " " + i;
    std::string answer;
    int code = kDone;
    // A period counts from the request, not from its confirmation (which
    // waits for the next reading of the port), so that a pulse is as long
    // as asked wherever the poll cycle stands.
    auto sent = std::chrono::steady_clock::now();
    if (!Ask(c, request, &answer, &code))
        return code;
    if (holdMs > 0 && toggles.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    if (toggles.empty())
        return kDone;
    // Each period ends with all outputs named inverted.
    std::vector<std::string> now = items;
    for (std::size_t i = 0;; i = (i + 1) % toggles.size()) {
        if (toggles[i] == 0 && i + 1 == toggles.size())
            return kDone;
        std::this_thread::sleep_until(sent + std::chrono::milliseconds(holdMs + toggles[i]));
        holdMs = 0;
        request = "SET";
        for (std::string& item : now) {
            item.back() = item.back() == '1' ? '0' : '1';
            request += " " + item;
        }
        sent = std::chrono::steady_clock::now();
        if (!Ask(c, request, &answer, &code))
            return code;
    }
}

std::string IsoTime(double seconds)
{
    const auto whole = static_cast<std::time_t>(seconds);
    const int ms = static_cast<int>(std::llround((seconds - static_cast<double>(whole)) * 1000)) % 1000;
    std::tm local{};
    long offset = 0;
    morvikctl::LocalTime(whole, &local, &offset);
    char date[40];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, ms, offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

std::string Format(const std::string& format, double seconds, const std::string& line, const std::string& value,
                   const std::string& edge)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char k = format[++i];
        char secs[32];
        switch (k) {
        case 't': out += IsoTime(seconds); break;
        case 's': std::snprintf(secs, sizeof secs, "%.3f", seconds); out += secs; break;
        case 'l': out += line; break;
        case 'v': out += value; break;
        case 'e': out += edge; break;
        case '%': out += '%'; break;
        default: out += '%'; out += k; break;
        }
    }
    return out;
}

struct MonOptions {
    std::string edges = "both";
    long count = 0;
    long idleMs = -1;
    std::string format = "%t %l=%v";
    bool hasAbove = false, hasBelow = false;
    double above = 0, below = 0, hysteresis = 0;
};

int Mon(Connection& c, const std::vector<std::string>& names, const MonOptions& o)
{
    std::string request = "MON";
    for (const std::string& n : names)
        request += " " + n;
    std::string answer;
    int code = kDone;
    if (!Ask(c, request, &answer, &code))
        return code;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Per analogue channel: the state of each threshold (above it; below it)
    // and whether the first value has been seen.
    struct Threshold {
        bool seen = false, overAbove = false, underBelow = false;
    };
    std::map<std::string, Threshold> thresholds;
    long events = 0;
    for (;;) {
        std::string line;
        const Connection::Got got =
            morvikctl::StopCode() != 0 ? Connection::Got::Interrupted : c.ReadLine(&line, o.idleMs);
        if (got == Connection::Got::Interrupted || morvikctl::StopCode() != 0) {
            if (morvikctl::StopCode() != 0)
                return morvikctl::StopCode();
            continue;
        }
        if (got == Connection::Got::Timeout)
            return kDone;
        if (got == Connection::Got::Closed)
            return Lost();
        if (line.rfind("END", 0) == 0) {
            Print(stderr, "morvikctl: połączenie z kartą się skończyło.\n");
            return kNoProgram;
        }
        if (line.rfind("EVENT ", 0) != 0)
            continue;
        const std::vector<std::string> w = control::Words(line);
        if (w.size() < 3)
            continue;
        const double seconds = std::atof(w[1].c_str());
        const std::size_t eq = w[2].find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = w[2].substr(0, eq);
        const std::string value = w[2].substr(eq + 1);
        std::string edge;
        if (name.compare(0, 2, "AC") == 0) {
            double v = 0;
            if (!ParseVolts(value, &v))
                continue;
            Threshold& t = thresholds[name];
            if (o.hasAbove || o.hasBelow) {
                const bool first = !t.seen;
                t.seen = true;
                if (o.hasAbove) {
                    if (!t.overAbove && v > o.above) {
                        t.overAbove = true;
                        if (!first)
                            edge = "rising";
                    } else if (t.overAbove && v < o.above - o.hysteresis) {
                        t.overAbove = false;
                    }
                }
                if (o.hasBelow) {
                    if (!t.underBelow && v < o.below) {
                        t.underBelow = true;
                        if (!first)
                            edge = "falling";
                    } else if (t.underBelow && v > o.below + o.hysteresis) {
                        t.underBelow = false;
                    }
                }
                if (edge.empty())
                    continue;
            } else {
                // Without thresholds the first value only sets the start.
                if (!t.seen) {
                    t.seen = true;
                    continue;
                }
                edge = "change";
            }
        } else {
            edge = value == "1" ? "rising" : "falling";
            if (o.edges != "both" && o.edges != edge)
                continue;
        }
        Print(stdout, "%s\n", Format(o.format, seconds, name, value, edge).c_str());
        if (o.count > 0 && ++events >= o.count)
            return kDone;
    }
}

int SelfTest(Connection& c, const std::string& reportFile)
{
    std::string answer;
    int code = kDone;
    std::vector<std::string> lines;
    if (!Ask(c, "SELFTEST", &answer, &code, kSelfTestMs, &lines))
        return code;
    std::string report;
    for (const std::string& l : lines)
        if (l.rfind("REPORT", 0) == 0)
            report += (l.size() > 7 ? l.substr(7) : std::string()) + "\n";
    morvikctl::Write(stdout, report);
    int result = std::atoi(answer.c_str());
    if (!reportFile.empty()) {
        // The report is written here, by the client, never by the program.
        std::FILE* f = morvikctl::OpenToWrite(reportFile);
        if (f == nullptr || std::fputs(report.c_str(), f) < 0) {
            Print(stderr, "morvikctl: nie można zapisać raportu: %s\n", reportFile.c_str());
            result = kFailed;
        }
        if (f != nullptr && std::fclose(f) != 0)
            result = kFailed;
    }
    return result == kNoProgram ? NoCard() : result;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args = morvikctl::Arguments(argc, argv);
    Target target;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            morvikctl::Write(stdout, kHelp);
            return kDone;
        }
        if (a == "--version") {
            Print(stdout, "morvikctl %s\n", MORVIK_VERSION);
            return kDone;
        }
        if (a == "-c") {
            if (i + 1 >= args.size())
                return Usage("opcja -c wymaga numeru COM");
            char* end = nullptr;
            const long n = std::strtol(args[i + 1].c_str(), &end, 10);
            if (*end != 0 || n < 1 || n > 254)
                return Usage("zły numer COM: " + args[i + 1]);
            target.chosen = true;
            target.com = static_cast<int>(n);
            ++i;
            continue;
        }
        break;
    }
    if (i >= args.size())
        return Usage("brak polecenia");
    const std::string command = args[i++];
    std::vector<std::string> rest(args.begin() + static_cast<long>(i), args.end());

    // Options of the command first, then its lines.
    std::vector<std::string> names;
    bool numeric = false, fresh = false;
    long holdMs = 0;
    std::vector<long> toggles;
    MonOptions mon;
    std::string report;
    auto value = [&](std::size_t& k, std::string* out) {
        if (k + 1 >= rest.size())
            return false;
        *out = rest[++k];
        return true;
    };
    for (std::size_t k = 0; k < rest.size(); ++k) {
        const std::string& a = rest[k];
        std::string v;
        if (a.size() > 1 && a[0] == '-') {
            if (command == "get" && a == "--numeric")
                numeric = true;
            else if (command == "get" && a == "--fresh")
                fresh = true;
            else if (command == "set" && a == "--hold") {
                if (!value(k, &v) || (holdMs = ParsePeriod(v)) < 0)
                    return Usage("zły OKRES dla --hold");
            } else if (command == "set" && a == "--toggle") {
                if (!value(k, &v))
                    return Usage("brak OKRESU dla --toggle");
                std::size_t start = 0;
                for (;;) {
                    const std::size_t comma = v.find(',', start);
                    const long ms = ParsePeriod(v.substr(start, comma - start));
                    if (ms < 0)
                        return Usage("zły OKRES dla --toggle: " + v);
                    toggles.push_back(ms);
                    if (comma == std::string::npos)
                        break;
                    start = comma + 1;
                }
                bool allZero = true;
                for (long t : toggles)
                    allZero = allZero && t == 0;
                if (allZero)
                    return Usage("--toggle potrzebuje OKRESU większego od 0");
            } else if (command == "mon" && (a == "-e" || a == "--edges")) {
                if (!value(k, &v) || (v != "rising" && v != "falling" && v != "both"))
                    return Usage("-e przyjmuje rising, falling albo both");
                mon.edges = v;
            } else if (command == "mon" && (a == "-n" || a == "--num-events")) {
                char* end = nullptr;
                if (!value(k, &v) || (mon.count = std::strtol(v.c_str(), &end, 10)) <= 0 || *end != 0)
                    return Usage("-n przyjmuje liczbę większą od 0");
            } else if (command == "mon" && a == "--idle-timeout") {
                if (!value(k, &v) || (mon.idleMs = ParsePeriod(v)) <= 0)
                    return Usage("zły OKRES dla --idle-timeout");
            } else if (command == "mon" && a == "--format") {
                if (!value(k, &mon.format))
                    return Usage("brak WZORU dla --format");
            } else if (command == "mon" && (a == "--above" || a == "--below" || a == "--hysteresis")) {
                double volts = 0;
                if (!value(k, &v) || !ParseVolts(v, &volts) || (a == "--hysteresis" && volts < 0))
                    return Usage("zła wartość dla " + a);
                if (a == "--above") {
                    mon.hasAbove = true;
                    mon.above = volts;
                } else if (a == "--below") {
                    mon.hasBelow = true;
                    mon.below = volts;
                } else {
                    mon.hysteresis = volts;
                }
            } else if (command == "self-test" && a == "--report") {
                if (!value(k, &report))
                    return Usage("brak PLIKU dla --report");
            } else {
                return Usage("nieznana opcja: " + a);
            }
            continue;
        }
        names.push_back(a);
    }

    int code = kDone;
    std::vector<std::string> checked;
    if (command == "info" || command == "self-test") {
        if (!names.empty())
            return Usage("nadmiarowy argument: " + names[0]);
    } else if (command == "get" || command == "mon") {
        if (names.empty())
            return Usage("brak nazw linii");
        if (!CheckNames(names, &code))
            return code;
    } else if (command == "set") {
        if (names.empty())
            return Usage("brak LINIA=1|0|in");
        for (const std::string& n : names) {
            const std::size_t eq = n.find('=');
            if (eq == std::string::npos)
                return Usage("oczekiwano LINIA=1|0|in: " + n);
            const std::string level = n.substr(eq + 1);
            if (level != "1" && level != "0" && level != "in")
                return Usage("poziom to 1, 0 albo in: " + n);
            if (!CheckNames({n.substr(0, eq)}, &code))
                return code;
            control::LineName line;
            control::ParseLineName(n.substr(0, eq), &line);
            if (line.Analogue())
                return Fail("ta linia nie może być wyjściem: " + n.substr(0, eq));
            if (!toggles.empty() && level == "in")
                return Usage("--toggle odwraca tylko wyjścia: " + n);
        }
    } else {
        return Usage("nieznane polecenie: " + command);
    }

    if (command == "mon") {
        // Taken before connecting (see CatchStops).
        morvikctl::CatchStops();
    }
    std::unique_ptr<Connection> c = Connect(target, &code);
    if (!c)
        return code;
    if (command == "info")
        return Info(*c);
    if (command == "get")
        return Get(*c, names, numeric, fresh);
    if (command == "set")
        return Set(*c, names, holdMs, toggles);
    if (command == "mon")
        return Mon(*c, names, mon);
    return SelfTest(*c, report);
}
