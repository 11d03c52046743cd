// The soak run of scripts/soak.sh and of the soak test stage: the real
// program against the virtual card in its chaos mode (hang-ups and returns on
// the same COM number, garbage, late, double and short answers, floods) on
// the X display and home folder it is given, for a set time. It acts as a
// user would, at random from a seed: clicks on lines, switches the mode,
// presses "POŁĄCZENIE" after a disconnect. It checks throughout that the
// program lives and answers, that every hang-up is shown and the card found
// again, that no write is lost (the card's bytes against the window), that
// nothing spins or leaks; and prints what it did and every failure with the
// seed that replays it.
//
// Usage: morvik_soak [--seconds N] [--seed S] [--chaos-period MS] [--sanitized]
//                    [--cpu-figures-only]
// --sanitized: the program runs under a sanitizer, many times slower; the
// busy CPU and memory figures are printed but not judged, idle CPU is judged
// against a loose bound, and the time limits are five times as long.
// --cpu-figures-only: the per-minute CPU figures are printed but not judged,
// as in the test stages, where the machine's load is not the program's; CPU
// while disconnected and idle is judged against a loose bound (a program that
// spins uses a whole core, whatever the load), and memory as usual.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/live_session.h"
#include "tests/support/process.h"

namespace {

using namespace e2e;
using testsupport::RunTool;
using Clock = std::chrono::steady_clock;

// Thresholds of the checks.
constexpr double kCpuLimit = 0.03;         // share of one core, per minute
constexpr double kIdleCpuLimit = 0.02;     // disconnected, over 2 s
// The same on a shared machine: the program's own CPU time does not grow
// with the machine's load as its wall time does, but a busy machine still
// costs it more switches and cache misses.
constexpr double kIdleCpuLooseLimit = 0.10;
constexpr double kIdleCpuSanitizedLimit = 0.25;
constexpr long kRssGrowthLimitKiB = 2048;  // after the first minute
// The status turns red at the tick after the hang-up (2 ticks at most) and
// the screen shows it at its next frame; this watcher looks every 25 ms. The
// rest leaves room for a busy machine.
constexpr std::int64_t kShowHangupLimitMs = 500;
constexpr std::int64_t kAnswerLimitMs = 1000;  // X input answered
constexpr auto kFindLimit = 10s;               // a connect to the card found
// A search's probe of the card: three commands, each with a 500 ms reply
// window; a fault of the card in them (or one armed before them) may make
// the search reject the card.
constexpr std::int64_t kProbeWindowMs = 600;
// A hang-up this soon after a click may cut off its write: the write goes out
// at one of the next two ticks.
constexpr std::int64_t kOvertakeMs = 150;
// A click's write must have reached the card by then.
constexpr std::int64_t kWriteLimitMs = 3000;

bool g_sanitized = false;
bool g_cpuJudged = true;
int Slower()
{
    return g_sanitized ? 5 : 1;
}

std::string Arg(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

long RssKiB(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int OpenFds(pid_t pid)
{
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d)
        return -1;
    int n = 0;
    while (const dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// Watches the status field on its own X connection, every 25 ms, and keeps
// each change with its time.
class StatusWatch {
public:
    explicit StatusWatch(const Layout& layout) : layout_(layout), thread_([this] { Run(); }) {}
    ~StatusWatch()
    {
        stop_ = true;
        thread_.join();
    }
    Status Now()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_.empty() ? Status::Unknown : changes_.back().second;
    }
    // The status at time t, and the first time after t at which s was shown
    // (-1 when not yet).
    Status At(std::int64_t t)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Status s = Status::Unknown;
        for (const auto& c : changes_)
            if (c.first <= t)
                s = c.second;
        return s;
    }
    std::int64_t FirstAfter(Status s, std::int64_t t)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& c : changes_)
            if (c.first >= t && c.second == s)
                return c.first;
        return -1;
    }

private:
    void Run()
    {
        XClient x;
        while (!stop_) {
            const Status s = ReadStatus(x.Grab(layout_.status), layout_);
            const std::int64_t now = MonotonicMs();
            if (s != Status::Unknown) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (changes_.empty() || changes_.back().second != s)
                    changes_.emplace_back(now, s);
            }
            std::this_thread::sleep_for(25ms);
        }
    }

    Layout layout_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<std::int64_t, Status>> changes_;
    std::thread thread_;
};

// How many pixels of r (those inside the picture) satisfy keep.
template <typename Keep>
int CountPixels(const Image& img, const Rect& r, Keep keep)
{
    int n = 0;
    for (int y = r.y; y < r.Bottom(); ++y)
        for (int x = r.x; x < r.Right(); ++x) {
            const int ix = x - img.originX, iy = y - img.originY;
            if (ix >= 0 && iy >= 0 && ix < img.width && iy < img.height)
                n += keep(img.At(ix, iy)) ? 1 : 0;
        }
    return n;
}

// The look of a line, tolerant of the shading a theme adds: an input line is
// filled with some green, an output line is not; an output's level is the
// colour of its text, red for high, light blue for low.
bool LooksInput(const Image& img, const Rect& r)
{
    const int green = CountPixels(img, r, [](const Rgb& c) { return c.g >= 240 && c.r <= 80 && c.b <= 200; });
    return green * 2 > r.w * r.h;
}

bool LooksHigh(const Image& img, const Rect& r)
{
    const int red = CountPixels(img, r, [](const Rgb& c) { return c.r >= 180 && c.g <= 100 && c.b <= 100; });
    const int blue = CountPixels(
        img, r, [](const Rgb& c) { return c.b >= 200 && c.r <= 140 && c.g >= 100 && c.g <= 200; });
    return red > blue;
}

struct LineId {
    std::string name;
    int port, bit;
};

std::vector<LineId> AllLines()
{
    std::vector<LineId> v;
    const char letters[] = "BCD";
    for (int p = 0; p < 3; ++p)
        for (int n = 0; n < (p == 1 ? 6 : 8); ++n)
            v.push_back({std::string("R") + letters[p] + std::to_string(n), p, n});
    return v;
}

// A click made while the card was shown attached, and the write it asks for.
struct Click {
    std::int64_t ms;
    char kind;    // 'S' direction or 'W' output write
    char letter;  // 'B', 'C' or 'D'
};

std::vector<std::string> CardOptions(uint32_t seed, int chaosPeriod)
{
    std::vector<std::string> o{"--chaos", "--seed", std::to_string(seed), "--chaos-period", std::to_string(chaosPeriod)};
    if (std::getenv("SOAK_STEADY"))
        o.push_back("--steady");
    return o;
}

class Soak {
public:
    // reconnect: the program runs with "Łącz ponownie samoczynnie" on, and
    // a card back after a hang-up is to be found without "POŁĄCZENIE".
    Soak(const std::string& dir, int seconds, uint32_t seed, int chaosPeriod, bool reconnect)
        : seconds_(seconds), seed_(seed), reconnect_(reconnect), rng_(seed),
          card_(dir, 1, CardOptions(seed, chaosPeriod)),
          program_(dir, {}, reconnect ? std::vector<std::string>{"--reconnect"} : std::vector<std::string>{})
    {
    }

    int Run()
    {
        FindJumpers();
        const pid_t pid = program_.Pid();
        StatusWatch watch(program_.Where());
        watch_ = &watch;
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds_);
        auto nextMinute = start + 60s;
        double cpuMark = testsupport::CpuSeconds(pid);
        long rssAfterFirstMinute = -1;
        std::size_t actions = 0;

        Connect();
        while (Clock::now() < end && failures_.size() < 50) {
            if (!program_.Process().Running()) {
                Fail("the program ended: exit code " + std::to_string(program_.Process().ExitCode()) + ", signal " +
                     std::to_string(program_.Process().TermSignal()));
                break;
            }
            if (Clock::now() >= nextMinute) {
                const double cpu = testsupport::CpuSeconds(pid);
                const double share = (cpu - cpuMark) / 60.0;
                cpuMinutes_.push_back(share);
                if (share > kCpuLimit && !g_sanitized && g_cpuJudged)
                    Fail("CPU " + Pct(share) + " of a core over minute " + std::to_string(cpuMinutes_.size()));
                cpuMark = cpu;
                nextMinute += 60s;
                if (rssAfterFirstMinute < 0)
                    rssAfterFirstMinute = RssKiB(pid);
            }

            JudgeHangups();
            if (watch.Now() == Status::Linked) {
                Act(++actions);
            } else {
                AfterDisconnect(pid);
            }
        }
        // Whatever the last minute left unchecked; the last clicks get their
        // time to reach the card.
        if (watch.Now() == Status::Linked)
            QuietCheck();
        if (!clicksMade_.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(
                std::max<std::int64_t>(0, clicksMade_.back().ms + kWriteLimitMs * Slower() - MonotonicMs())));
        JudgeHangups();
        VerifyClicks();
        watch_ = nullptr;
        // A run that never reached the card, or never compared it with the
        // window, has proven nothing.
        if (found_ == 0)
            Fail("no \"POŁĄCZENIE\" of the run found the card");
        if (!std::getenv("SOAK_IDLE")) {
            if (writesVerified_ == 0)
                Fail("no click's write was verified on the card");
            if (quietChecks_ == 0)
                Fail("no quiet comparison of the card with the window was made");
        }

        const long rssEnd = RssKiB(pid);
        if (rssAfterFirstMinute > 0 && rssEnd - rssAfterFirstMinute >= kRssGrowthLimitKiB && !g_sanitized)
            Fail("resident memory grew by " + std::to_string(rssEnd - rssAfterFirstMinute) + " KiB after the first minute");

        program_.RequestClose();
        if (!program_.Process().WaitExit(10s))
            Fail("the program did not end within 10 s of the close request");
        else if (program_.Process().ExitCode() != 0)
            Fail("the program ended with exit code " + std::to_string(program_.Process().ExitCode()) + ", signal " +
                 std::to_string(program_.Process().TermSignal()));

        Report(std::chrono::duration<double>(Clock::now() - start).count(), rssAfterFirstMinute, rssEnd);
        return failures_.empty() ? 0 : 1;
    }

private:
    void Fail(const std::string& what)
    {
        const double at = std::chrono::duration<double>(Clock::now() - begin_).count();
        char head[64];
        std::snprintf(head, sizeof head, "%7.1f s  ", at);
        failures_.push_back(head + what);
        std::fprintf(stderr, "morvik_soak: FAIL at %s(seed %u)\n", failures_.back().c_str(), seed_);
    }

    static std::string Pct(double share)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f %%", share * 100);
        return b;
    }

    int Rand(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

    // Hang-ups and returns of the card so far, from its trace.
    void ReadCardEvents()
    {
        const std::vector<TraceEvent> all = card_.Trace();
        for (std::size_t i = seenEvents_; i < all.size(); ++i) {
            const TraceEvent& e = all[i];
            if (e.kind == "hup")
                hangups_.push_back(e.ms);
            else if (e.kind == "fault" && e.bytes == "back")
                backs_.push_back(backAt_ = e.ms);
            if (e.kind == "fault" || e.kind == "hup")
                lastFault_ = e.ms;
            if (e.kind == "fault" || e.kind == "hup" || e.kind == "ans")
                lineEvents_.push_back(e);
        }
        seenEvents_ = all.size();
    }
    bool CardUp() { return hangups_.empty() || backAt_ > hangups_.back(); }

    // "POŁĄCZENIE", then wait for the search to end.
    void Connect()
    {
        ReadCardEvents();
        const bool up = CardUp();
        const std::size_t hupsBefore = hangups_.size();
        const std::int64_t pressed = program_.ConnectByButton();
        ++connects_;
        // The status turns blue when the card is found; a search that finds
        // nothing ends red within a step (the other numbers lead nowhere).
        bool found = false;
        WaitFor(
            [&] {
                ReadCardEvents();
                found = watch_->FirstAfter(Status::Linked, pressed) >= 0;
                return found || hangups_.size() != hupsBefore;
            },
            kFindLimit * Slower());
        if (found) {
            ++found_;
            return;
        }
        // Only a fault that met this search excuses it: the card away when
        // the button was pressed, a hang-up while the ports were scanned, or a
        // fault in the reply windows of the card's probes (an answer the
        // search must reject). A search that never probed the card has no
        // excuse. The next connect tries again.
        if (up && !HangupDuringSearch(pressed) && !FaultInProbes(pressed))
            Fail("\"POŁĄCZENIE\" did not find the card within 10 s although it was there");
        else
            ++excused_;
    }

    bool HangupDuringSearch(std::int64_t pressed) const
    {
        // The first step: a 200 ms pause, the scan and the three probes.
        return std::any_of(hangups_.begin(), hangups_.end(),
                           [&](std::int64_t h) { return h >= pressed - 100 && h <= pressed + 2500 * Slower(); });
    }

    bool FaultInProbes(std::int64_t pressed)
    {
        std::vector<std::int64_t> probes;
        for (const TraceEvent& c : card_.Commands())
            if (c.ms >= pressed && c.bytes.size() == 4 && c.bytes.compare(0, 3, "\x1bRH") == 0)
                probes.push_back(c.ms);
        if (probes.empty())
            return false;
        const std::int64_t from = probes.front(), to = probes.back() + kProbeWindowMs * Slower();
        // A fault of one answer (garbage, late, twice, drop) waits for the
        // card's next answer, which may be the first probe's.
        bool armed = false;
        for (const TraceEvent& e : lineEvents_) {
            if (e.ms > to)
                break;
            const bool fault = e.kind == "hup" || (e.kind == "fault" && e.bytes != "back");
            if (e.ms >= from && fault)
                return true;
            if (e.ms >= from)
                continue;
            if (e.kind == "ans")
                armed = false;
            else if (e.kind == "fault" && e.bytes != "back" && e.bytes != "hangup" && e.bytes != "flood")
                armed = true;
        }
        return armed;
    }

    // Shown in time: the hang-ups that met a link shown attached. Judged on
    // every pass of the main loop, so a hang-up the program never shows fails
    // the run instead of leaving it "connected" for ever.
    void JudgeHangups()
    {
        ReadCardEvents();
        const std::int64_t now = MonotonicMs();
        for (; hangupsShown_ < hangups_.size(); ++hangupsShown_) {
            const std::int64_t t = hangups_[hangupsShown_];
            if (watch_->At(t) != Status::Linked)
                continue;
            const std::int64_t shown = watch_->FirstAfter(Status::NoLink, t);
            if (shown < 0 && now - t < 3000 * Slower())
                return;  // not yet: look again
            const std::int64_t took = shown < 0 ? now - t : shown - t;
            showTimes_.push_back(took);
            if (shown < 0)
                Fail("a hang-up was not shown as \"brak połączenia\" within " + std::to_string(took) + " ms");
            else if (took > kShowHangupLimitMs * Slower())
                Fail("a hang-up was shown as \"brak połączenia\" only after " + std::to_string(took) + " ms");
        }
    }

    void AfterDisconnect(pid_t pid)
    {
        JudgeHangups();
        if (hangupsShown_ < hangups_.size())
            return;  // a hang-up not yet judged

        if (!CardUp()) {
            std::this_thread::sleep_for(100ms);
            return;
        }
        // Found again by itself: half a second of settling and the probes.
        // A fault of the card during those probes leaves it to a connect.
        if (reconnect_ &&
            WaitFor([&] { return watch_->FirstAfter(Status::Linked, backAt_) >= 0; }, 5s * Slower(), 100ms)) {
            ++reconnects_;
            Answers();
            return;
        }
        // Idle and disconnected: nothing may spin, and no descriptor of the
        // link may be left open. A search still under way (a connect whose
        // wait a hang-up cut short) first ends: no command for a moment.
        WaitFor(
            [&] {
                const std::vector<TraceEvent> cmds = card_.Commands();
                return cmds.empty() || MonotonicMs() - cmds.back().ms > 1500;
            },
            10s, 100ms);
        if (watch_->Now() == Status::Linked)
            return;
        const double c0 = testsupport::CpuSeconds(pid);
        std::this_thread::sleep_for(2s);
        const double idle = (testsupport::CpuSeconds(pid) - c0) / 2.0;
        idleCpu_ = std::max(idleCpu_, idle);
        ++idleChecks_;
        const double limit = g_sanitized ? kIdleCpuSanitizedLimit : g_cpuJudged ? kIdleCpuLimit : kIdleCpuLooseLimit;
        if (idle > limit)
            Fail("CPU " + Pct(idle) + " of a core while disconnected (limit " + Pct(limit) + ")");
        const int fds = OpenFds(pid);
        if (fdBaseline_ < 0)
            fdBaseline_ = fds;
        else if (fds > fdBaseline_)
            Fail(std::to_string(fds) + " descriptors open after a disconnect, " + std::to_string(fdBaseline_) +
                 " after the first");
        Answers();
        Connect();
    }

    // The program answers X input: F10 opens its menu bar's first menu (a
    // pop-up window the X server shows), Escape closes it again. On Windows
    // F10 only selects the menu bar: Down opens the menu, and a second
    // Escape leaves the bar.
    void Answers()
    {
        program_.RestPointer();
        input_.Focus(program_.Window());
        const auto t0 = Clock::now();
        if (UnderWine())
            input_.Keys({"F10", "Down"});
        else
            input_.Keys({"F10"});
        WaitFor([&] { return !x_.PopupAreas().empty(); }, 5s, 10ms);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        if (UnderWine())
            input_.Keys({"Escape", "Escape"});
        else
            input_.Keys({"Escape"});
        WaitFor([&] { return x_.PopupAreas().empty(); }, 5s, 10ms);
        answerMax_ = std::max(answerMax_, took);
        ++answerChecks_;
        if (took.count() > kAnswerLimitMs * Slower())
            Fail("X input answered only after " + std::to_string(took.count()) + " ms");
    }

    void Act(std::size_t n)
    {
        // For measuring the program alone: SOAK_IDLE=1 does nothing,
        // SOAK_IDLE=test sits in "Test Portów".
        if (const char* idle = std::getenv("SOAK_IDLE")) {
            if (std::strcmp(idle, "test") == 0 && mode_ == 0) {
                mode_ = 1;
                program_.SelectMode(1);
            }
            std::this_thread::sleep_for(500ms);
            return;
        }
        const int roll = Rand(100);
        if (n % 8 == 0) {
            QuietCheck();
        } else if (n % 40 == 0) {
            Answers();
        } else if (roll < 6) {
            ToggleJumper();
        } else if (roll < 12) {
            mode_ = 1 - mode_;
            program_.SelectMode(mode_);
            ++modeSwitches_;
            clicksMade_.push_back({MonotonicMs(), 'M', static_cast<char>('0' + mode_)});
        } else {
            ClickLine();
        }
        // A user's pace: a click every two seconds or so.
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + Rand(3000)));
    }

    // The jumper check boxes: the two small white squares left of the board
    // and below it, JP1 above JP2.
    void FindJumpers()
    {
        const Layout& l = program_.Where();
        const Image img = program_.Picture();
        std::vector<Rect> boxes;
        for (const Rect& r : SolidAreas(img, colour::kWhite, 8, 8))
            if (r.w <= 24 && r.h <= 24 && r.Right() <= l.board.x && r.y >= l.board.Bottom())
                boxes.push_back(r);
        std::sort(boxes.begin(), boxes.end(), [](const Rect& a, const Rect& b) { return a.y < b.y; });
        if (boxes.size() == 2) {
            jumpers_[0] = boxes[0];
            jumpers_[1] = boxes[1];
        }
    }

    void ToggleJumper()
    {
        const int j = Rand(2);
        if (jumpers_[j].Empty())
            return;
        if (!x_.ClickNow(jumpers_[j].CentreX(), jumpers_[j].CentreY()))
            input_.Click(jumpers_[j].CentreX(), jumpers_[j].CentreY());
        program_.RestPointer();
        jp_[j] = !jp_[j];
        jumperAt_ = MonotonicMs();
        ++jumperToggles_;
    }

    // The analogue mode the jumper boxes choose: 5, 2 or D.
    char AdcMode() const { return !jp_[0] ? '5' : jp_[1] ? '2' : 'D'; }

    void ClickLine()
    {
        static const std::vector<LineId> lines = AllLines();
        const LineId& l = lines[static_cast<std::size_t>(Rand(static_cast<int>(lines.size())))];
        const Rect& r = program_.Where().lines.at(l.name);
        const bool input = LooksInput(program_.Picture(), r);
        std::int64_t ms = program_.ClickLineTimed(l.name);
        if (ms < 0)
            ms = program_.ClickLine(l.name);
        ++clicks_;
        const char letter = "BCD"[l.port];
        if (mode_ == 0)
            clicksMade_.push_back({ms, input ? 'S' : 'W', letter});
        else if (!input)
            clicksMade_.push_back({ms, 'W', letter});
    }

    // With the link up and no click nor fault for a moment, the card holds
    // what the window shows. A fault within that moment puts the comparison
    // off until the next quiet one (for a while), rather than skip it: with
    // a fault every few seconds a single look would seldom find one.
    void QuietCheck()
    {
        const std::int64_t giveUp = MonotonicMs() + 8000 * Slower();
        std::this_thread::sleep_for(1500ms);
        for (;;) {
            ReadCardEvents();
            const std::int64_t now = MonotonicMs();
            if (watch_->Now() != Status::Linked || watch_->FirstAfter(Status::NoLink, now - 1500) >= 0)
                return;
            if (now - lastFault_ >= 1500)
                break;
            if (now >= giveUp)
                return;
            std::this_thread::sleep_for(250ms);
        }
        const Image img = program_.Picture();
        std::string state;
        for (const TraceEvent& e : card_.Trace())
            if (e.kind == "state")
                state = e.bytes;
        if (state.size() != 6 || MonotonicMs() - lastFault_ < 1500 || watch_->Now() != Status::Linked)
            return;
        std::string wrong;
        for (const LineId& l : AllLines()) {
            const Rect& r = program_.Where().lines.at(l.name);
            const bool input = LooksInput(img, r);
            const auto dir = static_cast<uint8_t>(state[static_cast<std::size_t>(l.port)]);
            const auto out = static_cast<uint8_t>(state[static_cast<std::size_t>(3 + l.port)]);
            const bool cardInput = (dir >> l.bit) & 1;
            const bool cardHigh = (out >> l.bit) & 1;
            if (input != cardInput) {
                wrong += l.name + (input ? " IN, card output; " : " OUT, card input; ");
            } else if (input && !cardHigh) {
                wrong += l.name + " input with the card's output bit low; ";
            } else if (!input && mode_ == 1) {
                const bool high = LooksHigh(img, r);
                if (high != cardHigh)
                    wrong += l.name + (high ? " OUT H, card low; " : " OUT L, card high; ");
            }
        }
        // The analogue reads follow the jumper boxes.
        const std::vector<TraceEvent> cmds = card_.Commands();
        for (auto it = cmds.rbegin(); it != cmds.rend(); ++it) {
            const std::string& b = it->bytes;
            if (b.size() == 5 && b[1] == '1' && b[2] == 'A') {
                if (it->ms > jumperAt_ + 200 && b[3] != AdcMode())
                    wrong += std::string("analogue read in mode ") + b[3] + ", the jumper boxes say " + AdcMode() + "; ";
                break;
            }
        }
        ++quietChecks_;
        if (!wrong.empty()) {
            Fail("the card does not hold what the window shows: " + wrong);
            if (const char* keep = std::getenv("SOAK_KEEP"))
                img.SavePpm(std::string(keep) + "/mismatch" + std::to_string(quietChecks_) + ".ppm");
        }
    }

    // Every click made while the card was shown attached reached the card,
    // in order: its write, after it, at or after the previous click's write,
    // before the next hang-up. Only a click that a hang-up overtook within a
    // tick or two, before its write could go out, is not judged.
    void VerifyClicks()
    {
        ReadCardEvents();
        const std::vector<TraceEvent> cmds = card_.Commands();
        std::size_t from = 0;
        for (const Click& c : clicksMade_) {
            if (c.kind == 'M' || watch_->At(c.ms) != Status::Linked)
                continue;
            const auto hup = std::find_if(hangups_.begin(), hangups_.end(), [&](std::int64_t h) { return h >= c.ms - 100; });
            const std::int64_t limit = hup == hangups_.end() ? INT64_MAX : *hup;
            // The card already hung up, the window not yet red: the write
            // has nowhere to go.
            const auto before = std::find_if(hangups_.rbegin(), hangups_.rend(), [&](std::int64_t h) { return h < c.ms - 100; });
            const bool cardAway = before != hangups_.rend() &&
                                  std::none_of(backs_.begin(), backs_.end(), [&](std::int64_t b) { return b > *before && b < c.ms; });
            const bool overtaken = cardAway || limit <= c.ms + kOvertakeMs * Slower();
            std::size_t i = from;
            while (i < cmds.size() && cmds[i].ms < c.ms)
                ++i;
            // Writes already in the slot when the click came may follow.
            std::size_t k = std::max(from, i > 2 ? i - 2 : 0);
            for (; k < cmds.size() && cmds[k].ms <= limit; ++k) {
                const std::string& b = cmds[k].bytes;
                if (b.size() == 5 && b[1] == c.kind && b[2] == c.letter && cmds[k].ms >= c.ms - 60)
                    break;
            }
            if (k < cmds.size() && cmds[k].ms <= limit) {
                ++writesVerified_;
                from = k;
            } else if (overtaken) {
                ++overtaken_;
            } else {
                Fail("a click's write (" + std::string(1, c.kind) + c.letter + ") at " + std::to_string(c.ms) +
                     " ms never reached the card" +
                     (limit == INT64_MAX ? std::string() : " before the hang-up " + std::to_string(limit - c.ms) + " ms later"));
            }
        }
    }

    void Report(double took, long rssFirst, long rssEnd)
    {
        std::map<std::string, int> faults;
        for (const TraceEvent& e : card_.Trace())
            if (e.kind == "fault" && e.bytes != "back")
                ++faults[e.bytes];
        std::printf("morvik soak: %.0f s, seed %u\n", took, seed_);
        std::printf("  faults injected      ");
        for (const auto& f : faults)
            std::printf(" %s %d", f.first.c_str(), f.second);
        std::printf("\n");
        std::printf("  user actions          %d line clicks, %d mode switches, %d jumper box clicks%s, %d connects "
                    "(%d found the card, %d met a fault of the card)\n",
                    clicks_, modeSwitches_, jumperToggles_, jumpers_[0].Empty() ? " (boxes not found)" : "",
                    connects_, found_, excused_);
        if (reconnect_)
            std::printf("  reconnects            %d cards found again without \"POŁĄCZENIE\"\n", reconnects_);
        std::printf("  writes verified       %d clicks reached the card in order (%d overtaken by a hang-up), "
                    "%d quiet comparisons of the card with the window\n",
                    writesVerified_, overtaken_, quietChecks_);
        std::int64_t showMax = 0;
        for (auto t : showTimes_)
            showMax = std::max(showMax, t);
        std::printf("  hang-ups              %zu, shown within at most %lld ms (%zu met a link shown attached)\n",
                    hangups_.size(), static_cast<long long>(showMax), showTimes_.size());
        std::printf("  X input answered      within at most %lld ms over %d checks\n",
                    static_cast<long long>(answerMax_.count()), answerChecks_);
        std::printf("  CPU per minute       ");
        for (double c : cpuMinutes_)
            std::printf(" %s", Pct(c).c_str());
        std::printf("%s; idle after a disconnect at most %s (%d checks)\n", g_cpuJudged && !g_sanitized ? "" : " (not judged)",
                    Pct(idleCpu_).c_str(), idleChecks_);
        std::printf("  resident memory       %ld KiB after the first minute, %ld KiB at the end\n", rssFirst, rssEnd);
        std::printf("  descriptors           %d after each disconnect\n", fdBaseline_);
        if (const char* keep = std::getenv("SOAK_KEEP")) {
            std::ofstream clicks(std::string(keep) + "/clicks.txt");
            for (const Click& c : clicksMade_)
                clicks << c.ms << " " << c.kind << c.letter << "\n";
            RunTool({"/bin/cp", card_.TracePath(), program_.LogPath(), keep});
        }
        if (failures_.empty()) {
            std::printf("  PASSED\n");
        } else {
            std::printf("  FAILED %zu check(s); replay with --seed %u:\n", failures_.size(), seed_);
            for (const auto& f : failures_)
                std::printf("    %s\n", f.c_str());
        }
        std::fflush(stdout);
    }

    const int seconds_;
    const uint32_t seed_;
    const bool reconnect_;
    std::mt19937 rng_;
    Clock::time_point begin_ = Clock::now();
    VirtualCard card_;
    LiveProgram program_;
    XClient x_;
    XInput input_;
    StatusWatch* watch_ = nullptr;
    int mode_ = 0;
    Rect jumpers_[2];
    bool jp_[2] = {false, false};
    std::int64_t jumperAt_ = 0;
    int jumperToggles_ = 0;

    std::size_t seenEvents_ = 0;
    std::vector<std::int64_t> hangups_;
    std::vector<TraceEvent> lineEvents_;  // faults, hang-ups and answers
    std::size_t hangupsShown_ = 0;
    std::int64_t backAt_ = -1;
    std::vector<std::int64_t> backs_;
    std::int64_t lastFault_ = 0;

    std::vector<Click> clicksMade_;
    std::vector<std::int64_t> showTimes_;
    std::vector<double> cpuMinutes_;
    std::vector<std::string> failures_;
    double idleCpu_ = 0;
    int idleChecks_ = 0;
    int fdBaseline_ = -1;
    std::chrono::milliseconds answerMax_{0};
    int answerChecks_ = 0, clicks_ = 0, modeSwitches_ = 0, connects_ = 0, found_ = 0;
    int quietChecks_ = 0, writesVerified_ = 0, overtaken_ = 0, excused_ = 0, reconnects_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    try {
        const char* home = std::getenv("HOME");
        struct stat st;
        if (!home || !std::getenv("DISPLAY") ||
            lstat((std::string(home) + "/.morvik/ports/com2").c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "morvik_soak: needs DISPLAY and a masked HOME (run scripts/soak.sh)\n");
            return 2;
        }
        const int seconds = std::max(10, std::atoi(Arg(argc, argv, "--seconds", "600").c_str()));
        const std::string seedText = Arg(argc, argv, "--seed", "");
        const uint32_t seed = seedText.empty() ? static_cast<uint32_t>(std::random_device{}() & 0x7FFFFFFF)
                                               : static_cast<uint32_t>(std::strtoul(seedText.c_str(), nullptr, 10));
        const int period = std::max(100, std::atoi(Arg(argc, argv, "--chaos-period", "4000").c_str()));
        bool reconnect = false;
        for (int i = 1; i < argc; ++i) {
            reconnect = reconnect || std::strcmp(argv[i], "--reconnect") == 0;
            g_sanitized = g_sanitized || std::strcmp(argv[i], "--sanitized") == 0;
            g_cpuJudged = g_cpuJudged && std::strcmp(argv[i], "--cpu-figures-only") != 0;
        }
        const std::string dir = std::string(home) + "/soak";
        mkdir(dir.c_str(), 0700);
        std::printf("morvik soak: %d s, seed %u, a chaos fault every %d ms on average\n", seconds, seed, period);
        std::fflush(stdout);
        Soak soak(dir, seconds, seed, period, reconnect);
        return soak.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvik_soak: %s\n", e.what());
        return 1;
    }
}
