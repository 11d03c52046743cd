// CardLink over the program's shared state and the link's own routines (no
// widgets): works with the window and without one. Its host feeds it: every
// reading the decoder hands to the measurements (ReadingSink) and the link's
// news (LinkEnded/LinkStarted when the port is lost or a search starts).
#pragma once

#include <memory>
#include <vector>

#include "control/card_link.h"
#include "measure/reading_sink.h"

namespace selftest {
class SelfTestRun;
}

namespace control {

class SharedStateLink : public CardLink, public measure::ReadingSink {
public:
    SharedStateLink();
    ~SharedStateLink() override;

    // CardLink
    LinkSnapshot Snapshot() const override;
    SetResult SetLine(int port, int bit, LineTarget target) override;
    void AddListener(LinkListener* listener) override;
    void RemoveListener(LinkListener* listener) override;
    bool StartSelfTest(std::function<void(int code, const std::string& report)> done) override;
    void CancelSelfTest() override;
    void WatchReplies(bool on) override;

    // measure::ReadingSink: the decoder's readings, as the host forwards them.
    void LinkStarted(measure::Clock::time_point at) override;
    void PortRead(int port, uint8_t levels, uint8_t directions, measure::Clock::time_point at) override;
    void AnalogueRead(int channel, char mode, const char* text, measure::Clock::time_point at) override;
    void CycleEnded(bool complete, measure::Clock::time_point at) override;

    // The host's word that the link has gone (port lost, new search, close).
    void LinkGone();

private:
    template <typename F>
    void TellAll(F&& f);
    // On the tick's thread, when the transfer thread has stored bytes.
    void PeekReply();

    struct Token {
        SharedStateLink* owner;
    };
    std::shared_ptr<Token> token_ = std::make_shared<Token>(Token{this});
    int replyWatches_ = 0;

    PortReading ports_[kPortCount];
    ChannelReading channels_[kChannelCount];
    std::vector<LinkListener*> listeners_;
    std::unique_ptr<selftest::SelfTestRun> selfTest_;
    std::function<void(int, const std::string&)> selfTestDone_;
};

}  // namespace control
