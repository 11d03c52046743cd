// Noticing serial devices come and go without looking for them in a loop:
// one small seam, one file per platform (device_watch_linux.cpp,
// device_watch_msw.cpp).
#pragma once

#include <functional>
#include <memory>
#include <set>

namespace reconnect {

class DeviceWatch {
public:
    // Starts watching. changed is called on the watcher's own thread each
    // time devices may have come or gone; it must be quick and thread-safe.
    explicit DeviceWatch(std::function<void()> changed);
    // Stops watching; changed is not called any more once this returns.
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Whether COM<com> leads to a device now. Opens nothing that could disturb
// a device (on Windows the number's own port is taken and let go at once:
// only ever asked for a number the card was on).
bool LeadsToDevice(unsigned com);

// The COM numbers 1..254 that lead to a device now, as far as the system's
// own list tells; nothing is opened.
std::set<unsigned> PresentPorts();

}  // namespace reconnect
