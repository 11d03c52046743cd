#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/deadline.h"

extern char** environ;

namespace testsupport {

namespace {

// The inherited environment with extra's "NAME=value" entries added or
// replacing, and its bare "NAME" entries removed; a later entry for the same
// name wins.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.push_back(*e);
    for (const auto& x : extra) {
        const std::string name = x.substr(0, x.find('='));
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& entry) {
                                     return entry.compare(0, name.size() + 1, name + "=") == 0;
                                 }),
                  env.end());
        if (x.find('=') != std::string::npos)
            env.push_back(x);
    }
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

// Everything from here runs in the child between fork and exec: only calls
// that are safe there.
[[noreturn]] void ExecChild(char* const* argv, char* const* envp, int outFd, int logFd,
                            pid_t parent)
{
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
#else
    (void)parent;
#endif
    setpgid(0, 0);
    // The test process may block or ignore signals; the child starts clean.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);

    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0)
        dup2(devnull, 0);
    if (logFd >= 0) {
        dup2(logFd, 1);
        dup2(logFd, 2);
    }
    if (outFd >= 0)
        dup2(outFd, 1);
#if defined(__linux__) && defined(SYS_close_range)
    syscall(SYS_close_range, 3u, ~0u, 0u);
#else
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
#endif
    execve(argv[0], argv, envp);
    _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    if (argv.empty())
        throw std::runtime_error("ChildProcess: empty command");
    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergedEnvironment(options.env);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    int pipeFds[2] = {-1, -1};
    if (options.captureStdout && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    int logFd = -1;
    if (!options.logFile.empty()) {
        logFd = open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd < 0)
            throw std::runtime_error("open " + options.logFile + ": " + std::strerror(errno));
    }

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0)
        ExecChild(argp.data(), envp.data(), pipeFds[1], logFd, parent);
    const int forkErrno = errno;
    if (logFd >= 0)
        close(logFd);
    if (pipeFds[1] >= 0)
        close(pipeFds[1]);
    if (pid_ < 0) {
        if (pipeFds[0] >= 0)
            close(pipeFds[0]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(forkErrno));
    }
    // Both sides set the group, so that a signal to it right after the fork
    // reaches the child whichever runs first.
    setpgid(pid_, pid_);
    outFd_ = pipeFds[0];
    if (outFd_ >= 0)
        fcntl(outFd_, F_SETFL, fcntl(outFd_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess()
{
    if (!ended_)
        Terminate();
    if (outFd_ >= 0)
        close(outFd_);
}

bool ChildProcess::Reap(bool block)
{
    if (ended_)
        return true;
    for (;;) {
        const pid_t r = waitpid(pid_, &status_, block ? 0 : WNOHANG);
        if (r == pid_) {
            ended_ = true;
            return true;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            // Not our child any more (reaped elsewhere): treat it as ended.
            ended_ = true;
            status_ = 0;
            return true;
        }
        return false;
    }
}

bool ChildProcess::Running()
{
    return !Reap(false);
}

bool ChildProcess::WaitExit(std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (!Reap(false)) {
        if (MsLeft(end) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(MsLeft(end), 5)));
    }
    return true;
}

int ChildProcess::ExitCode() const
{
    return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int ChildProcess::TermSignal() const
{
    return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

bool ChildProcess::Terminate(std::chrono::milliseconds grace)
{
    if (Reap(false))
        return true;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    if (WaitExit(grace))
        return true;
    Kill();
    return false;
}

void ChildProcess::Kill()
{
    if (Reap(false))
        return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(true);
}

bool ChildProcess::ReadMore(int timeoutMs)
{
    if (outFd_ < 0)
        return false;
    pollfd p{outFd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[512];
    const ssize_t n = read(outFd_, buf, sizeof buf);
    if (n > 0) {
        outBuf_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(outFd_);
        outFd_ = -1;
    }
    return false;
}

bool ChildProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout,
                               std::string* line)
{
    const auto end = Clock::now() + timeout;
    for (;;) {
        std::size_t nl;
        while ((nl = outBuf_.find('\n')) != std::string::npos) {
            std::string l = outBuf_.substr(0, nl);
            outBuf_.erase(0, nl + 1);
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            if (l.compare(0, prefix.size(), prefix) == 0) {
                if (line)
                    *line = l;
                return true;
            }
        }
        if (outFd_ < 0 || MsLeft(end) == 0)
            return false;
        ReadMore(std::min(MsLeft(end), 100));
    }
}

std::string ChildProcess::TakeOutput(std::chrono::milliseconds wait)
{
    const auto end = Clock::now() + wait;
    while (outFd_ >= 0 && MsLeft(end) > 0)
        ReadMore(std::min(MsLeft(end), 20));
    std::string out;
    out.swap(outBuf_);
    return out;
}

int RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
            std::string* output)
{
    ChildProcess::Options o;
    o.captureStdout = output != nullptr;
    ChildProcess child(argv, o);
    const auto end = Clock::now() + limit;
    std::string out;
    while (child.Running()) {
        if (MsLeft(end) == 0) {
            child.Kill();
            return -1;
        }
        // Reading as it comes keeps a chatty tool from blocking on a full pipe.
        if (output)
            out += child.TakeOutput(std::chrono::milliseconds(10));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (output)
        *output = out + child.TakeOutput(std::chrono::milliseconds(1000));
    return child.ExitCode();
}

double CpuSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: fields are counted
    // from the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After ')' come field 3 (state) onwards; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    if (!rest)
        return -1.0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakRssKiB(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

}  // namespace testsupport
