// POSIX backend of the serial platform layer: termios on a tty device.
//
// The device is opened non-blocking so that opening never waits for carrier
// and no call can hang on a device that has gone; waits are made with poll on
// the descriptor instead. Exclusive use is a flock taken before anything of
// the line is changed (so a probe never disturbs a port that someone else
// holds), backed by TIOCEXCL where the kernel honours it.
#include "serial/port_io.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

namespace portio {

struct Device {
    int fd = -1;
    std::atomic<bool> gone{false};
};

struct Waker::Impl {
    int readFd = -1;
    int writeFd = -1;
};

namespace {

// A write that can hand not a single byte to the driver for this long is
// given up: with no flow control a working line drains its buffer in well
// under a second, so the device is stuck and waiting on would hang the caller.
constexpr uint32_t kWriteStallMs = 5000;

// Why a system call failed, in Polish: the C library speaks the language of
// the locale the process runs in, which is English before the toolkit starts
// (and wherever Polish messages are not installed).
std::string SystemMessage(int error)
{
    switch (error) {
    case EISDIR: return "to jest folder, a nie urządzenie";
    case ENOTTY: return "to nie jest terminal";
    case EAGAIN: return "urządzenie chwilowo niedostępne";
    case EINTR: return "przerwane";
    case ENOMEM: return "za mało pamięci";
    case EMFILE: return "program ma otwartych za dużo plików";
    case ENFILE: return "system ma otwartych za dużo plików";
    case ETXTBSY: return "plik jest w użyciu";
    case EINVAL: return "urządzenie nie obsługuje tej operacji";
    case EOPNOTSUPP: return "operacja nieobsługiwana przez urządzenie";
    case ENOLCK: return "brak wolnych blokad w systemie";
    case ENAMETOOLONG: return "za długa ścieżka";
    }
    return "błąd systemu nr " + std::to_string(error);
}

void SetFlags(int fd)
{
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void MarkGone(Handle h)
{
    h->gone.store(true);
}

// Errors after which the descriptor will never carry data again.
bool IsFatal(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF ||
           error == EPIPE;
}

bool HungUp(short revents)
{
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool SpeedCode(uint32_t baud, speed_t& code)
{
    static const struct {
        uint32_t baud;
        speed_t code;
    } speeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},
        {150, B150},       {200, B200},       {300, B300},       {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400},
#ifdef B460800
        {460800, B460800},
#endif
#ifdef B921600
        {921600, B921600},
#endif
    };
    for (const auto& s : speeds) {
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    }
    return false;
}

// Raw line with the requested frame; false for a frame termios cannot give.
bool MakeSettings(termios& t, const LineSettings& s)
{
    speed_t speed;
    if (!SpeedCode(s.baud, speed))
        return false;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
        return false;

    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (s.byteSize) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: return false;
    }

    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
#ifdef CMSPAR
    t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    switch (s.parity) {
    case 0: break;
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
#ifdef CMSPAR
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
#endif
    default: return false;
    }
    if (s.parity != 0)
        t.c_iflag |= INPCK;
    else
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);

    switch (s.stopBits) {
    case 0: t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB); break;
    case 1:  // one and a half: what a UART gives for two at five data bits
    case 2: t.c_cflag |= CSTOPB; break;
    default: return false;
    }

    switch (s.flowControl) {
    case 0:
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
#ifdef CRTSCTS
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
        break;
    case 1:
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
#ifdef CRTSCTS
        t.c_cflag |= CRTSCTS;
#else
        return false;
#endif
        break;
    case 2:
        t.c_iflag |= IXON | IXOFF;
#ifdef CRTSCTS
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
        break;
    default: break;  // left as the driver reports it
    }

    // Raw bytes both ways; the modem lines do not gate the line.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    // Reads return at once with what has arrived.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return true;
}

// Gives up an exclusive claim and the descriptor. The flock goes with the
// descriptor; TIOCEXCL is a flag of the tty itself and would outlive us if
// another descriptor (a pseudo-terminal's owner) keeps the tty open.
int Release(int fd)
{
#ifdef TIOCNXCL
    ioctl(fd, TIOCNXCL);
#endif
    const int r = close(fd);
    return (r != 0 && errno == EINTR) ? 0 : r;
}

std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

void Report(PortReport* report, PortState state, std::string reason)
{
    if (report) {
        report->state = state;
        report->reason = std::move(reason);
    }
}

// The device itself rather than the link in ~/.morvik/ports that leads to it.
std::string ShownDevice(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

std::string GroupName(gid_t gid)
{
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found && found->gr_name)
        return found->gr_name;
    return "gid " + std::to_string(gid);
}

std::string UserName(uid_t uid)
{
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

// "crw-rw----", as ls shows it.
std::string ModeText(mode_t mode)
{
    std::string text = S_ISCHR(mode) ? "c" : S_ISREG(mode) ? "-" : "?";
    const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                           S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    for (int i = 0; i < 9; ++i)
        text += (mode & bits[i]) ? "rwx"[i % 3] : '-';
    return text;
}

// Groups that give their members power over the whole machine: joining one
// of them to reach a serial port is never the right advice.
bool PowerfulGroup(gid_t gid, const std::string& name)
{
    static const char* const powerful[] = {"root", "wheel", "sudo", "admin", "adm"};
    return gid == 0 || std::find_if(std::begin(powerful), std::end(powerful), [&](const char* p) {
                           return name == p;
                       }) != std::end(powerful);
}

// The commonest trouble with a serial port on Linux: the device belongs to a
// group (dialout) that the user is not in, or not yet in this login. Joining
// the group is advised only where it helps: the group may read and write the
// device and is not one that rules the machine.
std::string NoPermission(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return "brak uprawnień";
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int n = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(n, 0)));
    groups.insert(groups.begin(), getegid());
    std::vector<gid_t> unique;
    for (gid_t g : groups)
        if (std::find(unique.begin(), unique.end(), g) == unique.end())
            unique.push_back(g);

    const std::string group = GroupName(st.st_gid);
    const std::string user = UserName(geteuid());
    const std::string mode = ModeText(st.st_mode);
    const std::string admin =
        "; uprawnienia urządzenia może zmienić administrator komputera (np. regułą udev)";
    if (std::find(unique.begin(), unique.end(), st.st_gid) != unique.end())
        return "brak uprawnień — użytkownik " + user + " jest w grupie " + group +
               ", ale urządzenie (" + mode + ") nie daje tej grupie odczytu i zapisu" + admin;
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupMayUse || PowerfulGroup(st.st_gid, group))
        return "brak uprawnień — urządzenie (" + mode + ") należy do użytkownika " +
               UserName(st.st_uid) + " i grupy " + group + " i nie daje dostępu użytkownikowi " +
               user + "; dołączenie do grupy nie pomoże" + admin;
    std::string names;
    for (gid_t g : unique)
        names += (names.empty() ? "" : ", ") + GroupName(g);
    // The command goes last, so that it is copied alone.
    return "brak uprawnień — urządzenie (" + mode + ") należy do grupy " + group +
           ", której nie ma w bieżącej sesji użytkownika " + user + " (jego grupy: " + names +
           "); dodaj go do tej grupy, potem wyloguj się i zaloguj ponownie; polecenie: sudo usermod -aG " +
           group + " " + user;
}

// Opens the device and claims it for us alone, changing nothing of the line.
// -1 on failure, with the reason in report.
int Claim(const std::string& path, PortReport* report)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            Report(report, PortState::NotPermitted, NoPermission(path));
            break;
        case EBUSY:
            Report(report, PortState::Held, kHeldReason);
            break;
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            Report(report, PortState::Missing, "brak urządzenia");
            break;
        case ENXIO:
        case ENODEV:
        case EIO:
            Report(report, PortState::Missing,
                   "jest plik urządzenia, ale nie ma za nim sprzętu (adapter odłączony?)");
            break;
        default:
            Report(report, PortState::Refused, "nie można otworzyć portu: " + SystemMessage(error));
            break;
        }
        return -1;
    }
    if (!isatty(fd)) {
        close(fd);
        Report(report, PortState::NotSerial, "to nie jest port szeregowy");
        return -1;
    }
#ifdef TIOCGEXCL
    // Someone holds the port in exclusive mode. The kernel lets the
    // superuser open it all the same; we keep off it anyway.
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        close(fd);
        Report(report, PortState::Held, kHeldReason);
        return -1;
    }
#endif
    // Claim the port before anything of it is changed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            Report(report, PortState::Held, kHeldReason);
        else
            Report(report, PortState::Refused, "nie można zablokować portu: " + SystemMessage(error));
        return -1;
    }
#ifdef TIOCEXCL
    ioctl(fd, TIOCEXCL);
#endif
    Report(report, PortState::Free, "");
    return fd;
}

}  // namespace

std::string DevicePath(unsigned port)
{
    if (port == 0)
        return {};
    const std::string home = HomeDir();
    if (!home.empty()) {
        // An entry that exists decides, even a link to nothing: that is how a
        // number is pinned to an adapter or kept away from a device.
        const std::string entry = home + "/.morvik/ports/com" + std::to_string(port);
        struct stat st {};
        if (lstat(entry.c_str(), &st) == 0)
            return entry;
        // Only an entry that is not there lets the number fall back to the
        // machine's device; one we may not look at still decides, so that a
        // home folder we cannot read never leads to the real ports.
        if (errno != ENOENT && errno != ENOTDIR)
            return entry;
    }
    if (port <= 32)
        return "/dev/ttyS" + std::to_string(port - 1);
    if (port <= 64)
        return "/dev/ttyUSB" + std::to_string(port - 33);
    if (port <= 96)
        return "/dev/ttyACM" + std::to_string(port - 65);
    return {};
}

Handle Open(unsigned port, const LineSettings& settings, PortReport* report)
{
    if (report)
        *report = PortReport{};
    if (port == 0)
        return nullptr;
    const std::string path = DevicePath(port);
    if (path.empty()) {
        Report(report, PortState::Missing, "numer nie prowadzi do żadnego urządzenia");
        return nullptr;
    }
    if (report)
        report->device = ShownDevice(path);

    const int fd = Claim(path, report);
    if (fd < 0)
        return nullptr;

    termios t{};
    if (tcgetattr(fd, &t) != 0 || !MakeSettings(t, settings) || tcsetattr(fd, TCSANOW, &t) != 0) {
        Release(fd);
        Report(report, PortState::Refused, SettingsRefusedReason(settings));
        return nullptr;
    }
#ifdef TIOCMBIC
    // DTR off while the port is open. Devices without modem lines (a
    // pseudo-terminal) refuse this, which is no reason to fail.
    int dtr = TIOCM_DTR;
    ioctl(fd, TIOCMBIC, &dtr);
#endif

    Handle h = new Device;
    h->fd = fd;
    return h;
}

PortReport Probe(unsigned port)
{
    PortReport report;
    const std::string path = DevicePath(port);
    if (path.empty()) {
        report.reason = "numer nie prowadzi do żadnego urządzenia";
        return report;
    }
    report.device = ShownDevice(path);
    const int fd = Claim(path, &report);
    if (fd >= 0)
        Release(fd);
    return report;
}

bool Close(Handle h)
{
    if (!h)
        return false;
    tcflush(h->fd, TCIOFLUSH);
    const int r = Release(h->fd);
    delete h;
    return r == 0;
}

bool Write(Handle h, const void* data, std::size_t length, const std::atomic<bool>* keepGoing)
{
    if (!h || h->gone.load())
        return false;
    if (length == 0)
        return true;
    if (!data)
        return false;

    const auto* bytes = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    uint32_t lastProgress = TickMs();
    while (done < length) {
        const ssize_t n = write(h->fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            lastProgress = TickMs();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (IsFatal(errno))
                MarkGone(h);
            return false;
        }
        // The driver's buffer is full: wait until it takes more.
        if (TickMs() - lastProgress >= kWriteStallMs || (keepGoing && !keepGoing->load()))
            return false;
        pollfd p{h->fd, POLLOUT, 0};
        if (poll(&p, 1, 100) > 0 && HungUp(p.revents)) {
            MarkGone(h);
            return false;
        }
    }
    return true;
}

std::size_t ReadNow(Handle h, void* buffer, std::size_t maxBytes)
{
    if (!h || !buffer || maxBytes == 0 || h->gone.load())
        return 0;
    for (;;) {
        const ssize_t n = read(h->fd, buffer, maxBytes);
        if (n > 0)
            return static_cast<std::size_t>(n);
        // 0 is "nothing waiting" with VMIN and VTIME at 0, but also what a
        // hung-up line reads; IsGone and WaitInput tell the two apart.
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (IsFatal(errno))
            MarkGone(h);
        return 0;
    }
}

Waker::Waker() : impl_(new Impl)
{
    int fds[2];
    if (pipe(fds) == 0) {
        SetFlags(fds[0]);
        SetFlags(fds[1]);
        impl_->readFd = fds[0];
        impl_->writeFd = fds[1];
    }
}

Waker::~Waker()
{
    if (impl_->readFd >= 0)
        close(impl_->readFd);
    if (impl_->writeFd >= 0)
        close(impl_->writeFd);
    delete impl_;
}

void Waker::Wake()
{
    if (impl_->writeFd < 0)
        return;
    const char b = 1;
    // A full pipe means a wake-up is already pending: nothing lost.
    while (write(impl_->writeFd, &b, 1) < 0 && errno == EINTR) {
    }
}

void WaitInput(Handle h, uint32_t timeoutMs, Waker* waker)
{
    const uint32_t start = TickMs();
    const int wakeFd = waker ? waker->impl_->readFd : -1;
    for (;;) {
        const uint32_t elapsed = TickMs() - start;
        if (elapsed >= timeoutMs)
            return;
        const uint32_t left = timeoutMs - elapsed;

        pollfd fds[2];
        nfds_t count = 0;
        int device = -1;
        int wake = -1;
        // A device that is gone is left out: poll would report its hang-up at
        // once, every time, and the caller would spin.
        if (h && !h->gone.load()) {
            fds[count] = pollfd{h->fd, POLLIN, 0};
            device = static_cast<int>(count++);
        }
        if (wakeFd >= 0) {
            fds[count] = pollfd{wakeFd, POLLIN, 0};
            wake = static_cast<int>(count++);
        }
        const int ready = poll(fds, count, left > 1000000u ? 1000000 : static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            SleepMs(left);
            return;
        }
        if (ready == 0)
            continue;  // the loop head decides by the clock
        if (wake >= 0 && fds[wake].revents != 0) {
            char scrap[64];
            while (read(wakeFd, scrap, sizeof scrap) > 0) {
            }
            return;
        }
        if (device >= 0) {
            if (HungUp(fds[device].revents)) {
                // Said once: the caller finds the device gone and lets go.
                MarkGone(h);
                return;
            }
            if (fds[device].revents & POLLIN)
                return;
        }
    }
}

bool IsGone(Handle h)
{
    if (!h)
        return false;
    if (!h->gone.load()) {
        pollfd p{h->fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && HungUp(p.revents))
            MarkGone(h);
    }
    return h->gone.load();
}

uint32_t TickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void SleepMs(uint32_t ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace portio
