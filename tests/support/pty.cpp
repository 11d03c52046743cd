#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/deadline.h"

namespace testsupport {

Pty::Pty()
{
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B57600);
    cfsetospeed(&raw, B57600);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    slavePath_ = name;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty()
{
    CloseSlave();
    CloseMaster();
}

void Pty::CloseMaster()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

void Pty::CloseSlave()
{
    if (slave_ >= 0)
        close(slave_);
    slave_ = -1;
}

bool Pty::Send(const std::string& bytes)
{
    std::size_t done = 0;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (done < bytes.size()) {
        if (master_ < 0)
            return false;
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (MsLeft(end) == 0)
            return false;
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 50);
    }
    return true;
}

std::string Pty::Receive(std::size_t n, unsigned timeoutMs)
{
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n && master_ >= 0) {
        char buf[256];
        const std::size_t want = std::min(sizeof buf, n - got.size());
        const ssize_t r = read(master_, buf, want);
        if (r > 0) {
            got.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        const bool failed = r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        const int left = MsLeft(end);
        if (left == 0)
            break;
        pollfd p{master_, POLLIN, 0};
        const int ready = poll(&p, 1, left);
        // With no slave open the master reports a hang-up at once and reads
        // fail: wait in small steps rather than spin.
        if (ready > 0 && (failed || (p.revents & POLLIN) == 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
    }
    return got;
}

std::string Pty::ReceiveFor(unsigned ms)
{
    return Receive(static_cast<std::size_t>(-1), ms);
}

}  // namespace testsupport
