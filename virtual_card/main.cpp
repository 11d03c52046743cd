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
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "virtual_card/card.h"
#include "virtual_card/faults.h"
#include "virtual_card/line.h"
#include "virtual_card/options.h"
#include "virtual_card/publication.h"
#include "virtual_card/trace.h"

namespace vcard {

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_faultToggles = 0;
volatile sig_atomic_t g_pulls = 0;
int g_signalPipe[2] = {-1, -1};

}  // namespace vcard

using namespace vcard;

namespace {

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

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    switch (ParseOptions(argc, argv, o)) {
    case 0: break;
    case 2: std::fputs(kUsage, stdout); return 0;
    default:
        std::fprintf(stderr, "morvik-virtual-card: %s\nSee: morvik-virtual-card --help\n", o.error.c_str());
        return 2;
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
    card.SetWiring(o.wiring);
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
            status = RunLine(o, master, slave, trace, card, dice, start);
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
