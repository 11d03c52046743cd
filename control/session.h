// One client of the control endpoint: reads its request lines, answers them
// through the CardLink and streams its subscription's events. Knows nothing
// of sockets or pipes: bytes come in through Receive and go out through the
// Output it was given, which never blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/card_link.h"
#include "control/protocol.h"

namespace control {

class Output {
public:
    virtual ~Output() = default;
    // Queues one line (without its line end); never blocks.
    virtual void Send(const std::string& line) = 0;
    // Ends the connection once what is queued has gone, as far as it can.
    virtual void Close() = 0;
    // The connection is ending: no more answers are taken.
    virtual bool Closing() const = 0;
};

class Session : public LinkListener {
public:
    Session(CardLink& link, Output& out);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The first line a client gets.
    static std::string Greeting(const LinkSnapshot& s);

    // Bytes from the client; complete lines are answered in order, one
    // request at a time (a later one waits while an answer is pending).
    void Receive(const char* data, std::size_t length);
    // The client has sent part of a line and not its end.
    bool HalfLine() const { return skipping_ || (!in_.empty() && in_.back() != '\n'); }

    void PortRead(int port, const PortReading& reading) override;
    void ChannelRead(int channel, const ChannelReading& reading) override;
    void LinkEnded() override;
    void PortReplyArrived(int port, uint8_t levels, uint8_t directions) override;

private:
    struct Pending;
    void Work();
    // True when the request was answered at once.
    bool Handle(const Request& r);
    // Answers the pending request if it can be; true when answered.
    bool TryPending(const LinkSnapshot& s);
    // A SET's check of a port against a reading taken after its writes.
    void Verify(int port, uint8_t levels, uint8_t directions, const LinkSnapshot& s);
    void Answer(const std::string& line);
    void Event(Clock::time_point at, const std::string& text);

    CardLink& link_;
    Output& out_;
    std::string in_;
    bool skipping_ = false;  // the rest of an over-long line is dropped
    std::unique_ptr<Pending> pending_;
    bool selfTest_ = false;
    bool closed_ = false;
    // The subscription: lines watched, with the last value seen of each.
    std::vector<LineName> watched_;
    std::vector<std::string> lastSeen_;
};

// A value as GET and EVENT show it: "1"/"0" for a digital line, the
// channel's reading as the card gave it; empty while unknown.
std::string ValueOf(const LineName& line, const LinkSnapshot& s);

}  // namespace control
