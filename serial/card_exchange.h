// The hand-over through which another part of the program takes the card
// from the poll cycle for a while: at each receive tick it gets the bytes
// that came since the last tick and gives the next command in place of the
// cycle's.
#pragma once

#include <cstdint>
#include <string>

class CardExchange {
public:
    virtual ~CardExchange() = default;
    // reply: the bytes received since the previous tick (the answer to the
    // command given then, if any). Returns the next command, empty for none.
    virtual std::string Exchange(const uint8_t* reply, int length) = 0;
};
