// The Windows far end of a line: one end of a null-modem pair whose other end
// is the COM port the program opens. The test script makes the pairs and the
// virtual card before the tests start and names them in the environment:
//   MORVIK_WINE_LINES       port:far,...  pairs asked for by their number
//   MORVIK_WINE_POOL_LINES  port:far,...  pairs handed out for "any number"
//   MORVIK_WINE_CARD        port          the virtual card
//   MORVIK_WINE_MASKED      port          a number that names no device
// The pairs live for the whole run, so a "fresh" line is a pair emptied of
// whatever an earlier test left on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/serial/far_end_win32.h"
#include "tests/serial/peer.h"

namespace serialtest {

namespace {

class PairPeer : public Peer {
public:
    explicit PairPeer(const wintest::Line& line) : line_(line)
    {
        wintest::DrainPort(line_.port);
        far_ = std::make_unique<wintest::FarEnd>(line_.farCom);
        EXPECT_TRUE(far_->IsOpen()) << "far end COM" << line_.farCom << " of COM" << line_.port;
        far_->Drain(50);
    }

    unsigned ComNumber() const override { return line_.port; }

    void Send(const std::string& bytes) override
    {
        EXPECT_TRUE(far_->Send(bytes)) << "the peer could not send";
    }

    std::string Receive(std::size_t n, unsigned timeoutMs) override
    {
        return far_->Receive(n, timeoutMs);
    }

private:
    wintest::Line line_;
    std::unique_ptr<wintest::FarEnd> far_;
};

class ScriptCard : public Card {
public:
    explicit ScriptCard(unsigned com) : com_(com) {}
    unsigned ComNumber() const override { return com_; }

private:
    unsigned com_;
};

}  // namespace

std::unique_ptr<Peer> MakePeer(unsigned com)
{
    const std::vector<wintest::Line> lines = wintest::LinesFromEnv("MORVIK_WINE_LINES");
    if (com == 0) {
        // Round the pool, so that a line is used again as late as possible.
        const std::vector<wintest::Line> pool = wintest::LinesFromEnv("MORVIK_WINE_POOL_LINES");
        static std::size_t next = 0;
        if (!pool.empty())
            return std::make_unique<PairPeer>(pool[next++ % pool.size()]);
        ADD_FAILURE() << "MORVIK_WINE_POOL_LINES is set by scripts/test-wine.sh";
        return std::make_unique<PairPeer>(wintest::Line{});
    }
    for (const wintest::Line& line : lines) {
        if (line.port == com)
            return std::make_unique<PairPeer>(line);
    }
    ADD_FAILURE() << "no line for COM" << com << " in MORVIK_WINE_LINES (scripts/test-wine.sh)";
    return std::make_unique<PairPeer>(wintest::Line{});
}

std::unique_ptr<Card> StartCard()
{
    const unsigned com = wintest::ComFromEnv("MORVIK_WINE_CARD");
    if (com == 0)
        return nullptr;
    // The card answers whatever it gets; a fresh start has nothing waiting.
    wintest::DrainPort(com);
    return std::make_unique<ScriptCard>(com);
}

unsigned MissingComNumber()
{
    const unsigned com = wintest::ComFromEnv("MORVIK_WINE_MASKED");
    EXPECT_NE(com, 0u) << "MORVIK_WINE_MASKED is set by scripts/test-wine.sh";
    return com;
}

}  // namespace serialtest
