// ObslugaUART: the card search and the receive tick. No data of its own.
#pragma once

class ObslugaUART {
public:
    virtual ~ObslugaUART();

    // One step of the card search; run by the search timer.
    void DiscoveryStep();
    // Hands the bytes received since the last tick to the reply decoder.
    void ReceiveTick();
};
