// The POSIX far end of a line: a pseudo-terminal whose slave is published as
// COM<n> in the masked home of the test process.
#pragma once

#include "tests/serial/peer.h"
#include "tests/support/masked_home.h"
#include "tests/support/pty.h"

namespace serialtest {

// The masked home of this test process, made before the first test runs.
testsupport::MaskedHome& Home();

// A COM number no other line of this process uses.
unsigned FreshComNumber();

class PtyPeer : public Peer {
public:
    explicit PtyPeer(unsigned com);
    ~PtyPeer() override;

    unsigned ComNumber() const override { return com_; }
    void Send(const std::string& bytes) override;
    std::string Receive(std::size_t n, unsigned timeoutMs) override;

    testsupport::Pty& Pty() { return pty_; }

private:
    testsupport::Pty pty_;
    unsigned com_;
};

}  // namespace serialtest
