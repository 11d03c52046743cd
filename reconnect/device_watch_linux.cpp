// Linux: inotify on the folders where COM entries (~/.morvik/ports) and the
// devices they lead to (/dev, /dev/pts) appear. The watcher thread sleeps in
// poll until the kernel reports a change or it is told to stop.
#include "reconnect/device_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "serial/port_io.h"

namespace reconnect {

namespace {

constexpr unsigned kFirstCom = 1;
constexpr unsigned kLastCom = 254;

std::string PortsFolder()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return {};
    return std::string(home) + "/.morvik/ports";
}

}  // namespace

struct DeviceWatch::Impl {
    int inotify = -1;
    int stop[2] = {-1, -1};
    std::function<void()> changed;
    std::thread thread;

    void AddWatches()
    {
        const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;
        // Adding a watch that exists already changes nothing; the folder of
        // the entries may appear only later, with its parent.
        const std::string ports = PortsFolder();
        if (!ports.empty()) {
            inotify_add_watch(inotify, ports.substr(0, ports.size() - 6).c_str(), IN_CREATE | IN_MOVED_TO);
            inotify_add_watch(inotify, ports.c_str(), mask);
        }
        inotify_add_watch(inotify, "/dev", mask);
        inotify_add_watch(inotify, "/dev/pts", mask);
    }

    void Run()
    {
        char events[4096];
        for (;;) {
            pollfd fds[2] = {{inotify, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents & POLLIN) {
                while (read(inotify, events, sizeof events) > 0) {
                }
                AddWatches();
                changed();
            } else if (fds[0].revents != 0) {
                return;  // the watch failed; never spin on it
            }
        }
    }
};

DeviceWatch::DeviceWatch(std::function<void()> changed) : impl_(std::make_unique<Impl>())
{
    impl_->changed = std::move(changed);
    impl_->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl_->inotify < 0 || pipe2(impl_->stop, O_CLOEXEC) != 0)
        return;  // nothing is noticed; the program goes on without it
    impl_->AddWatches();
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

DeviceWatch::~DeviceWatch()
{
    if (impl_->thread.joinable()) {
        const char b = 1;
        if (write(impl_->stop[1], &b, 1) < 0) {
        }
        impl_->thread.join();
    }
    for (int fd : {impl_->inotify, impl_->stop[0], impl_->stop[1]})
        if (fd >= 0)
            close(fd);
}

bool LeadsToDevice(unsigned com)
{
    const std::string path = portio::DevicePath(com);
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::set<unsigned> PresentPorts()
{
    std::set<unsigned> present;
    for (unsigned com = kFirstCom; com <= kLastCom; ++com)
        if (LeadsToDevice(com))
            present.insert(com);
    return present;
}

}  // namespace reconnect
