// ObslugaUART: the card search and the receive tick. No data of its own.
#pragma once

class CardExchange;

class ObslugaUART {
public:
    virtual ~ObslugaUART();

    // One step of the card search; run by the search timer.
    void DiscoveryStep();
    // Hands the bytes received since the last tick to the reply decoder.
    // With an exchange the tick hands the card's bytes to it, and sends the
    // command it gives, in place of the poll cycle's.
    void ReceiveTick(CardExchange* exchange = nullptr);
    // Tries the card on COM<com> alone with the search's probes and, if it
    // answers, brings the link up as a search would and gives the card the
    // window's whole port setup (it is a card that lost it, or another one).
    // Used when the program follows the card by itself.
    bool TryPort(int com);
};
