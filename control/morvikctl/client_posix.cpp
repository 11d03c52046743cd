// morvikctl on POSIX: a Unix-domain socket in the user's folder of
// endpoints, signals for `mon`.
#include "control/morvikctl/client.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "control/folder.h"

namespace morvikctl {

struct Connection::Handle {
    int fd;
    explicit Handle(int f) : fd(f) {}
    ~Handle() { close(fd); }
};

Connection::Connection(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

namespace {

// The stop that came (SIGINT or SIGTERM); set by the handler.
volatile sig_atomic_t g_signal = 0;

void OnSignal(int number)
{
    g_signal = number;
}

}  // namespace

std::vector<Program> FindPrograms()
{
    std::vector<Program> found;
    const std::string folder = control::FolderPath();
    std::string why;
    if (!control::FolderSafe(folder, &why))
        return found;
    for (const std::string& path : control::Sockets(folder)) {
        std::unique_ptr<Connection> c = Connection::Open(path, &why);
        if (!c)
            continue;
        Program p;
        p.address = path;
        const std::size_t at = c->Greeting().find("com=");
        if (at != std::string::npos)
            p.com = std::atoi(c->Greeting().c_str() + at + 4);
        found.push_back(p);
    }
    return found;
}

std::unique_ptr<Connection> Connection::Open(const std::string& address, std::string* why)
{
    sockaddr_un addr{};
    if (address.size() >= sizeof addr.sun_path) {
        *why = address + ": ścieżka za długa";
        return nullptr;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, address.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *why = address + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    std::unique_ptr<Connection> c(new Connection(std::make_unique<Handle>(fd)));
    std::string greeting;
    // A signal meanwhile is for the caller to act on once connected.
    Got got;
    while ((got = c->ReadLine(&greeting, 5000)) == Got::Interrupted) {
    }
    if (got != Got::Line || greeting.rfind("MORVIK ", 0) != 0) {
        // A refusal comes as an error line in place of the greeting.
        *why = greeting.rfind("ERR ", 0) == 0 ? greeting : address + ": brak powitania programu";
        return nullptr;
    }
    c->greeting_ = greeting;
    return c;
}

Connection::~Connection() = default;

bool Connection::Send(const std::string& line)
{
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(handle_->fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Connection::Got Connection::ReadLine(std::string* line, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        if (TakeLine(line))
            return Got::Line;
        pollfd p{handle_->fd, POLLIN, 0};
        timespec wait{};
        timespec* waitFor = nullptr;
        if (timeoutMs >= 0) {
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            if (left <= 0)
                return Got::Timeout;
            wait.tv_sec = static_cast<time_t>(left / 1000);
            wait.tv_nsec = static_cast<long>((left % 1000) * 1000000);
            waitFor = &wait;
        }
        // The signals the caller blocked reach it only inside this wait.
        sigset_t none;
        sigemptyset(&none);
        const int r = ppoll(&p, 1, waitFor, &none);
        if (r < 0) {
            if (errno == EINTR)
                return Got::Interrupted;
            return Got::Closed;
        }
        if (r == 0)
            continue;
        char chunk[4096];
        const ssize_t n = recv(handle_->fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            return Got::Interrupted;
        if (n <= 0)
            return Got::Closed;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

void Write(std::FILE* stream, const std::string& text)
{
    std::fputs(text.c_str(), stream);
}

std::FILE* OpenToWrite(const std::string& path)
{
    return std::fopen(path.c_str(), "w");
}

void CatchStops()
{
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int StopCode()
{
    return g_signal == SIGINT ? 130 : g_signal == SIGTERM ? 143 : 0;
}

void LocalTime(std::time_t t, std::tm* local, long* offsetSeconds)
{
    localtime_r(&t, local);
    *offsetSeconds = local->tm_gmtoff;
}

}  // namespace morvikctl
