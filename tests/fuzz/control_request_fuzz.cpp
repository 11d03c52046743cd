// Fuzz target for the control endpoint's request handling: random bytes from
// a client, cut into random pieces, with readings and the link's end coming
// in between, against a session over a small card link kept in memory. No
// toolkit and no display are needed.
//
// Input layout: a sequence of records, each one control byte then data:
//   0x00..0xEF  that many bytes (at most what is left) go to the session
//   0xF0        a port reading: port (byte % 3), levels byte
//   0xF1        an analogue reading: channel (byte % 8), then up to 6 bytes
//   0xF2        the link ends;  0xF3 the link starts again
//   others      a self-test that was started finishes
#include <cstddef>
#include <cstdint>
#include <string>

#include "control/protocol.h"
#include "control/session.h"

namespace {

class MemoryLink : public control::CardLink {
public:
    control::LinkSnapshot snapshot;
    control::LinkListener* listener = nullptr;
    std::function<void(int, const std::string&)> selfTest;

    control::LinkSnapshot Snapshot() const override { return snapshot; }
    control::SetResult SetLine(int port, int bit, control::LineTarget target) override
    {
        if (port < 0 || port >= control::kPortCount || bit < 0 || bit >= control::LinesOf(port))
            __builtin_trap();  // the parser let a line through that the card does not have
        if (!snapshot.linked)
            return control::SetResult::NoCard;
        const auto mask = static_cast<uint8_t>(1u << bit);
        if (target == control::LineTarget::Input)
            snapshot.directions[port] |= mask;
        else
            snapshot.directions[port] &= static_cast<uint8_t>(~mask);
        return control::SetResult::Queued;
    }
    void AddListener(control::LinkListener* l) override { listener = l; }
    void RemoveListener(control::LinkListener* l) override
    {
        if (listener == l)
            listener = nullptr;
    }
    bool StartSelfTest(std::function<void(int, const std::string&)> done) override
    {
        if (selfTest)
            return false;
        selfTest = std::move(done);
        return true;
    }
    void CancelSelfTest() override { selfTest = nullptr; }
};

class Sink : public control::Output {
public:
    std::size_t bytes = 0;
    void Send(const std::string& line) override
    {
        // Every answer is one line: a line end inside would split it.
        if (line.find('\n') != std::string::npos)
            __builtin_trap();
        bytes += line.size() + 1;
    }
    void Close() override {}
    bool Closing() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    MemoryLink link;
    link.snapshot.linked = true;
    Sink out;
    {
        control::Session session(link, out);
        std::size_t i = 0;
        while (i < size) {
            const uint8_t c = data[i++];
            if (c < 0xF0) {
                const std::size_t n = c < size - i ? c : size - i;
                session.Receive(reinterpret_cast<const char*>(data + i), n);
                i += n;
            } else if (c == 0xF0 && i + 2 <= size) {
                const int port = data[i] % 3;
                control::PortReading& r = link.snapshot.ports[port];
                r.known = true;
                r.levels = data[i + 1];
                ++r.sequence;
                i += 2;
                if (link.listener)
                    link.listener->PortRead(port, r);
            } else if (c == 0xF1 && i < size) {
                const int channel = data[i++] % 8;
                std::size_t n = 0;
                while (n < 6 && i + n < size)
                    ++n;
                control::ChannelReading& r = link.snapshot.channels[channel];
                r.known = true;
                r.text.assign(reinterpret_cast<const char*>(data + i), n);
                ++r.sequence;
                i += n;
                if (link.listener)
                    link.listener->ChannelRead(channel, r);
            } else if (c == 0xF2) {
                link.snapshot.linked = false;
                if (link.listener)
                    link.listener->LinkEnded();
            } else if (c == 0xF3) {
                link.snapshot.linked = true;
            } else if (link.selfTest) {
                auto done = std::move(link.selfTest);
                link.selfTest = nullptr;
                done(c & 3, "raport\nwiersz");
            }
        }
    }
    // The parser on its own, on the whole input as one line.
    control::Request r;
    control::Error e;
    std::string detail;
    control::ParseRequest(std::string(reinterpret_cast<const char*>(data), size), &r, &e, &detail);
    return 0;
}
