#include "tests/serial/peer_posix.h"

#include <gtest/gtest.h>

#include "tests/serial/card_process.h"

namespace serialtest {

namespace {

// Nothing of this process may resolve a COM number before its home is masked.
class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Home(); }
};

[[maybe_unused]] ::testing::Environment* const kHomeEnvironment =
    ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

class VirtualCard : public Card {
public:
    explicit VirtualCard(unsigned com) : process_({std::to_string(com)}), com_(com) {}
    bool Ready() const { return process_.Ready(); }
    unsigned ComNumber() const override { return com_; }

private:
    CardProcess process_;
    unsigned com_;
};

}  // namespace

testsupport::MaskedHome& Home()
{
    static testsupport::MaskedHome home;
    return home;
}

unsigned FreshComNumber()
{
    static unsigned next = 7;
    return next++;
}

PtyPeer::PtyPeer(unsigned com) : com_(com)
{
    Home().Point(com_, pty_.SlavePath());
}

PtyPeer::~PtyPeer()
{
    Home().Mask(com_);
}

void PtyPeer::Send(const std::string& bytes)
{
    EXPECT_TRUE(pty_.Send(bytes)) << "the peer could not send";
}

std::string PtyPeer::Receive(std::size_t n, unsigned timeoutMs)
{
    return pty_.Receive(n, timeoutMs);
}

std::unique_ptr<Peer> MakePeer(unsigned com)
{
    return std::make_unique<PtyPeer>(com ? com : FreshComNumber());
}

std::unique_ptr<Card> StartCard()
{
    if (CardProcess::Binary().empty())
        return nullptr;
    auto card = std::make_unique<VirtualCard>(FreshComNumber());
    EXPECT_TRUE(card->Ready()) << "the virtual card did not start";
    return card;
}

unsigned MissingComNumber()
{
    Home();
    return 200;
}

}  // namespace serialtest
