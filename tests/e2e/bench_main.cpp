// The benchmark run by scripts/bench.sh, on the X display and home folder it
// is given (the script makes both private), everything measured from outside:
//
//  - the real program connected to the virtual card, with the accessibility
//    bridge off, and again with it on (when MORVIK_BENCH_A11Y_BUS names a
//    session bus with the accessibility services, as the script starts one);
//  - the floor (morvik_floor): the same window with no program behind it,
//    showing what the connected program shows, with a 50 ms timer that makes
//    the display changes the poll cycle makes: none for a steady card, the
//    line buttons and analogue values of "Test Portów" for a changing one;
//    started the same way, bridge off and on.
//
// For each: CPU use, wake-ups (context switches of all threads), start to the
// window shown and the peak resident memory; for the program also its CPU
// before connecting, the tick and poll cycle rates on the wire, the click to
// wire time, the time to find the card and the time to close.
//
// Under Wine (MORVIK_E2E_WINE, as scripts/bench.sh sets it for the Windows
// program) only the program with the bridge off, and the CPU of its prefix's
// wineserver, which does part of its work; then the program against the
// Windows floor (--floor PATH), steady and changing, wineserver included.
//
// --floors-only: only the program against its floor, steady and changing
// (natively, or under Wine).
//
// Last, the measurements: connected plain against connected with the chart
// window open and a recording running; and the chart with 30 minutes of
// history, closed and open at each span (--chart-only: only this).
// Then the program without a window (`--serve`, no display) beside the
// window: CPU and wake-ups not connected and polling (--serve-only: only
// this, with a short run of the window for its figures).
// Then the card self-test against the card with the fixture.
//
// The figures are printed, never judged: they depend on the machine's load.
// The run fails on what does not: a click whose write never reached the
// card, a program that died or did not end cleanly, a poll cycle that is not
// the 23 ticks of its commands.
//
// Usage: morvik_bench [--seconds N] [--clicks N] [--program PATH] [--floor PATH]
//                     [--test-mode-only] [--self-test-only] [--measurements-only]
//                     [--floors-only] [--serve-only] [--chart-only]
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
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


// What a process has used so far, all its threads together.
struct Sample {
    std::int64_t ms = 0;
    double cpu = 0;                                // seconds
    std::map<pid_t, long long> switches;           // per thread
};

// Time a thread has run, in seconds, to the nanosecond (the tick counts of
// /proc/<pid>/stat are too coarse for figures below 1 %); negative if unknown.
double RunTime(const std::string& taskDir)
{
    std::ifstream f(taskDir + "/schedstat");
    unsigned long long ns = 0;
    if (!(f >> ns))
        return -1;
    return ns / 1e9;
}

long long ContextSwitches(const std::string& statusPath)
{
    std::ifstream f(statusPath);
    std::string line;
    long long n = 0;
    while (std::getline(f, line))
        if (line.find("ctxt_switches:") != std::string::npos)
            n += std::atoll(line.c_str() + line.find(':') + 1);
    return n;
}

Sample Take(pid_t pid)
{
    Sample s;
    s.ms = MonotonicMs();
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    bool exact = true;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string task = dir + "/" + e->d_name;
            s.switches[std::atoi(e->d_name)] = ContextSwitches(task + "/status");
            const double t = RunTime(task);
            exact = exact && t >= 0;
            s.cpu += t;
        }
        closedir(d);
    }
    // Without schedstat (an older kernel), the process's tick counts.
    if (!exact)
        s.cpu = testsupport::CpuSeconds(pid);
    return s;
}

// CPU use and wake-ups between two samples. A thread's voluntary and
// involuntary context switches each end one stretch of running: together
// they count how often the thread was woken (or preempted).
struct Usage {
    double cpuPercent = 0;
    double wakeups = 0;      // per second, all threads
    double mainWakeups = 0;  // the thread that runs the window
    double otherWakeups = 0; // every other thread
};

Usage Between(pid_t pid, const Sample& a, const Sample& b)
{
    Usage u;
    const double s = (b.ms - a.ms) / 1000.0;
    if (s <= 0)
        return u;
    u.cpuPercent = 100.0 * (b.cpu - a.cpu) / s;
    for (const auto& [tid, n] : b.switches) {
        const auto before = a.switches.find(tid);
        const double d = (n - (before == a.switches.end() ? 0 : before->second)) / s;
        u.wakeups += d;
        (tid == pid ? u.mainWakeups : u.otherWakeups) += d;
    }
    return u;
}

Usage Measure(pid_t pid, int seconds)
{
    const Sample a = Take(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return Between(pid, a, Take(pid));
}

// The same, and under Wine the CPU of the prefix's wineserver over the same
// time in *server (% of a core; -1 when there is none).
Usage MeasureWithServer(pid_t pid, int seconds, double* server)
{
    const pid_t wineserver = UnderWine() ? WineServerPid() : 0;
    const double server0 = wineserver != 0 ? testsupport::CpuSeconds(wineserver) : 0.0;
    const Sample a = Take(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Sample b = Take(pid);
    *server = -1;
    if (wineserver != 0 && b.ms > a.ms)
        *server = 100.0 * (testsupport::CpuSeconds(wineserver) - server0) / ((b.ms - a.ms) / 1000.0);
    return Between(pid, a, b);
}

// A field of /proc/<pid>/status in KiB; -1 when unknown.
long StatusKiB(pid_t pid, const std::string& field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

struct FloorFigures {
    Usage usage;
    double serverCpuPercent = -1;  // under Wine: its wineserver
    std::int64_t shownMs = -1;
    long peakKiB = -1;
    long anonKiB = -1;
};

// The floor: the native one of this build, or the one given (the Windows
// floor under Wine).
std::string floorPath = MORVIK_BENCH_FLOOR;

// The floor program: started as the program is, measured for the same time.
// changing: as "Test Portów" with a card whose readings change; otherwise as
// the program connected to a steady card.
FloorFigures RunFloor(const std::string& dir, const std::vector<std::string>& env, int seconds,
                      bool changing = false)
{
    FloorFigures f;
    testsupport::ChildProcess::Options o;
    o.logFile = dir + "/floor.log";
    // The program's start: the test's defaults, then the run's own entries.
    o.env = {"GDK_BACKEND=x11"};
    if (std::find(env.begin(), env.end(), "NO_AT_BRIDGE=0") == env.end())
        o.env.push_back("NO_AT_BRIDGE=1");
    o.env.insert(o.env.end(), env.begin(), env.end());
    XClient x;
    const std::int64_t started = MonotonicMs();
    std::vector<std::string> argv{floorPath, changing ? "--changing" : "--steady"};
    if (UnderWine())
        argv.insert(argv.begin(), std::getenv("MORVIK_E2E_WINE"));
    testsupport::ChildProcess floor(argv, o);
    if (!WaitFor([&] { return x.FindTopLevel(floor.Pid(), "Morvik floor") != 0 || !floor.Running(); }, 30s,
                 2ms) ||
        !floor.Running())
        throw std::runtime_error("the floor program's window did not appear");
    f.shownMs = MonotonicMs() - started;
    // As long as the program has between its window and its measure.
    std::this_thread::sleep_for(UnderWine() ? 3s : 1s);
    f.usage = MeasureWithServer(floor.Pid(), seconds, &f.serverCpuPercent);
    f.peakKiB = testsupport::PeakRssKiB(floor.Pid());
    f.anonKiB = StatusKiB(floor.Pid(), "RssAnon");
    floor.Terminate();
    return f;
}

struct ProgramFigures {
    Usage idle;       // shown, not connected
    Usage connected;  // polling the card
    std::int64_t shownMs = -1;
    std::int64_t connectMs = -1;
    std::int64_t firstProbeMs = -1;   // connect command to the first probe
    std::int64_t afterProbesMs = -1;  // the last probe to the status shown
    std::int64_t firstTickMs = -1;    // connect command to the link's first command
    long peakKiB = -1;
    long anonKiB = -1;
    double ticks = 0, cycles = 0;
    std::vector<double> latencies;
    double closeMs = -1;  // negative: did not end
    double serverCpuPercent = -1;  // under Wine: its wineserver, while polling
    std::vector<int> cycleTicks;   // of every whole cycle while polling
    std::vector<std::string> faults;
};

// What a program's run shows that is not a matter of load: it lived until
// asked to close, then ended by itself with exit code 0.
void CloseAndJudge(LiveProgram& program, double* closeMs, std::vector<std::string>& faults)
{
    if (!program.Process().Running()) {
        faults.push_back("the program ended before it was asked to close: exit code " +
                         std::to_string(program.Process().ExitCode()) + ", signal " +
                         std::to_string(program.Process().TermSignal()));
        return;
    }
    const auto closeStart = std::chrono::steady_clock::now();
    program.RequestClose();
    if (!program.Process().WaitExit(10s)) {
        faults.push_back("the program did not end within 10 s of the close request");
        return;
    }
    if (closeMs)
        *closeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closeStart).count();
    if (program.Process().ExitCode() != 0 || program.Process().TermSignal() != 0)
        faults.push_back("the program ended with exit code " + std::to_string(program.Process().ExitCode()) +
                         ", signal " + std::to_string(program.Process().TermSignal()));
}

// measureIdle: also its CPU before connecting, for as long.
ProgramFigures RunProgram(const std::string& dir, const std::vector<std::string>& env,
                          const std::string& programPath, int seconds, int clicks, bool measureIdle = true)
{
    ProgramFigures r;
    VirtualCard card(dir, 1, {"--steady"});
    UseProgram(programPath);
    LiveProgram program(dir, env);
    r.shownMs = program.ShownAfterMs();

    if (measureIdle) {
        std::this_thread::sleep_for(1s);
        r.idle = Measure(program.Pid(), seconds);
    }

    // Connect, and time it to the status text turning blue.
    const std::int64_t connectAt = program.ConnectByMenuTimed();
    if (!WaitFor([&] { return program.ReadStatus() == Status::Linked; }, 30s, 5ms))
        throw std::runtime_error("the card was not found");
    const std::int64_t linkedAt = MonotonicMs();
    r.connectMs = linkedAt - connectAt;
    // Where the time went: the probes as the card saw them.
    for (const auto& e : card.Commands()) {
        if (e.bytes == Esc("RHB") && r.firstProbeMs < 0)
            r.firstProbeMs = e.ms - connectAt;
        if (e.bytes == Esc("RHD") && r.afterProbesMs < 0)
            r.afterProbesMs = linkedAt - e.ms;
    }
    // The link's first command goes out at the first receive tick, 50 ms
    // after the program has shown the status: the program's own time, free
    // of how long the screen takes to show it.
    if (WaitFor([&] { return card.Commands().size() >= 4; }, 10s, 5ms))
        r.firstTickMs = card.Commands()[3].ms - connectAt;

    // Steady polling: from the first read after the six set-up writes.
    if (!WaitFor([&] { return card.Commands().size() >= 10; }, 30s))
        throw std::runtime_error("the poll cycle did not start");
    std::this_thread::sleep_for(1s);
    const Sample a = Take(program.Pid());
    r.connected = MeasureWithServer(program.Pid(), seconds, &r.serverCpuPercent);
    const Sample b = Take(program.Pid());

    std::vector<TraceEvent> window;
    for (const auto& e : card.Commands())
        if (e.ms >= a.ms && e.ms <= b.ms)
            window.push_back(e);
    // Ticks: those between the first and the last command of the window;
    // cycles: those between the first and the last read of port B.
    // Each whole cycle, from one read of port B to the next, in ticks of
    // its commands: 23 when every port and channel was read.
    int ticks = 0, cycles = -1, cycleStart = -1;
    std::int64_t firstB = 0, lastB = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        if (i > 0)
            ticks += TicksBetween(window[i - 1].bytes, window[i].bytes);
        if (window[i].bytes == Esc("RHB")) {
            ++cycles;
            (cycles == 0 ? firstB : lastB) = window[i].ms;
            if (cycleStart >= 0)
                r.cycleTicks.push_back(ticks - cycleStart);
            cycleStart = ticks;
        }
    }
    const auto bad = std::count_if(r.cycleTicks.begin(), r.cycleTicks.end(), [](int t) { return t != 23; });
    if (r.cycleTicks.empty())
        r.faults.push_back("no whole poll cycle while polling");
    else if (bad > 0)
        r.faults.push_back(std::to_string(bad) + " of " + std::to_string(r.cycleTicks.size()) +
                           " poll cycles were not 23 ticks");
    const double span = window.size() > 1 ? (window.back().ms - window.front().ms) / 1000.0 : 0;
    const double cycleSpan = cycles > 0 ? (lastB - firstB) / 1000.0 : 0;
    r.ticks = span > 0 ? ticks / span : 0.0;
    r.cycles = cycleSpan > 0 ? cycles / cycleSpan : 0.0;

    // Clicks on RB3, turning it into an output and back: each sends one write.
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
            r.latencies.push_back(static_cast<double>(seen - clicked));
        else
            r.faults.push_back("click " + std::to_string(i + 1) + " on RB3: " + Show(want) +
                               " never reached the card");
        std::this_thread::sleep_for(700ms);
    }

    r.peakKiB = testsupport::PeakRssKiB(program.Pid());
    r.anonKiB = StatusKiB(program.Pid(), "RssAnon");

    CloseAndJudge(program, &r.closeMs, r.faults);
    return r;
}

// `morvik --serve` with no display: its CPU and wake-ups not connected (no
// --connect) and polling the card (--connect), each over seconds, and its
// exit after SIGTERM.
struct ServeFigures {
    Usage idle;
    Usage connected;
    double cycles = 0;  // full poll cycles per second while measured
    std::vector<std::string> faults;
};

ServeFigures RunServe(const std::string& dir, const std::string& programPath, int seconds)
{
    ServeFigures r;
    testsupport::ChildProcess::Options o;
    o.logFile = dir + "/serve.log";
    o.env = {"DISPLAY", "WAYLAND_DISPLAY"};
    auto end = [&](testsupport::ChildProcess& program, const char* run) {
        if (kill(program.Pid(), SIGTERM) != 0 || !program.WaitExit(10s))
            r.faults.push_back(std::string("--serve, ") + run + ": did not end within 10 s of SIGTERM");
        else if (program.ExitCode() != 0)
            r.faults.push_back(std::string("--serve, ") + run + ": exit code " +
                               std::to_string(program.ExitCode()) + " after SIGTERM");
    };
    {
        testsupport::ChildProcess program({programPath, "--serve"}, o);
        std::this_thread::sleep_for(1s);
        r.idle = Measure(program.Pid(), seconds);
        end(program, "not connected");
    }
    VirtualCard card(dir, 1, {"--steady"});
    testsupport::ChildProcess program({programPath, "--serve", "--connect"}, o);
    if (!WaitFor([&] { return card.Commands().size() >= 10; }, 30s)) {
        r.faults.push_back("--serve --connect: the poll cycle did not start");
        return r;
    }
    std::this_thread::sleep_for(1s);
    const std::int64_t from = MonotonicMs();
    r.connected = Measure(program.Pid(), seconds);
    const std::int64_t to = MonotonicMs();
    std::int64_t firstB = -1, lastB = -1;
    int cycles = -1;
    for (const auto& e : card.Commands())
        if (e.ms >= from && e.ms <= to && e.bytes == Esc("RHB")) {
            ++cycles;
            (firstB < 0 ? firstB : lastB) = e.ms;
        }
    if (cycles > 0 && lastB > firstB)
        r.cycles = cycles / ((lastB - firstB) / 1000.0);
    end(program, "connected");
    return r;
}

void PrintServe(const ServeFigures& s, const ProgramFigures* window)
{
    std::printf("  %-38s %10s %10s %7s   %s\n", "", "--serve", "window", "ratio", "goal");
    auto Row2 = [&](const char* name, double serve, double win, const char* format) {
        std::printf("  %-38s ", name);
        std::printf(format, serve);
        if (window) {
            std::printf(" ");
            std::printf(format, win);
            std::printf(" %7.2f   <= the window's\n", win > 0 ? serve / win : 0.0);
        } else {
            std::printf("\n");
        }
    };
    Row2("CPU not connected (% of a core)", s.idle.cpuPercent, window ? window->idle.cpuPercent : 0, "%10.2f");
    Row2("CPU connected (% of a core)", s.connected.cpuPercent, window ? window->connected.cpuPercent : 0,
         "%10.2f");
    Row2("wake-ups not connected (per s)", s.idle.wakeups, window ? window->idle.wakeups : 0, "%10.1f");
    Row2("wake-ups connected (per s)", s.connected.wakeups, window ? window->connected.wakeups : 0, "%10.1f");
    std::printf("  %-38s %10.1f %10.1f\n", "  of these, main thread", s.connected.mainWakeups,
                window ? window->connected.mainWakeups : 0.0);
    std::printf("  %-38s %10.3f %10.3f   0.87 (23 ticks)\n", "full poll cycles (per s)", s.cycles,
                window ? window->cycles : 0.0);
}

// "Łącz ponownie samoczynnie" on and the card pulled: the program waiting
// for its device to come back, then the time from its return to the status
// turning blue (fixed waits: half a second of settling and the probes).
struct WaitingFigures {
    Usage waiting;
    std::int64_t backMs = -1;
};

WaitingFigures RunWaiting(const std::string& dir, const std::vector<std::string>& env, const std::string& programPath,
                          int seconds)
{
    WaitingFigures r;
    VirtualCard card(dir, 1, {"--steady"});
    UseProgram(programPath);
    LiveProgram program(dir, env, {"--reconnect"});
    program.ConnectByMenu();
    if (!program.WaitStatus(Status::Linked, 30s))
        throw std::runtime_error("the card was not found");
    kill(card.Process().Pid(), SIGUSR2);
    if (!program.WaitStatus(Status::NoLink, 10s))
        throw std::runtime_error("the pulled card was not noticed");
    std::this_thread::sleep_for(1s);
    r.waiting = Measure(program.Pid(), seconds);
    const std::int64_t back = MonotonicMs();
    kill(card.Process().Pid(), SIGUSR2);
    if (WaitFor([&] { return program.ReadStatus() == Status::Linked; }, 30s, 5ms))
        r.backMs = MonotonicMs() - back;
    program.RequestClose();
    program.Process().WaitExit(10s);
    return r;
}

// Sitting in "Test Portów" with every line an input while the card's inputs
// all change once a second: the display's own cost, about eleven line
// buttons changing text and colour each second, and the eight analogue
// values changing with nearly every read. Under Wine *server gets the
// wineserver's CPU.
Usage RunTestMode(const std::string& dir, const std::vector<std::string>& env, const std::string& programPath,
                  int seconds, std::vector<std::string>& faults, double* server = nullptr)
{
    VirtualCard card(dir, 1);
    UseProgram(programPath);
    LiveProgram program(dir, env);
    program.ConnectByMenu();
    if (!WaitFor([&] { return program.ReadStatus() == Status::Linked; }, 30s))
        throw std::runtime_error("the card was not found");
    program.SelectMode(1);
    std::this_thread::sleep_for(2s);
    double serverPercent = -1;
    const Usage u = MeasureWithServer(program.Pid(), seconds, &serverPercent);
    if (server != nullptr)
        *server = serverPercent;
    CloseAndJudge(program, nullptr, faults);
    return u;
}

// The measurements' cost: connected to a card whose inputs and analogue
// signals change, once plain and once with the chart window open and a
// recording running (started as an unattended log would be).
struct MeasureRun {
    Usage usage;
    double ticks = 0;  // receive ticks per second, from the card's trace
    long peakKiB = 0;
};

MeasureRun RunConnected(const std::string& dir, const std::vector<std::string>& env, const std::string& programPath,
                        int seconds, bool measuring)
{
    VirtualCard card(dir, 1);
    UseProgram(programPath);
    std::vector<std::string> args{"--connect"};
    if (measuring)
        args.insert(args.end(), {"--record", dir + "/bench.csv"});
    LiveProgram program(dir, env, args);
    if (!WaitFor([&] { return program.ReadStatus() == Status::Linked; }, 30s))
        throw std::runtime_error("the card was not found");
    if (measuring)
        program.OpenChartByMenu();
    std::this_thread::sleep_for(3s);
    MeasureRun r;
    const Sample a = Take(program.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Sample b = Take(program.Pid());
    r.usage = Between(program.Pid(), a, b);
    std::vector<TraceEvent> window;
    for (const auto& e : card.Commands())
        if (e.ms >= a.ms && e.ms <= b.ms)
            window.push_back(e);
    int ticks = 0;
    for (std::size_t i = 1; i < window.size(); ++i)
        ticks += TicksBetween(window[i - 1].bytes, window[i].bytes);
    const double span = window.size() > 1 ? (window.back().ms - window.front().ms) / 1000.0 : 0;
    r.ticks = span > 0 ? ticks / span : 0.0;
    r.peakKiB = testsupport::PeakRssKiB(program.Pid());
    program.RequestClose();
    program.Process().WaitExit(10s);
    return r;
}

void PrintMeasurements(const std::string& dir, const std::vector<std::string>& env, const std::string& programPath,
                       int seconds)
{
    std::fprintf(stderr, "morvik_bench: connected, plain and with the chart and a recording\n");
    const MeasureRun plain = RunConnected(dir, env, programPath, seconds, false);
    const MeasureRun measuring = RunConnected(dir, env, programPath, seconds, true);
    std::printf("\nmeasurements (chart open, recording running) against the plain program, %d s each:\n",
                seconds);
    std::printf("  %-38s %10s %10s %7s   %s\n", "", "measuring", "plain", "diff", "goal");
    std::printf("  %-38s %10.2f %10.2f %7.2f   diff < 1\n", "CPU connected (% of a core)", measuring.usage.cpuPercent,
                plain.usage.cpuPercent, measuring.usage.cpuPercent - plain.usage.cpuPercent);
    std::printf("  %-38s %10.1f %10.1f %7.1f\n", "wake-ups connected (per s)", measuring.usage.wakeups,
                plain.usage.wakeups, measuring.usage.wakeups - plain.usage.wakeups);
    std::printf("  %-38s %10.2f %10.2f %7.2f   20, unchanged\n", "receive ticks (per s)", measuring.ticks, plain.ticks,
                measuring.ticks - plain.ticks);
    std::printf("  %-38s %10ld %10ld %7ld\n", "peak resident memory (KiB)", measuring.peakKiB, plain.peakKiB,
                measuring.peakKiB - plain.peakKiB);
}

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The chart's cost with half an hour of history (filled at once through
// the readings' interface, MORVIK_BENCH_HISTORY): connected to a changing
// card, the chart closed and open in turn, one span at a time, so that each
// open figure is set against the closed ones just before and after it (the
// shared machine's load drifts).
void PrintChartCost(const std::string& dir, std::vector<std::string> env, const std::string& programPath,
                    int seconds)
{
    std::fprintf(stderr, "morvik_bench: the chart with 30 minutes of history, closed and at each span\n");
    env.push_back("MORVIK_BENCH_HISTORY=1800");
    VirtualCard card(dir, 1);
    UseProgram(programPath);
    LiveProgram program(dir, env, {"--connect"});
    if (!WaitFor([&] { return program.ReadStatus() == Status::Linked; }, 30s))
        throw std::runtime_error("the card was not found");
    program.SelectMode(1);
    auto measure = [&](const std::string& what) {
        std::this_thread::sleep_for(2s);
        std::fprintf(stderr, "morvik_bench: measuring %s (pid %d)\n", what.c_str(), static_cast<int>(program.Pid()));
        const Sample a = Take(program.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        return Between(program.Pid(), a, Take(program.Pid())).cpuPercent;
    };
    const char* spans[] = {"10 s", "1 min", "5 min", "30 min"};
    double closed[5];
    double open[4];
    closed[0] = measure("closed");
    for (int i = 0; i < 4; ++i) {
        program.OpenChartByMenu();
        program.ChooseChartSpan(i);
        open[i] = measure(std::string("span ") + spans[i]);
        program.CloseChart();
        closed[i + 1] = measure("closed");
    }
    program.RequestClose();
    program.Process().WaitExit(10s);
    std::printf("\nthe chart with 30 minutes of history (\"Test Portów\"), CPU %% of a core, %d s each, "
                "closed before and after each span (load %s):\n",
                seconds, LoadAverage().c_str());
    std::printf("  %-38s %10s %14s %7s   %s\n", "", "open", "closed", "diff", "goal");
    for (int i = 0; i < 4; ++i) {
        const std::string name = std::string("chart open, span ") + spans[i];
        const double base = (closed[i] + closed[i + 1]) / 2;
        std::printf("  %-38s %10.2f %6.2f / %5.2f %7.2f   diff <= 1\n", name.c_str(), open[i], closed[i],
                    closed[i + 1], open[i] - base);
    }
}

double Ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

// The verdict: figures are not judged, the faults are.
int Verdict(const std::vector<std::string>& faults)
{
    if (faults.empty()) {
        std::printf("  no click lost, every poll cycle 23 ticks, every run ended cleanly\n");
        return 0;
    }
    std::printf("  FAILED:\n");
    for (const auto& f : faults)
        std::printf("    %s\n", f.c_str());
    return 1;
}

void Append(std::vector<std::string>& to, const char* run, const std::vector<std::string>& faults)
{
    for (const auto& f : faults)
        to.push_back(std::string(run) + ": " + f);
}

void Row(const char* name, double program, double floor, const char* format, const char* goal)
{
    char p[32], f[32];
    std::snprintf(p, sizeof p, format, program);
    std::snprintf(f, sizeof f, format, floor);
    std::printf("  %-38s %10s %10s %7.2f   %s\n", name, p, f, Ratio(program, floor), goal);
}

// The program against its floor, side by side, steady and changing: the
// program connected to a steady card ("Konfiguracja Portów", nothing on
// the window changes) against the steady floor; the program in "Test
// Portów" with a card whose readings change against the changing floor.
// Under Wine each with its wineserver's CPU added. Returns the faults of
// the program's runs.
std::vector<std::string> CompareWithFloors(const std::string& dir, const std::string& programPath, int seconds)
{
    const std::vector<std::string> off = {};
    const std::string loadBefore = LoadAverage();
    std::fprintf(stderr, "morvik_bench: the floor, steady\n");
    const FloorFigures floorSteady = RunFloor(dir, off, seconds, false);
    std::fprintf(stderr, "morvik_bench: the program, steady card\n");
    const ProgramFigures steady = RunProgram(dir, off, programPath, seconds, 2, false);
    std::fprintf(stderr, "morvik_bench: the floor, changing\n");
    const FloorFigures floorChanging = RunFloor(dir, off, seconds, true);
    std::fprintf(stderr, "morvik_bench: the program in \"Test Portów\", changing card\n");
    std::vector<std::string> faults;
    double changingServer = -1;
    const Usage changing = RunTestMode(dir, off, programPath, seconds, faults, &changingServer);
    Append(faults, "steady", steady.faults);

    const bool wine = UnderWine();
    std::printf("\n%s against its floor, %d s a measure; load average %s before, %s after\n",
                wine ? "the Windows program under Wine" : "the program", seconds, loadBefore.c_str(),
                LoadAverage().c_str());
    std::printf("  %-38s %10s %10s %7s   %s\n", "", "program", "floor", "ratio", "goal");
    auto Both = [&](const char* name, const Usage& p, double pServer, const FloorFigures& f) {
        if (!wine) {
            Row(name, p.cpuPercent, f.usage.cpuPercent, "%.2f", "<= 1.2 x floor");
            return;
        }
        // What the user's machine spends: the process and the wineserver.
        const double pAll = p.cpuPercent + std::max(0.0, pServer);
        const double fAll = f.usage.cpuPercent + std::max(0.0, f.serverCpuPercent);
        Row(name, pAll, fAll, "%.2f", "<= 1.2 x floor");
        Row("  of it the process", p.cpuPercent, f.usage.cpuPercent, "%.2f", "");
        Row("  of it the wineserver", pServer, f.serverCpuPercent, "%.2f", "");
    };
    Both("CPU, steady readings (% of a core)", steady.connected, steady.serverCpuPercent, floorSteady);
    Both("CPU, changing readings (% of a core)", changing, changingServer, floorChanging);
    Row("wake-ups, steady (per s)", steady.connected.wakeups, floorSteady.usage.wakeups, "%.1f", "");
    Row("wake-ups, changing (per s)", changing.wakeups, floorChanging.usage.wakeups, "%.1f", "");
    std::printf("  %-38s %10.2f %21s   20\n", "receive ticks, steady (per s)", steady.ticks, "");
    return faults;
}

// The card self-test through `morvik --self-test` against the card with the
// fixture: from the test's first write to the answer of its last analogue
// read (one tick after it), read from the card's trace. -1 on failure.
// Run as one card of a batch, whose record gives the time from the start
// (Enter in the batch dialog) to the verdict.
struct SelfTestFigures {
    double ms = -1;
    int commands = 0;
    double scanToVerdictMs = -1;
};

// The "duration_s" of the batch record in folder, in ms; -1 without one.
double RecordedDurationMs(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    double ms = -1;
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        std::ifstream in(folder + "/" + name);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("\"duration_s\": ");
        if (at != std::string::npos)
            ms = std::atof(text.c_str() + at + 14) * 1000.0;
    }
    if (d)
        closedir(d);
    return ms;
}

SelfTestFigures RunSelfTest(const std::string& parent, const std::string& programPath)
{
    SelfTestFigures f;
    // A trace of its own: the other measures' cards trace in the parent.
    const std::string dir = parent + "/selftest";
    mkdir(dir.c_str(), 0700);
    std::remove((dir + "/card1.trace").c_str());
    VirtualCard card(dir, 1, {"--steady", "--jumpers"});
    testsupport::ChildProcess::Options o;
    o.logFile = dir + "/selftest.log";
    o.env = {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
    const std::string folder = dir + "/seria";
    mkdir(folder.c_str(), 0700);
    std::vector<std::string> argv{programPath, "--self-test", "--serial", "BENCH-0001", "--report-dir", folder};
    testsupport::ChildProcess program(argv, o);
    if (!program.WaitExit(std::chrono::seconds(90)) || program.ExitCode() != 0)
        return f;
    f.scanToVerdictMs = RecordedDurationMs(folder);
    const std::vector<TraceEvent> cmds = card.Commands();
    // After the three probes and the six writes of the connection, the first
    // write is the test's.
    std::size_t first = 9;
    while (first < cmds.size() && !IsWrite(cmds[first].bytes))
        ++first;
    std::size_t last = first;
    for (std::size_t i = first; i < cmds.size(); ++i)
        if (cmds[i].bytes == Esc("1AD7"))
            last = i;
    if (first >= cmds.size() || last == first)
        return f;
    f.ms = static_cast<double>(cmds[last].ms - cmds[first].ms) + 50.0;
    f.commands = static_cast<int>(last - first + 1);
    return f;
}

void PrintSelfTest(const SelfTestFigures& f)
{
    std::printf("  %-38s %10.0f   %d commands (goal < 6000; the pair-by-pair plan: 12100, 239 commands)\n",
                "self-test, first write to last answer (ms)", f.ms, f.commands);
    std::printf("  %-38s %10.0f   start to verdict, record written\n", "batch: scan to verdict per card (ms)",
                f.scanToVerdictMs);
    // An operator who takes 3 s to swap the card and scan the next number.
    const double perHour = f.scanToVerdictMs > 0 ? 3600000.0 / (f.scanToVerdictMs + 3000.0) : 0;
    std::printf("  %-38s %10.0f   with 3 s to swap a card (goal >= 400)\n", "batch: cards per hour", perHour);
}

int Run(int seconds, int clicks, const std::string& programPath, bool testModeOnly, bool selfTestOnly,
        bool measurementsOnly, bool floorsOnly, bool serveOnly, bool chartOnly)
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
    // Bridge off: as the tests run. Bridge on: switched on explicitly, with
    // the session bus of the accessibility services the script started.
    const std::vector<std::string> off = {};
    std::vector<std::string> on = {"NO_AT_BRIDGE=0", "GTK_A11Y=atspi"};
    const char* bus = std::getenv("MORVIK_BENCH_A11Y_BUS");
    const bool withBridge = bus && *bus;
    if (withBridge)
        on.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);

    const std::string dir = std::string(home) + "/bench";
    mkdir(dir.c_str(), 0700);
    if (floorsOnly) {
        XClient keepDisplay;
        if (!UnderWine())
            RunFloor(dir, off, 0);  // warms the display up, as below
        return Verdict(CompareWithFloors(dir, programPath, seconds));
    }
    if (UnderWine()) {
        XClient keepDisplay;
        const ProgramFigures w = RunProgram(dir, {}, programPath, seconds, clicks);
        std::printf("\nmorvik_bench: the Windows program under Wine, %d s a measure (load %s)\n", seconds,
                    LoadAverage().c_str());
        std::printf("  %-38s %10.2f\n", "CPU connected (% of a core)", w.connected.cpuPercent);
        if (w.serverCpuPercent >= 0)
            std::printf("  %-38s %10.2f   together %.2f (goal < 1)\n", "  + its wineserver", w.serverCpuPercent,
                        w.connected.cpuPercent + w.serverCpuPercent);
        else
            std::printf("  %-38s not found\n", "  + its wineserver");
        std::printf("  %-38s %10.2f\n", "receive ticks (per s)", w.ticks);
        std::printf("  %-38s %10.3f\n", "full poll cycles (per s)", w.cycles);
        std::printf("  %-38s %10.0f\n", "click to bytes on the wire, median (ms)", Median(w.latencies));
        std::printf("  %-38s %10lld\n", "connect to \"KARTA DOŁĄCZONA\" seen (ms)",
                    static_cast<long long>(w.connectMs));
        std::printf("  %-38s %10.0f\n", "close request to exit (ms)", w.closeMs);
        std::vector<std::string> faults = w.faults;
        Append(faults, "against the floor", CompareWithFloors(dir, programPath, seconds));
        return Verdict(faults);
    }
    if (selfTestOnly) {
        XClient keepDisplay;
        std::printf("morvik_bench: the card self-test (load %s)\n", LoadAverage().c_str());
        const SelfTestFigures f = RunSelfTest(dir, programPath);
        PrintSelfTest(f);
        return f.ms >= 0 ? 0 : 1;
    }
    if (serveOnly) {
        // The window's figures beside it, from a short run with one click.
        XClient keepDisplay;
        const ProgramFigures window = RunProgram(dir, off, programPath, seconds, 1);
        const ServeFigures serve = RunServe(dir, programPath, seconds);
        std::printf("morvik_bench: the program without a window (--serve), %d s a measure (load %s)\n", seconds,
                    LoadAverage().c_str());
        PrintServe(serve, &window);
        std::vector<std::string> faults = window.faults;
        Append(faults, "--serve", serve.faults);
        return Verdict(faults);
    }
    if (chartOnly) {
        if (UnderWine())
            return 0;  // the chart's figures are the native program's
        XClient keepDisplay;
        PrintChartCost(dir, off, programPath, seconds);
        return 0;
    }
    if (measurementsOnly) {
        XClient keepDisplay;
        PrintMeasurements(dir, off, programPath, seconds);
        if (!UnderWine())
            PrintChartCost(dir, off, programPath, seconds);
        return 0;
    }
    if (testModeOnly) {
        XClient keepDisplay;
        std::vector<std::string> faults;
        const Usage t = RunTestMode(dir, off, programPath, seconds, faults);
        std::printf("morvik_bench: \"Test Portów\", inputs changing: CPU %.2f %% of a core, %.1f wake-ups/s "
                    "(load %s)\n",
                    t.cpuPercent, t.wakeups, LoadAverage().c_str());
        return Verdict(faults);
    }
    const std::string loadBefore = LoadAverage();
    // Held for the whole run: an X server whose last client leaves resets
    // itself, and a process starting at that moment could not connect.
    XClient keepDisplay;

    // The first toolkit client on a new display does more at start-up (its
    // probe of the display's GL visuals maps some 50 MB of libraries) than
    // the ones after it: one unmeasured start puts every measured one in the
    // same place.
    std::fprintf(stderr, "morvik_bench: warming up the display\n");
    RunFloor(dir, off, 0);
    std::fprintf(stderr, "morvik_bench: the floor, bridge off\n");
    const FloorFigures floorOff = RunFloor(dir, off, seconds);
    std::fprintf(stderr, "morvik_bench: the floor with changing readings, bridge off\n");
    const FloorFigures floorChanging = RunFloor(dir, off, seconds, true);
    std::fprintf(stderr, "morvik_bench: the program, bridge off\n");
    const ProgramFigures off1 = RunProgram(dir, off, programPath, seconds, clicks);
    std::fprintf(stderr, "morvik_bench: the program in \"Test Portów\", bridge off\n");
    std::vector<std::string> testFaults;
    const Usage testOff = RunTestMode(dir, off, programPath, seconds, testFaults);
    std::fprintf(stderr, "morvik_bench: the program waiting for a pulled card, bridge off\n");
    const WaitingFigures waitOff = RunWaiting(dir, off, programPath, seconds);
    FloorFigures floorOn;
    ProgramFigures on1;
    if (withBridge) {
        std::fprintf(stderr, "morvik_bench: the floor, bridge on\n");
        floorOn = RunFloor(dir, on, seconds);
        std::fprintf(stderr, "morvik_bench: the program, bridge on\n");
        on1 = RunProgram(dir, on, programPath, seconds, 0);
    }

    std::printf("morvik benchmark: %d s per measure; load average %s before, %s after (%ld cores)\n", seconds,
                loadBefore.c_str(), LoadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  %-38s %10s %10s %7s   %s\n", "", "program", "floor", "ratio", "goal");
    Row("CPU connected, bridge off (% of a core)", off1.connected.cpuPercent, floorOff.usage.cpuPercent, "%.2f",
        "< 0.5 %");
    if (withBridge)
        Row("CPU connected, bridge on (% of a core)", on1.connected.cpuPercent, floorOn.usage.cpuPercent, "%.2f",
            "< 1 %");
    else
        std::printf("  %-38s  not measured: no accessibility bus (MORVIK_BENCH_A11Y_BUS)\n", "CPU connected, bridge on");
    Row("CPU in \"Test Portów\", inputs changing", testOff.cpuPercent, floorChanging.usage.cpuPercent, "%.2f",
        "<= 1.2 x floor");
    Row("CPU not connected (% of a core)", off1.idle.cpuPercent, floorOff.usage.cpuPercent, "%.2f", "the floor");
    Row("CPU waiting for a pulled card", waitOff.waiting.cpuPercent, floorOff.usage.cpuPercent, "%.2f",
        "= not connected");
    Row("wake-ups connected, bridge off (per s)", off1.connected.wakeups, floorOff.usage.wakeups, "%.1f",
        "about 40");
    std::printf("  %-38s %10.1f %10.1f\n", "  of these, window thread", off1.connected.mainWakeups,
                floorOff.usage.mainWakeups);
    std::printf("  %-38s %10.1f %10.1f\n", "  of these, other threads", off1.connected.otherWakeups,
                floorOff.usage.otherWakeups);
    if (withBridge)
        Row("wake-ups connected, bridge on (per s)", on1.connected.wakeups, floorOn.usage.wakeups, "%.1f", "");
    Row("wake-ups not connected (per s)", off1.idle.wakeups, floorOff.usage.wakeups, "%.1f", "");
    Row("wake-ups waiting for a pulled card (per s)", waitOff.waiting.wakeups, floorOff.usage.wakeups, "%.1f", "");
    Row("start to window shown (ms)", static_cast<double>(off1.shownMs), static_cast<double>(floorOff.shownMs),
        "%.0f", "<= 1.2 x floor");
    Row("peak resident memory (KiB, VmHWM)", static_cast<double>(off1.peakKiB),
        static_cast<double>(floorOff.peakKiB), "%.0f", "<= 1.15 x floor");
    Row("  of it now private (KiB, RssAnon)", static_cast<double>(off1.anonKiB),
        static_cast<double>(floorOff.anonKiB), "%.0f", "");
    if (withBridge)
        Row("peak resident memory, bridge on (KiB)", static_cast<double>(on1.peakKiB),
            static_cast<double>(floorOn.peakKiB), "%.0f", "");
    // The search's fixed waits, by design, not measured: the connect pause
    // 200, the first timer 100, the first step's pause 200, three 500 ms
    // reply windows and two 100 ms pauses between the probes; the link's
    // first command goes out at the first receive tick, 50 ms later.
    std::printf("  %-38s %10s %10s %7s   %s\n", "", "program", "by design", "ratio", "");
    auto Connect = [](const char* name, std::int64_t ms, int fixed, const char* goal) {
        std::printf("  %-38s %10lld %7d ms %7.2f   %s\n", name, static_cast<long long>(ms), fixed,
                    Ratio(static_cast<double>(ms), fixed), goal);
    };
    Connect("connect to \"KARTA DOŁĄCZONA\" seen (ms)", off1.connectMs, 2200, "fixed waits + 5 %");
    if (withBridge)
        Connect("  the same, bridge on", on1.connectMs, 2200, "");
    Connect("  command to the first probe (ms)", off1.firstProbeMs, 500, "");
    Connect("  last probe to the status seen (ms)", off1.afterProbesMs, 500, "");
    Connect("connect to the link's first command (ms)", off1.firstTickMs, 2250, "fixed waits + 5 %");
    Connect("pulled card back to \"KARTA DOŁĄCZONA\" (ms)", waitOff.backMs, 2200, "settling + probes");
    std::printf("  %-38s %10.2f %21s   20\n", "receive ticks (per s)", off1.ticks, "");
    std::printf("  %-38s %10.3f %21s   0.87 (23 ticks)\n", "full poll cycles (per s)", off1.cycles, "");
    std::printf("  %-38s %10zu %21s   23 ticks each\n", "  whole cycles counted", off1.cycleTicks.size(), "");
    std::printf("  %-38s %10.0f %21s   within 2 ticks (100 ms)\n", "click to bytes on the wire, median (ms)",
                Median(off1.latencies), "");
    std::printf("  %-38s %10.0f %21s   over %zu clicks\n", "  at most (ms)",
                off1.latencies.empty() ? 0.0 : *std::max_element(off1.latencies.begin(), off1.latencies.end()), "",
                off1.latencies.size());
    if (off1.closeMs >= 0)
        std::printf("  %-38s %10.0f %21s   400 ms fixed pause\n", "close request to exit (ms)", off1.closeMs, "");
    else
        std::printf("  %-38s did not end within 10 s\n", "close request to exit");
    std::fprintf(stderr, "morvik_bench: the program without a window (--serve)\n");
    const ServeFigures serve = RunServe(dir, programPath, seconds);
    PrintServe(serve, &off1);
    PrintMeasurements(dir, off, programPath, seconds);
    if (!UnderWine())
        PrintChartCost(dir, off, programPath, seconds);
    std::fprintf(stderr, "morvik_bench: the card self-test\n");
    const SelfTestFigures selfTest = RunSelfTest(dir, programPath);
    PrintSelfTest(selfTest);
    std::vector<std::string> faults;
    Append(faults, "bridge off", off1.faults);
    Append(faults, "\"Test Portów\"", testFaults);
    if (withBridge)
        Append(faults, "bridge on", on1.faults);
    if (selfTest.ms < 0)
        faults.push_back("the self-test of a sound card did not pass");
    Append(faults, "--serve", serve.faults);
    return Verdict(faults);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int seconds = std::max(1, std::atoi(Arg(argc, argv, "--seconds", "20").c_str()));
        const int clicks = std::max(1, std::atoi(Arg(argc, argv, "--clicks", "10").c_str()));
        bool testModeOnly = false, selfTestOnly = false, measurementsOnly = false, floorsOnly = false,
             serveOnly = false, chartOnly = false;
        floorPath = Arg(argc, argv, "--floor", MORVIK_BENCH_FLOOR);
        for (int i = 1; i < argc; ++i) {
            floorsOnly = floorsOnly || std::strcmp(argv[i], "--floors-only") == 0;
            testModeOnly = testModeOnly || std::strcmp(argv[i], "--test-mode-only") == 0;
            selfTestOnly = selfTestOnly || std::strcmp(argv[i], "--self-test-only") == 0;
            measurementsOnly = measurementsOnly || std::strcmp(argv[i], "--measurements-only") == 0;
            serveOnly = serveOnly || std::strcmp(argv[i], "--serve-only") == 0;
            chartOnly = chartOnly || std::strcmp(argv[i], "--chart-only") == 0;
        }

        return Run(seconds, clicks, Arg(argc, argv, "--program", ProgramPath()), testModeOnly, selfTestOnly,
                   measurementsOnly, floorsOnly, serveOnly, chartOnly);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvik_bench: %s\n", e.what());
        return 1;
    }
}
