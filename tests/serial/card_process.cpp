#include "tests/serial/card_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/support/deadline.h"

extern char** environ;

namespace serialtest {

using testsupport::Clock;
using testsupport::MsLeft;

std::string CardProcess::Binary()
{
#ifdef MORVIK_VIRTUAL_CARD
    return MORVIK_VIRTUAL_CARD;
#else
    return {};
#endif
}

CardProcess::CardProcess(const std::vector<std::string>& args)
{
    const std::string binary = Binary();
    if (binary.empty())
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);

    std::vector<std::string> all{binary};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const int failed = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed) {
        pid_ = -1;
        close(fds[0]);
        return;
    }
    out_ = fds[0];

    std::string text;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (text.find('\n') == std::string::npos) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, MsLeft(end)) <= 0)
            return;
        char buf[256];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return;
        text.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = text.substr(0, text.find('\n'));
    if (line.rfind("ready ", 0) == 0)
        slave_ = line.substr(6);
}

CardProcess::~CardProcess()
{
    if (pid_ > 0)
        Stop(SIGTERM);
    if (out_ >= 0)
        close(out_);
}

void CardProcess::Signal(int sig)
{
    if (pid_ > 0)
        kill(pid_, sig);
}

int CardProcess::WaitExit(unsigned timeoutMs)
{
    if (pid_ <= 0)
        return -1;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return -1;
        }
        if (MsLeft(end) == 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int CardProcess::Stop(int sig, unsigned timeoutMs)
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, sig);
    const pid_t pid = pid_;
    const int status = WaitExit(timeoutMs);
    if (pid_ > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid_ = -1;
    }
    return status;
}

}  // namespace serialtest
