// The far end of a serial line, as the port tests see it: a COM number that
// the program under test can open, and the bytes that cross the line. It
// holds no descriptor or handle, so that every platform can provide the far
// end its own way (a pseudo-terminal master, one end of a null-modem pair).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace serialtest {

class Peer {
public:
    virtual ~Peer() = default;
    // The COM number under which the program reaches this line.
    virtual unsigned ComNumber() const = 0;
    // The device sends these bytes to the program.
    virtual void Send(const std::string& bytes) = 0;
    // What the program has sent: returns as soon as n bytes have come, or
    // with what has come when timeoutMs have passed.
    virtual std::string Receive(std::size_t n, unsigned timeoutMs) = 0;
};

// A fresh line with a peer at its far end, reachable as COM<com>; com 0 lets
// the platform choose the number.
std::unique_ptr<Peer> MakePeer(unsigned com = 0);

// The virtual card, answering on a line of its own as the real card would.
class Card {
public:
    virtual ~Card() = default;
    virtual unsigned ComNumber() const = 0;
};

// Null when the card cannot be started here; the test is then skipped.
std::unique_ptr<Card> StartCard();

// A COM number that names no device here.
unsigned MissingComNumber();

}  // namespace serialtest
