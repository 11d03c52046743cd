#include "virtual_card/line.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>

namespace vcard {

namespace {

// Line rate of the flood: 57600 bit/s is 5760 bytes/s.
constexpr std::size_t kFloodChunk = 64;
constexpr uint64_t kFloodPeriodMs = 11;
constexpr std::size_t kMaxQueued = 4096;
// How often the card looks for an exclusive mode left behind by a client.
constexpr uint64_t kLockCheckMs = 250;

struct Outgoing {
    uint64_t due;
    std::string bytes;
};

class Line {
public:
    Line(const Options& o, int master, int slave, Trace& trace, Card& card, ChaosDice& dice,
         uint64_t start)
        : o_(o), master_(master), slave_(slave), trace_(trace), card_(card), dice_(dice),
          start_(start)
    {
        if (o_.chaos)
            nextChaos_ = NowMs() + ChaosGap();
    }

    // Runs until a signal or the hang-up. Returns the exit status, or
    // kChaosHangup when the chaos mode hung the line up, kPulled when SIGUSR2
    // pulled the card.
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
            Step step = card_.Feed(byte, now - start_);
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
    Card& card_;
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

int RunLine(const Options& o, int master, int slave, Trace& trace, Card& card, ChaosDice& dice,
            uint64_t start)
{
    Line line(o, master, slave, trace, card, dice, start);
    return line.Run();
}

}  // namespace vcard
