// The one hand-over between the control endpoint and the card's link. The
// endpoint sees the card only through this interface: a snapshot of what the
// program knows, a line set as a click sets it, the readings as the poll
// cycle accepts them, and the self-test. Everything is called on the thread
// that runs the receive tick (the user-interface thread); nothing here blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace control {

using Clock = std::chrono::steady_clock;

constexpr int kPortCount = 3;      // B, C, D
constexpr int kChannelCount = 8;   // AC0..AC7

// Lines per port: B and D have eight, C only six (RC0..RC5).
constexpr int LinesOf(int port) { return port == 1 ? 6 : 8; }

// What a client asks a line to become.
enum class LineTarget { Low, High, Input };

enum class SetResult {
    Queued,      // the writes are in the queue, in the order a click uses
    NoCard,      // no link: nothing was queued
    NoSuchLine,  // port or bit names no line of the card
};

// The readings of one port: the levels as last read, and the direction image
// (bit set = input) that stood when they were read.
struct PortReading {
    bool known = false;
    uint8_t levels = 0;
    uint8_t directions = 0xFF;
    uint64_t sequence = 0;  // counts accepted readings of this port
    Clock::time_point at{};
};

struct ChannelReading {
    bool known = false;
    char mode = '5';       // '5', '2' or 'D': the range the jumpers chose
    std::string text;      // the reply as received
    uint64_t sequence = 0;
    Clock::time_point at{};
};

struct LinkSnapshot {
    bool linked = false;       // a card was found and the link is up
    bool silent = false;       // the link is up but the card does not answer
    bool searching = false;    // a search for the card is running
    int com = 0;               // the card's COM number while linked
    bool testMode = false;     // the window shows "Test Portów"
    uint8_t directions[kPortCount] = {0xFF, 0xFF, 0xFF};  // image, bit set = input
    uint8_t outputs[kPortCount] = {0xFF, 0xFF, 0xFF};     // output image
    bool writesPending[kPortCount] = {};  // a write of the port waits in the queue
    PortReading ports[kPortCount];
    ChannelReading channels[kChannelCount];
};

// Told of each reading the poll cycle accepts and of the link's end.
class LinkListener {
public:
    virtual ~LinkListener() = default;
    virtual void PortRead(int port, const PortReading& reading) = 0;
    virtual void ChannelRead(int channel, const ChannelReading& reading) = 0;
    // The link went down (port lost, a new search, the program closing).
    virtual void LinkEnded() = 0;
    // A card has been found (again).
    virtual void LinkStarted() {}
    // While replies are watched (CardLink::WatchReplies): the card's reply
    // to a full read of a port, as soon as it has arrived whole, before the
    // receive tick takes it in as a reading (PortRead follows then). The
    // read was sent after every write the queue had for the port by then.
    virtual void PortReplyArrived(int /*port*/, uint8_t /*levels*/, uint8_t /*directions*/) {}
};

class CardLink {
public:
    virtual ~CardLink() = default;

    virtual LinkSnapshot Snapshot() const = 0;

    // Sets line (port, bit) to an output at a level or to an input: the
    // images change and the write letters go into the same queue as a
    // click's, in the same order rules (an output's level before its
    // direction; a line let go is driven high first); the window, if any,
    // shows the line at once as if clicked. A target the line already has
    // queues nothing.
    virtual SetResult SetLine(int port, int bit, LineTarget target) = 0;

    // Asks for PortReplyArrived (on) and gives the request back (off); the
    // link watches the port's bytes only while some request stands.
    virtual void WatchReplies(bool /*on*/) {}

    // Listeners are told in the order they were added; one may remove itself
    // (or another) while being told.
    virtual void AddListener(LinkListener* listener) = 0;
    virtual void RemoveListener(LinkListener* listener) = 0;

    // Runs the card's self-test; done(exit code as `morvik --self-test`
    // gives it: 0 sound, 1 fault, 3 no card; the report text) is called once,
    // later, on the same thread. False (and no call) when a run cannot start.
    virtual bool StartSelfTest(std::function<void(int code, const std::string& report)> done) = 0;
    // Ends a running self-test early (a client went away).
    virtual void CancelSelfTest() = 0;
};

}  // namespace control
