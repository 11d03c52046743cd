// A pseudo-terminal pair for tests. The master end plays the device on the
// far side of the line; the slave end is the port the program opens (usually
// reached through a COM link of a MaskedHome).
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

class Pty {
public:
    // Opens a pair in raw mode; throws std::runtime_error when none is left.
    // The slave stays open here as well, so that the program closing and
    // reopening the port does not hang the pair up.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Master() const { return master_; }
    int Slave() const { return slave_; }
    const std::string& SlavePath() const { return slavePath_; }

    // The device vanishes: every holder of the slave sees a hang-up at once
    // (poll reports POLLHUP, reads fail).
    void CloseMaster();
    // Lets go of this helper's own slave descriptor.
    void CloseSlave();

    // The device sends: writes all bytes to the master. False on failure.
    bool Send(const std::string& bytes);
    // What the program sent: returns as soon as n bytes have come, or with
    // what has come when timeoutMs have passed.
    std::string Receive(std::size_t n, unsigned timeoutMs);
    // Everything that arrives within ms (waits the whole time).
    std::string ReceiveFor(unsigned ms);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace testsupport
