// Figures of the control endpoint for scripts/bench.sh: a write asked through
// the endpoint against a click (to bytes on the wire, from the card's trace),
// `morvikctl set` as a whole process, the round trip of a GET answered from
// the last reading, and the program's CPU and wake-ups with no client and
// with ten idle subscribers. Prints figures; judges nothing.
//
// Usage: morvik_control_bench [--seconds N] [--rounds N]
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/live_session.h"
#include "tests/support/masked_home.h"

using namespace e2e;

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Max(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

int Connect(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The next whole line from fd (blocking), with what came after it kept.
std::string Line(int fd, std::string& buf)
{
    for (;;) {
        const std::size_t nl = buf.find('\n');
        if (nl != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            return line;
        }
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return "";
        buf.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string Ask(int fd, std::string& buf, const std::string& request)
{
    const std::string text = request + "\n";
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) < 0)
        return "";
    return Line(fd, buf);
}

// CPU time (clock ticks) and context switches of all the process's threads.
struct Sample {
    double cpuSeconds = 0;
    long long switches = 0;
};

Sample Take(pid_t pid)
{
    Sample s;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (d == nullptr)
        return s;
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + e->d_name + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = all.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(all.substr(close + 2));
        std::string f;
        std::vector<std::string> v;
        while (fields >> f)
            v.push_back(f);
        if (v.size() > 12)
            s.cpuSeconds += (std::stod(v[11]) + std::stod(v[12])) / hz;  // utime, stime
        std::ifstream status(tasks + "/" + e->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                s.switches += std::stoll(line.substr(line.find(':') + 1));
    }
    closedir(d);
    return s;
}

struct Usage {
    double cpuPercent = 0;
    double wakeups = 0;
};

Usage Measure(pid_t pid, int seconds)
{
    const Sample a = Take(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Sample b = Take(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {100.0 * (b.cpuSeconds - a.cpuSeconds) / wall, static_cast<double>(b.switches - a.switches) / wall};
}

// The time (trace clock) of the first command equal to want at or after from.
std::int64_t WireTime(VirtualCard& card, const std::string& want, std::int64_t from)
{
    std::int64_t seen = -1;
    WaitFor(
        [&] {
            for (const auto& e : card.Commands())
                if (e.ms >= from && e.bytes == want)
                    return (seen = e.ms) >= 0;
            return false;
        },
        5s, 2ms);
    return seen;
}

std::string Arg(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = std::atoi(Arg(argc, argv, "--seconds", "20").c_str());
    const int rounds = std::atoi(Arg(argc, argv, "--rounds", "20").c_str());
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "morvik_control_bench: needs DISPLAY and a masked HOME (run scripts/bench.sh)\n");
        return 2;
    }
    testsupport::MaskedHome home;
    const std::string dir = home.Path() + "/run";
    const std::string runtime = home.Path() + "/xdg";
    mkdir(dir.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    try {
        VirtualCard card(dir, 1, {"--steady"});
        LiveProgram program(dir, {}, {"--connect"});
        const std::string folder = runtime + "/morvik";
        std::string socketPath;
        WaitFor(
            [&] {
                if (DIR* d = opendir(folder.c_str())) {
                    while (dirent* e = readdir(d))
                        if (std::strstr(e->d_name, ".sock"))
                            socketPath = folder + "/" + e->d_name;
                    closedir(d);
                }
                return !socketPath.empty();
            },
            20s);
        std::string buf;
        const int fd = Connect(socketPath);
        Line(fd, buf);
        if (!WaitFor([&] { return Ask(fd, buf, "GET RB0 RC0 RD0").rfind("OK", 0) == 0; }, 30s, 200ms))
            throw std::runtime_error("the program did not connect to the card");

        // RB3 made an output and back: one write each, as the click below.
        // A write goes out only at every other tick: the pauses between the
        // rounds spread them over that 100 ms, not to measure one phase.
        const auto pause = [](int i, int ms) { return std::chrono::milliseconds(ms + i * 37 % 100); };
        std::vector<double> setToWire, processMs, processToWire, clickToWire, lastWriteToEnd;
        for (int i = 0; i < rounds; ++i) {
            const std::string want = i % 2 == 0 ? Esc("SBF7") : Esc("WBFF");
            const std::int64_t t0 = MonotonicMs();
            const std::string ok = Ask(fd, buf, i % 2 == 0 ? "SET RB3=1" : "SET RB3=in");
            const std::int64_t wire = WireTime(card, want, t0);
            if (wire >= 0 && ok == "OK")
                setToWire.push_back(static_cast<double>(wire - t0));
            std::this_thread::sleep_for(pause(i, 300));
        }
        for (int i = 0; i < rounds; ++i) {
            const std::string want = i % 2 == 0 ? Esc("SBF7") : Esc("WBFF");
            const std::int64_t t0 = MonotonicMs();
            const int code = testsupport::RunTool({MORVIK_CTL, "set", i % 2 == 0 ? "RB3=1" : "RB3=in"}, 10s);
            const std::int64_t t1 = MonotonicMs();
            const std::int64_t wire = WireTime(card, want, t0);
            if (code == 0) {
                processMs.push_back(static_cast<double>(t1 - t0));
                if (wire >= 0)
                    processToWire.push_back(static_cast<double>(wire - t0));
                // Letting go is two writes (driven high, then an input).
                const std::int64_t last = WireTime(card, i % 2 == 0 ? want : Esc("SBFF"), t0);
                if (last >= 0)
                    lastWriteToEnd.push_back(static_cast<double>(t1 - last));
            }
            std::this_thread::sleep_for(pause(i, 300));
        }
        for (int i = 0; i < rounds; ++i) {
            const std::string want = i % 2 == 0 ? Esc("SBF7") : Esc("WBFF");
            std::int64_t clicked = program.ClickLineTimed("RB3");
            if (clicked < 0)
                clicked = program.ClickLine("RB3");
            const std::int64_t wire = WireTime(card, want, clicked - 1000);
            if (wire >= 0)
                clickToWire.push_back(static_cast<double>(wire - clicked));
            std::this_thread::sleep_for(pause(i, 700));
        }

        std::vector<double> getUs;
        for (int i = 0; i < 500; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const std::string answer = Ask(fd, buf, "GET RB0 RC3 AC2");
            const auto t1 = std::chrono::steady_clock::now();
            if (answer.rfind("OK", 0) == 0)
                getUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        close(fd);

        const Usage none = Measure(program.Pid(), seconds);
        std::vector<int> subscribers;
        for (int i = 0; i < 10; ++i) {
            std::string b;
            const int s = Connect(socketPath);
            Line(s, b);
            Ask(s, b, "MON RC5");  // the steady card never changes it
            subscribers.push_back(s);
        }
        const Usage ten = Measure(program.Pid(), seconds);
        for (int s : subscribers)
            close(s);

        std::printf("\ncontrol endpoint, %d rounds, %d s a measure:\n", rounds, seconds);
        std::printf("  %-44s %9s %9s   %s\n", "", "median", "max", "goal");
        std::printf("  %-44s %9.0f %9.0f   <= a click\n", "SET request to bytes on the wire (ms)", Median(setToWire),
                    Max(setToWire));
        std::printf("  %-44s %9.0f %9.0f\n", "click to bytes on the wire (ms)", Median(clickToWire), Max(clickToWire));
        std::printf("  %-44s %9.0f %9.0f\n", "morvikctl set started to the wire (ms)", Median(processToWire),
                    Max(processToWire));
        std::printf("  %-44s %9.0f %9.0f\n", "morvikctl set, last write to its end (ms)", Median(lastWriteToEnd),
                    Max(lastWriteToEnd));
        std::printf("  %-44s %9.0f %9.0f   < 100 + a click\n", "morvikctl set, whole process (ms)", Median(processMs),
                    Max(processMs));
        std::printf("  %-44s %9.3f %9.3f   < 5\n", "GET round trip, last reading (ms)", Median(getUs) / 1000,
                    Max(getUs) / 1000);
        std::printf("  %-44s %9s %9s\n", "", "no client", "10 idle");
        std::printf("  %-44s %9.2f %9.2f   within 5 %%\n", "CPU connected (% of a core)", none.cpuPercent,
                    ten.cpuPercent);
        std::printf("  %-44s %9.1f %9.1f   within 5 %%\n", "wake-ups connected (per s)", none.wakeups, ten.wakeups);
        program.RequestClose();
        program.Process().WaitExit(10s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvik_control_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
