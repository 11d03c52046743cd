// The device watcher of the automatic reconnection on Linux: a COM entry
// that comes to lead to a device, or stops, is reported without polling, and
// only entries that lead to a character device count as present.
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "reconnect/device_watch.h"
#include "tests/support/masked_home.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::atomic<int>& n, int atLeast)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (n.load() < atLeast && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    return n.load() >= atLeast;
}

TEST(DeviceWatch, ReportsEntriesThatComeAndGoAndCountsOnlyDevices)
{
    testsupport::MaskedHome home;
    testsupport::Pty pty;
    const std::string plain = home.Path() + "/plain";
    std::fclose(std::fopen(plain.c_str(), "w"));

    std::atomic<int> changes{0};
    reconnect::DeviceWatch watch([&] { ++changes; });
    EXPECT_TRUE(reconnect::PresentPorts().empty());

    home.Point(7, pty.SlavePath());
    ASSERT_TRUE(WaitFor(changes, 1)) << "a new entry was not reported";
    EXPECT_TRUE(reconnect::LeadsToDevice(7));
    EXPECT_EQ(reconnect::PresentPorts(), std::set<unsigned>{7});

    const int seen = changes.load();
    home.Mask(7);
    ASSERT_TRUE(WaitFor(changes, seen + 1)) << "an entry leading nowhere was not reported";
    EXPECT_FALSE(reconnect::LeadsToDevice(7));

    // A file is no device, whatever the entry.
    home.Point(8, plain);
    EXPECT_FALSE(reconnect::LeadsToDevice(8));
    EXPECT_TRUE(reconnect::PresentPorts().empty());
}

// Nothing changes: the watcher sleeps (no report), and it stops promptly.
TEST(DeviceWatch, StaysQuietWithoutChangesAndStopsAtOnce)
{
    testsupport::MaskedHome home;
    // What other processes do meanwhile in /dev and /dev/pts (tests running
    // beside this one open pseudo-terminals) may be reported; seen here too.
    const int others = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(others, 0);
    for (const char* dir : {"/dev", "/dev/pts"})
        inotify_add_watch(others, dir, IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB);
    std::atomic<int> changes{0};
    const auto start = std::chrono::steady_clock::now();
    {
        reconnect::DeviceWatch watch([&] { ++changes; });
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    int events = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(others, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            ++events;
    close(others);
    // The masked home does not change: only what the machine did counts.
    EXPECT_LE(changes.load(), 2 + events) << events << " changes in /dev and /dev/pts meanwhile";
}

}  // namespace
