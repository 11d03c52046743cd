// The benchmark run by scripts/bench.sh: the real program connected to the
// virtual card on the X display and home folder it is given (the script makes
// both private), measured from outside. Prints CPU use, the tick and poll
// cycle rates seen on the wire, the click-to-wire time, the time to find the
// card against the fixed waits of the search, and the peak resident memory.
//
// Usage: morvik_bench [--seconds N] [--clicks N]
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/live_session.h"
#include "tests/support/process.h"

namespace {

using namespace e2e;

// Under Wine part of the program's work is done by the wineserver of its
// prefix: its process (wineserver or wineserver64), found by name and
// WINEPREFIX; 0 when there is none.
pid_t WineServerPid()
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr)
        return 0;
    const std::string want = std::string("WINEPREFIX=") + prefix;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    pid_t found = 0;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream comm("/proc/" + std::string(e->d_name) + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name.compare(0, 10, "wineserver") != 0)
            continue;
        std::ifstream env("/proc/" + std::string(e->d_name) + "/environ");
        const std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        std::size_t at = 0;
        while (at < all.size() && found == 0) {
            const std::size_t end = all.find('\0', at);
            if (all.compare(at, end == std::string::npos ? std::string::npos : end - at, want) == 0)
                found = pid;
            at = end == std::string::npos ? all.size() : end + 1;
        }
        if (found != 0)
            break;
    }
    closedir(proc);
    return found;
}

bool IsWrite(const std::string& b)
{
    return b.size() == 5 && b[0] == 0x1b && (b[1] == 'S' || b[1] == 'W');
}

bool IsLastAdc(const std::string& b)
{
    return b.size() == 5 && b[0] == 0x1b && b[1] == '1' && b[2] == 'A' && b[4] == '7';
}

// Ticks between a command and the next one, from the poll cycle: a write
// expects no reply (next command one tick later); a read or analogue request
// waits one tick for its reply; after the last analogue channel one more tick
// ends the round before port B is read again.
int TicksBetween(const std::string& previous, const std::string& next)
{
    if (IsWrite(previous))
        return 1;
    if (IsLastAdc(previous) && next == Esc("RHB"))
        return 3;
    return 2;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Arg(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

int Run(int seconds, int clicks)
{
    const char* home = std::getenv("HOME");
    if (!home || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "morvik_bench: needs DISPLAY and a masked HOME (run scripts/bench.sh)\n");
        return 2;
    }
    struct stat st;
    if (lstat((std::string(home) + "/.morvik/ports/com1").c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "morvik_bench: HOME has no masked port folder (run scripts/bench.sh)\n");
        return 2;
    }
    const std::string dir = std::string(home) + "/bench";
    mkdir(dir.c_str(), 0700);

    VirtualCard card(dir, 1, {"--steady"});
    LiveProgram program(dir);

    // Connect, and time it to the status text turning blue.
    const std::int64_t connectAt = program.ConnectByMenuTimed();
    std::int64_t linkedAt = 0;
    if (!WaitFor([&] { return program.ReadStatus() == Status::Linked; }, 30s, 5ms)) {
        std::fprintf(stderr, "morvik_bench: the card was not found\n");
        return 1;
    }
    linkedAt = MonotonicMs();

    // Steady polling: from the first read after the six set-up writes.
    if (!WaitFor([&] { return card.Commands().size() >= 10; }, 30s)) {
        std::fprintf(stderr, "morvik_bench: the poll cycle did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(1s);
    const std::int64_t from = MonotonicMs();
    const pid_t server = UnderWine() ? WineServerPid() : 0;
    const double cpu0 = testsupport::CpuSeconds(program.Pid());
    const double server0 = server != 0 ? testsupport::CpuSeconds(server) : 0.0;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu1 = testsupport::CpuSeconds(program.Pid());
    const double server1 = server != 0 ? testsupport::CpuSeconds(server) : 0.0;
    const std::int64_t to = MonotonicMs();

    std::vector<TraceEvent> window;
    for (const auto& e : card.Commands())
        if (e.ms >= from && e.ms <= to)
            window.push_back(e);
    // Ticks: those between the first and the last command of the window;
    // cycles: those between the first and the last read of port B.
    int ticks = 0, cycles = -1;
    std::int64_t firstB = 0, lastB = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        if (i > 0)
            ticks += TicksBetween(window[i - 1].bytes, window[i].bytes);
        if (window[i].bytes == Esc("RHB")) {
            ++cycles;
            (cycles == 0 ? firstB : lastB) = window[i].ms;
        }
    }
    const double span = window.size() > 1 ? (window.back().ms - window.front().ms) / 1000.0 : 0;
    const double cycleSpan = cycles > 0 ? (lastB - firstB) / 1000.0 : 0;

    // Clicks on RB3, turning it into an output and back: each sends one write.
    std::vector<double> latencies;
    for (int i = 0; i < clicks; ++i) {
        const std::string want = i % 2 == 0 ? Esc("SBF7") : Esc("WBFF");
        std::int64_t clicked = program.ClickLineTimed("RB3");
        if (clicked < 0)
            clicked = program.ClickLine("RB3");
        std::int64_t seen = -1;
        WaitFor(
            [&] {
                for (const auto& e : card.Commands())
                    if (e.ms >= clicked - 1000 && e.bytes == want)
                        return (seen = e.ms) >= 0;
                return false;
            },
            5s, 5ms);
        if (seen >= 0)
            latencies.push_back(static_cast<double>(seen - clicked));
        std::this_thread::sleep_for(700ms);
    }

    const long peakKiB = testsupport::PeakRssKiB(program.Pid());

    const auto closeStart = std::chrono::steady_clock::now();
    program.RequestClose();
    const bool ended = program.Process().WaitExit(10s);
    const double closeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closeStart).count();

    const double wall = (to - from) / 1000.0;
    std::printf("morvik benchmark%s: %d s connected to the virtual card\n",
                UnderWine() ? " (Windows program under Wine)" : "", seconds);
    std::printf("  CPU use while polling        %6.1f %% of one core\n", 100.0 * (cpu1 - cpu0) / wall);
    if (UnderWine()) {
        if (server != 0)
            std::printf("  + its wineserver             %6.1f %% (together %.1f %%)\n", 100.0 * (server1 - server0) / wall,
                        100.0 * (cpu1 - cpu0 + server1 - server0) / wall);
        else
            std::printf("  + its wineserver             not found\n");
    }
    std::printf("  receive ticks                %6.2f per s   (design: 20)\n", span > 0 ? ticks / span : 0.0);
    std::printf("  full poll cycles             %6.3f per s   (design: 0.87, 23 ticks)\n",
                cycleSpan > 0 ? cycles / cycleSpan : 0.0);
    std::printf("  click to bytes on the wire   %6.0f ms median, %.0f ms max over %zu clicks (design: within 2 ticks, 100 ms)\n",
                Median(latencies), latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
                latencies.size());
    std::printf("  connect to \"KARTA DOŁĄCZONA\" %6lld ms   (fixed waits: search 200 + 3 x 500 + 2 x 100 = 1900,\n"
                "                                         + 100 first timer = 2000, + 200 connect pause = 2200 ms)\n",
                static_cast<long long>(linkedAt - connectAt));
    std::printf("  peak resident memory         %6ld KiB (VmHWM)\n", peakKiB);
    if (ended)
        std::printf("  close request to exit        %6.0f ms\n", closeMs);
    else
        std::printf("  close request to exit        did not end within 10 s\n");
    return latencies.size() == static_cast<std::size_t>(clicks) && ended ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int seconds = std::max(1, std::atoi(Arg(argc, argv, "--seconds", "20").c_str()));
        const int clicks = std::max(1, std::atoi(Arg(argc, argv, "--clicks", "10").c_str()));
        return Run(seconds, clicks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvik_bench: %s\n", e.what());
        return 1;
    }
}
