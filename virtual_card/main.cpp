// morvik-virtual-card: the port card on a pseudo-terminal, published as a COM
// number in ~/.morvik/ports, for trying the program without the hardware and
// for the tests (trace of the line, faulty behaviours on request).
#include <fcntl.h>
#include <poll.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "virtual_card/card.h"

namespace {

const char kUsage[] =
    "Usage: morvik-virtual-card [options] [N]\n"
    "\n"
    "Plays the port card on a pseudo-terminal and publishes it as COM<N>\n"
    "(1..254, default 1) by making $HOME/.morvik/ports/com<N> a link to it.\n"
    "An entry that was there before is put back when the card ends (also on\n"
    "SIGINT, SIGTERM and SIGHUP). Once the link exists the card prints\n"
    "  ready <slave path>\n"
    "on standard output. SIGUSR1 switches the --fault on and off; SIGUSR2\n"
    "pulls the card (the line hangs up and the entry leads nowhere, as an\n"
    "unplugged adapter) and the next SIGUSR2 plugs it back on the same\n"
    "number, at its power-up state.\n"
    "\n"
    "Options:\n"
    "  --trace FILE      append a line for everything on the line to FILE\n"
    "                    (\"-\" for standard error), see Trace below\n"
    "  --fault KIND      misbehave: silent   take commands, answer nothing\n"
    "                               echo     send every byte straight back\n"
    "                                        instead of answering\n"
    "                               garbage  answer every command with 3 to 8\n"
    "                                        random bytes\n"
    "                               split    send the first byte of an answer\n"
    "                                        at once, the rest after the delay\n"
    "                               slow     send answers after the delay\n"
    "                               flood    send random bytes without pause at\n"
    "                                        the line's rate, answer nothing\n"
    "  --delay MS        delay of split and slow answers (100 and 700 ms)\n"
    "  --hangup-after K  after the K-th command (and its answer) close the\n"
    "                    line: the client sees a hang-up; the card then ends\n"
    "  --steady          inputs and analogue signals keep their start values\n"
    "                    (inputs B 5A, C 15, D C3; outputs read back what they\n"
    "                    drive; at power-up every line is an input)\n"
    "  --seed S          seed of the simulated inputs and random bytes\n"
    "  -h, --help        this text\n"
    "\n"
    "Answers: ESC RH B|C|D gives two upper-case hex digits of the port's\n"
    "levels; ESC S|W letter hi lo set direction / outputs and give nothing;\n"
    "ESC 1A mode channel (mode 5, 2 or D, channel 0-7) gives the value as\n"
    "\"3.27\" (0-5 V), \"1.64\" (0-2.5 V) or \"670\" (0-1023), no line end.\n"
    "Anything else is ignored up to the next ESC.\n"
    "\n"
    "Trace: one line per event, four fields separated by single spaces:\n"
    "  <ms> <kind> <hex> <text>\n"
    "ms is CLOCK_MONOTONIC in milliseconds; kind is cmd (a whole command\n"
    "received), ans (bytes sent), drop (bytes received and ignored), hup\n"
    "(the card hung up), fault (a fault switched on or off, or a chaos fault\n"
    "injected: the text names it; \"back\" when a hung-up card is there\n"
    "again) or state (after a write: the six bytes\n"
    "direction B C D, output B C D that the card then holds); hex is the\n"
    "bytes as upper-case hex digits, no spaces\n"
    "(\"-\" when none); text is the same bytes with everything outside\n"
    "0x21..0x7E shown as '.' (\"-\" when none). Flood bytes are not traced.\n";

enum class Fault { None, Silent, Echo, Garbage, Split, Slow, Flood };

// One-shot faults of the chaos mode.
enum class Chaos { None, Hangup, Garbage, Late, Twice, Flood, Drop };
const char* const kChaosNames[] = {"none", "hangup", "garbage", "late", "twice", "flood", "drop"};

struct Options {
    unsigned com = 1;
    std::string trace;
    Fault fault = Fault::None;
    long delayMs = -1;
    long hangupAfter = -1;
    bool steady = false;
    uint32_t seed = 1;
    bool faultPaused = false;
    bool chaos = false;
    long chaosPeriodMs = 4000;
};

// Line rate of the flood: 57600 bit/s is 5760 bytes/s.
constexpr std::size_t kFloodChunk = 64;
constexpr uint64_t kFloodPeriodMs = 11;
constexpr std::size_t kMaxQueued = 4096;
// How often the card looks for an exclusive mode left behind by a client.
constexpr uint64_t kLockCheckMs = 250;
constexpr int kChaosHangup = 3;
// Run's result when SIGUSR2 pulled the card.
constexpr int kPulled = 4;
// Where the published entry points while a hung-up card is down.
const char kNowhere[] = "/nonexistent/morvik-virtual-card-down";

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_faultToggles = 0;
volatile sig_atomic_t g_pulls = 0;
int g_signalPipe[2] = {-1, -1};

void OnToggle(int)
{
    ++g_faultToggles;
    const int saved = errno;
    const char b = 2;
    if (write(g_signalPipe[1], &b, 1) < 0) {
    }
    errno = saved;
}

void OnPull(int)
{
    ++g_pulls;
    const int saved = errno;
    const char b = 3;
    if (write(g_signalPipe[1], &b, 1) < 0) {
    }
    errno = saved;
}

void OnSignal(int)
{
    g_stop = 1;
    const int saved = errno;
    const char b = 1;
    if (write(g_signalPipe[1], &b, 1) < 0) {
    }
    errno = saved;
}

uint64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool ParseNumber(const char* text, long lo, long hi, long& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

bool ParseFault(const std::string& s, Fault& f)
{
    static const struct {
        const char* name;
        Fault fault;
    } kinds[] = {{"silent", Fault::Silent}, {"echo", Fault::Echo},   {"garbage", Fault::Garbage},
                 {"split", Fault::Split},   {"slow", Fault::Slow},   {"flood", Fault::Flood}};
    for (const auto& k : kinds) {
        if (s == k.name) {
            f = k.fault;
            return true;
        }
    }
    return false;
}

// 0 on success, 1 on a bad command line, 2 when help was asked for.
int ParseOptions(int argc, char** argv, Options& o)
{
    bool haveCom = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        long v = 0;
        if (a == "-h" || a == "--help")
            return 2;
        if (a == "--steady") {
            o.steady = true;
        } else if (a == "--fault-paused") {
            o.faultPaused = true;
        } else if (a == "--chaos") {
            o.chaos = true;
        } else if (a == "--chaos-period" && hasValue) {
            if (!ParseNumber(argv[++i], 10, 3600000, o.chaosPeriodMs))
                return 1;
        } else if (a == "--trace" && hasValue) {
            o.trace = argv[++i];
        } else if (a == "--fault" && hasValue) {
            if (!ParseFault(argv[++i], o.fault))
                return 1;
        } else if (a == "--delay" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 600000, o.delayMs))
                return 1;
        } else if (a == "--hangup-after" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1000000000, o.hangupAfter))
                return 1;
        } else if (a == "--seed" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 0x7FFFFFFF, v))
                return 1;
            o.seed = static_cast<uint32_t>(v);
        } else if (!haveCom && !a.empty() && a[0] != '-' && ParseNumber(a.c_str(), 1, 254, v)) {
            o.com = static_cast<unsigned>(v);
            haveCom = true;
        } else {
            return 1;
        }
    }
    if (o.delayMs < 0)
        o.delayMs = o.fault == Fault::Split ? 100 : 700;
    return 0;
}

class Trace {
public:
    bool Open(const std::string& where)
    {
        if (where.empty())
            return true;
        if (where == "-") {
            fd_ = STDERR_FILENO;
            return true;
        }
        fd_ = open(where.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        owned_ = fd_ >= 0;
        return fd_ >= 0;
    }
    ~Trace()
    {
        if (owned_)
            close(fd_);
    }
    void Line(const char* kind, const std::string& bytes)
    {
        if (fd_ < 0)
            return;
        static const char digits[] = "0123456789ABCDEF";
        std::string hex, text;
        for (const char ch : bytes) {
            const auto c = static_cast<uint8_t>(ch);
            hex += digits[c >> 4];
            hex += digits[c & 15];
            text += (c >= 0x21 && c <= 0x7E) ? static_cast<char>(c) : '.';
        }
        if (bytes.empty())
            hex = text = "-";
        const std::string line =
            std::to_string(NowMs()) + " " + kind + " " + hex + " " + text + "\n";
        // One write per line, so that lines never interleave.
        if (write(fd_, line.data(), line.size()) < 0) {
        }
    }

private:
    int fd_ = -1;
    bool owned_ = false;
};

// The COM entry in the home folder: made on start, put back as it was on exit.
class Publication {
public:
    bool Publish(unsigned com, const std::string& target)
    {
        const std::string home = HomeDir();
        if (home.empty()) {
            std::fprintf(stderr, "morvik-virtual-card: no home folder\n");
            return false;
        }
        const std::string base = home + "/.morvik";
        const std::string dir = base + "/ports";
        if ((mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) ||
            (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)) {
            std::fprintf(stderr, "morvik-virtual-card: cannot make %s: %s\n", dir.c_str(),
                         std::strerror(errno));
            return false;
        }
        entry_ = dir + "/com" + std::to_string(com);
        struct stat st {};
        if (lstat(entry_.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "morvik-virtual-card: %s exists and is no link; leaving it\n",
                             entry_.c_str());
                return false;
            }
            if (!ReadLink(entry_, previous_))
                return false;
            hadPrevious_ = true;
        }
        if (!Link(target))
            return false;
        target_ = target;
        published_ = true;
        return true;
    }

    // Points the published entry somewhere else (the card's new terminal, or
    // nowhere while it is down).
    bool Relink(const std::string& target)
    {
        if (!published_ || !Link(target))
            return false;
        target_ = target;
        return true;
    }

    // Puts back what was there, unless someone has replaced our link since.
    void Withdraw()
    {
        if (!published_)
            return;
        published_ = false;
        std::string now;
        if (!ReadLink(entry_, now) || now != target_)
            return;
        if (hadPrevious_)
            Link(previous_);
        else
            unlink(entry_.c_str());
    }

private:
    static std::string HomeDir()
    {
        if (const char* home = std::getenv("HOME"); home && *home)
            return home;
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
            return pw->pw_dir;
        return {};
    }

    static bool ReadLink(const std::string& path, std::string& target)
    {
        std::vector<char> buf(4096);
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size())
            return false;
        target.assign(buf.data(), static_cast<std::size_t>(n));
        return true;
    }

    // Replaces the entry in one step, so that no reader ever finds it missing
    // (a missing entry would expose the machine's own device of the number).
    bool Link(const std::string& target)
    {
        const std::string tmp = entry_ + ".card" + std::to_string(getpid());
        unlink(tmp.c_str());
        if (symlink(target.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), entry_.c_str()) != 0) {
            std::fprintf(stderr, "morvik-virtual-card: cannot link %s: %s\n", entry_.c_str(),
                         std::strerror(errno));
            unlink(tmp.c_str());
            return false;
        }
        return true;
    }

    std::string entry_, target_, previous_;
    bool hadPrevious_ = false;
    bool published_ = false;
};

// The chaos mode's two random streams: the plan (when, which fault, how long
// down) depends on the seed alone, so a run is replayed fault for fault; the
// noise (garbage bytes, delays) follows the traffic.
class ChaosDice {
public:
    explicit ChaosDice(uint32_t seed) : plan_(Mix(seed)), noise_(Mix(seed ^ 0x5BD1E995u)) {}
    uint32_t Plan() { return Next(plan_); }
    uint32_t Noise() { return Next(noise_); }

private:
    // Spreads every bit of the seed over the state (never zero).
    static uint32_t Mix(uint32_t x)
    {
        x += 0x9E3779B9u;
        x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
        x = (x ^ (x >> 13)) * 0xC2B2AE35u;
        x ^= x >> 16;
        return x ? x : 1u;
    }
    static uint32_t Next(uint32_t& x)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    uint32_t plan_, noise_;
};

struct Outgoing {
    uint64_t due;
    std::string bytes;
};

class Line {
public:
    Line(const Options& o, int master, int slave, Trace& trace, vcard::Card& card, ChaosDice& dice,
         uint64_t start)
        : o_(o), master_(master), slave_(slave), trace_(trace), card_(card), dice_(dice),
          start_(start)
    {
        if (o_.chaos)
            nextChaos_ = NowMs() + ChaosGap();
    }

    // Runs until a signal or the hang-up. Returns the exit status, or
    // kChaosHangup when the chaos mode hung the line up, kPulled when
    // SIGUSR2 pulled the card.
    int Run()
    {
        uint64_t nextFlood = NowMs();
        const sig_atomic_t pulls = g_pulls;
        for (;;) {
            if (g_stop)
                return 0;
            if (g_pulls != pulls) {
                trace_.Line("fault", "pulled");
                return kPulled;
            }
            if (g_faultToggles != togglesSeen_) {
                togglesSeen_ = g_faultToggles;
                faultOn_ = !faultOn_;
                trace_.Line("fault", faultOn_ ? "on" : "off");
            }
            const uint64_t now = NowMs();
            if (o_.chaos && now >= nextChaos_) {
                nextChaos_ = now + ChaosGap();
                if (InjectChaos(now))
                    return kChaosHangup;
            }
            if (Active() == Fault::Flood && now >= nextFlood && queue_.empty()) {
                std::string noise;
                for (std::size_t i = 0; i < kFloodChunk; ++i)
                    noise += static_cast<char>(card_.Random() >> 24);
                Queue(now, noise, false);
                nextFlood = now + kFloodPeriodMs;
            }
            if (!Flush(now))
                return 1;
            if (hangupDue_ && queue_.empty()) {
                LetClientRead();
                trace_.Line("hup", {});
                return 0;
            }

            if (now >= nextLockCheck_) {
                ReleaseStaleExclusive();
                nextLockCheck_ = now + kLockCheckMs;
            }

            int timeout = static_cast<int>(nextLockCheck_ - now);
            if (o_.chaos)
                timeout = std::min<int>(timeout, nextChaos_ > now ? static_cast<int>(nextChaos_ - now) : 0);
            const bool wantOut = !queue_.empty() && queue_.front().due <= now;
            if (!wantOut && !queue_.empty())
                timeout = std::min<int>(timeout, static_cast<int>(queue_.front().due - now));
            else if (queue_.empty() && Active() == Fault::Flood)
                timeout = std::min<int>(timeout, nextFlood > now ? static_cast<int>(nextFlood - now) : 0);
            pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0},
                             {g_signalPipe[0], POLLIN, 0}};
            const int ready = poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR)
                return 1;
            if (ready <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                char drain[16];
                while (read(g_signalPipe[0], drain, sizeof drain) > 0) {
                }
            }
            bool got = false;
            if ((fds[0].revents & POLLIN) && !Receive(got))
                return 1;
            if ((fds[0].revents & (POLLHUP | POLLERR)) && !got) {
                // No slave is open (ours included): nothing can arrive; wait
                // calmly instead of spinning on the hang-up.
                poll(nullptr, 0, 20);
            }
        }
    }

private:
    Fault Active() const { return faultOn_ ? o_.fault : Fault::None; }

    uint32_t ChaosRandom() { return dice_.Plan(); }
    uint32_t NoiseRandom() { return dice_.Noise(); }

    uint64_t ChaosGap()
    {
        const auto period = static_cast<uint64_t>(o_.chaosPeriodMs);
        return period / 2 + ChaosRandom() % (period + 1);
    }

    // Picks the next fault: a flood or a hang-up at once, the others on the
    // next answer. True when the line is to hang up now.
    bool InjectChaos(uint64_t now)
    {
        // Hang-ups are rarer than the faults of a single answer.
        static const Chaos kinds[] = {Chaos::Garbage, Chaos::Late,  Chaos::Twice, Chaos::Drop,
                                      Chaos::Flood,   Chaos::Garbage, Chaos::Late, Chaos::Twice,
                                      Chaos::Drop,    Chaos::Hangup};
        const Chaos kind = kinds[ChaosRandom() % (sizeof kinds / sizeof kinds[0])];
        trace_.Line("fault", kChaosNames[static_cast<int>(kind)]);
        switch (kind) {
        case Chaos::Hangup:
            trace_.Line("hup", {});
            return true;
        case Chaos::Flood: {
            std::string noise;
            const uint32_t count = 64 + NoiseRandom() % 960;
            for (uint32_t i = 0; i < count; ++i)
                noise += static_cast<char>(NoiseRandom() >> 24);
            Queue(now, noise, false);
            break;
        }
        default: armed_ = kind; break;
        }
        return false;
    }

    // A client that died holding the port in exclusive mode leaves the flag
    // on the terminal, which outlives it because the card keeps the slave
    // open; nobody could open the port again. A flag without the lock that
    // every client takes with it is such a leftover.
    void ReleaseStaleExclusive()
    {
#if defined(TIOCGEXCL) && defined(TIOCNXCL)
        int exclusive = 0;
        if (ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0)
            return;
        if (flock(slave_, LOCK_EX | LOCK_NB) != 0)
            return;  // a client holds the port
        ioctl(slave_, TIOCNXCL);
        flock(slave_, LOCK_UN);
#endif
    }

    // A hang-up throws away what the client has not read yet; give it a
    // moment to take the last answer first.
    void LetClientRead()
    {
        // The answer reaches the client's queue a moment after the write.
        poll(nullptr, 0, 50);
        for (int i = 0; i < 100 && !g_stop; ++i) {
            int waiting = 0;
            if (ioctl(slave_, FIONREAD, &waiting) != 0 || waiting == 0)
                break;
            poll(nullptr, 0, 10);
        }
    }

    void Queue(uint64_t due, const std::string& bytes, bool traced)
    {
        // A client that sends without ever reading gets no more answers once
        // this much is waiting, as a real card's buffer would overflow.
        if (bytes.empty() || queue_.size() >= kMaxQueued)
            return;
        // Answers leave in the order of their commands.
        if (!queue_.empty() && queue_.back().due > due)
            due = queue_.back().due;
        queue_.push_back(Outgoing{due, bytes});
        traced_.push_back(traced);
    }

    // Sends what is due, as much as the line takes now.
    bool Flush(uint64_t now)
    {
        while (!queue_.empty() && queue_.front().due <= now) {
            std::string& out = queue_.front().bytes;
            const ssize_t n = write(master_, out.data(), out.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return true;
                return errno == EIO;  // no slave open at the moment
            }
            if (traced_.front())
                trace_.Line("ans", out.substr(0, static_cast<std::size_t>(n)));
            out.erase(0, static_cast<std::size_t>(n));
            if (out.empty()) {
                queue_.pop_front();
                traced_.pop_front();
            }
        }
        return true;
    }

    bool Receive(bool& got)
    {
        char buf[256];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n < 0)
            return errno == EINTR || errno == EAGAIN || errno == EIO;
        got = n > 0;
        std::string dropped;
        const uint64_t now = NowMs();
        for (ssize_t i = 0; i < n && !hangupDue_; ++i) {
            const auto byte = static_cast<uint8_t>(buf[i]);
            if (Active() == Fault::Echo)
                Queue(now, std::string(1, static_cast<char>(byte)), true);
            vcard::Step step = card_.Feed(byte, now - start_);
            dropped += step.dropped;
            if (!step.complete)
                continue;
            if (!dropped.empty())
                trace_.Line("drop", dropped);
            dropped.clear();
            trace_.Line("cmd", step.command);
            if (step.command.size() > 1 && (step.command[1] == 'S' || step.command[1] == 'W'))
                TraceState();
            Answer(step.answer, now);
            if (o_.hangupAfter >= 0 && ++commands_ >= o_.hangupAfter)
                hangupDue_ = true;
        }
        if (!dropped.empty())
            trace_.Line("drop", dropped);
        return true;
    }

    void TraceState()
    {
        std::string bytes;
        for (int p = 0; p < 3; ++p)
            bytes += static_cast<char>(card_.Direction(p));
        for (int p = 0; p < 3; ++p)
            bytes += static_cast<char>(card_.Output(p));
        trace_.Line("state", bytes);
    }

    // The chaos fault armed for the next answer, if any; true when it took
    // the answer over.
    bool ChaosAnswer(const std::string& answer, uint64_t now)
    {
        if (armed_ == Chaos::None || answer.empty())
            return false;
        const Chaos kind = armed_;
        armed_ = Chaos::None;
        switch (kind) {
        case Chaos::Garbage: {
            std::string junk;
            const uint32_t count = 1 + NoiseRandom() % 8;
            for (uint32_t i = 0; i < count; ++i)
                junk += static_cast<char>(NoiseRandom() >> 24);
            Queue(now, junk, true);
            break;
        }
        case Chaos::Late: Queue(now + 60 + NoiseRandom() % 340, answer, true); break;
        case Chaos::Twice:
            Queue(now, answer, true);
            Queue(now, answer, true);
            break;
        case Chaos::Drop: {
            std::string shorter = answer;
            shorter.erase(NoiseRandom() % shorter.size(), 1);
            Queue(now, shorter, true);
            break;
        }
        default: Queue(now, answer, true); break;
        }
        return true;
    }

    void Answer(const std::string& answer, uint64_t now)
    {
        const auto delay = static_cast<uint64_t>(o_.delayMs);
        if (ChaosAnswer(answer, now))
            return;
        switch (Active()) {
        case Fault::None: Queue(now, answer, true); break;
        case Fault::Silent:
        case Fault::Echo:
        case Fault::Flood: break;
        case Fault::Garbage: {
            std::string junk;
            const uint32_t count = 3 + card_.Random() % 6;
            for (uint32_t i = 0; i < count; ++i)
                junk += static_cast<char>(card_.Random() >> 24);
            Queue(now, junk, true);
            break;
        }
        case Fault::Split:
            Queue(now, answer.substr(0, 1), true);
            if (answer.size() > 1)
                Queue(now + delay, answer.substr(1), true);
            break;
        case Fault::Slow: Queue(now + delay, answer, true); break;
        }
    }

    const Options& o_;
    int master_;
    int slave_;
    Trace& trace_;
    vcard::Card& card_;
    ChaosDice& dice_;
    uint64_t start_;
    bool faultOn_ = !o_.faultPaused;
    sig_atomic_t togglesSeen_ = g_faultToggles;
    uint64_t nextChaos_ = 0;
    Chaos armed_ = Chaos::None;
    std::deque<Outgoing> queue_;
    std::deque<bool> traced_;
    long commands_ = 0;
    bool hangupDue_ = false;
    uint64_t nextLockCheck_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    switch (ParseOptions(argc, argv, o)) {
    case 0: break;
    case 2: std::fputs(kUsage, stdout); return 0;
    default: std::fputs(kUsage, stderr); return 2;
    }
    Trace trace;
    if (!trace.Open(o.trace)) {
        std::fprintf(stderr, "morvik-virtual-card: cannot open %s: %s\n", o.trace.c_str(),
                     std::strerror(errno));
        return 1;
    }

    if (pipe(g_signalPipe) != 0) {
        std::fprintf(stderr, "morvik-virtual-card: pipe: %s\n", std::strerror(errno));
        return 1;
    }
    for (const int fd : g_signalPipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    struct sigaction toggle {};
    toggle.sa_handler = OnToggle;
    sigemptyset(&toggle.sa_mask);
    toggle.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &toggle, nullptr);
    struct sigaction pull {};
    pull.sa_handler = OnPull;
    sigemptyset(&pull.sa_mask);
    pull.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &pull, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // The card outlives its lines: a chaos hang-up ends one terminal, the
    // card comes back on a new one (at its power-up state).
    vcard::Card card(o.seed, o.steady);
    ChaosDice dice(o.seed);
    const uint64_t start = NowMs();
    Publication publication;
    int status = 0;
    for (bool first = true;; first = false) {
        int master = -1, slave = -1;
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        cfsetispeed(&raw, B57600);
        cfsetospeed(&raw, B57600);
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
            std::fprintf(stderr, "morvik-virtual-card: openpty: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        // The slave stays open here for the line's whole life: a client that
        // closes and reopens the port must not hang the pair up.

        if (first ? !publication.Publish(o.com, name) : !publication.Relink(name)) {
            close(master);
            close(slave);
            return 1;
        }
        if (!first)
            trace.Line("fault", "back");
        if (first) {
            std::printf("ready %s\n", name);
            std::fflush(stdout);
        }

        if (o.hangupAfter == 0) {
            trace.Line("hup", {});
        } else {
            Line line(o, master, slave, trace, card, dice, start);
            status = line.Run();
        }

        // Hang up first, so that a client sees the line go before the entry does.
        close(master);
        close(slave);
        if ((status != kChaosHangup && status != kPulled) || g_stop)
            break;
        // Down for a moment (pulled: until put back), with the entry leading
        // nowhere.
        const bool pulled = status == kPulled;
        const sig_atomic_t pulls = g_pulls;
        status = 0;
        publication.Relink(kNowhere);
        card.PowerUp();
        const int downMs = 300 + static_cast<int>(dice.Plan() % 1700);
        pollfd wake{g_signalPipe[0], POLLIN, 0};
        for (uint64_t until = NowMs() + static_cast<uint64_t>(downMs);
             !g_stop && (pulled ? g_pulls == pulls : NowMs() < until);) {
            if (poll(&wake, 1, pulled ? -1 : static_cast<int>(until - NowMs())) > 0) {
                char drain[16];
                while (read(g_signalPipe[0], drain, sizeof drain) > 0) {
                }
            }
        }
        if (g_stop)
            break;
    }

    publication.Withdraw();
    return status;
}
