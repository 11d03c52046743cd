#include "control/shared_state_link.h"

#include <algorithm>
#include <atomic>

#include <wx/app.h>
#include <wx/radiobox.h>
#include <wx/timer.h>

#include "app/link_state.h"
#include "app/shared_state.h"
#include "card/procedury_ogolne.h"
#include "selftest/run.h"
#include "serial/transfer_hold.h"

namespace control {

namespace {
// A look at a reply never waits long for the transfer thread; the tick
// takes the reply in anyway.
constexpr uint32_t kPeekHoldMs = 10;
}  // namespace

SharedStateLink::SharedStateLink() = default;

SharedStateLink::~SharedStateLink()
{
    token_->owner = nullptr;
    if (replyWatches_ > 0)
        g_transferHold.WatchReceived(nullptr);
    if (selfTest_) {
        selfTest_->onFinished = nullptr;
        selfTest_->Cancel();
    }
}

LinkSnapshot SharedStateLink::Snapshot() const
{
    LinkSnapshot s;
    s.linked = g_linkActive;
    s.silent = g_cardSilent;
    s.searching = g_timerSearch != nullptr && g_timerSearch->IsRunning();
    s.com = s.linked ? g_probePort : 0;
    // The mode lives only in the window's choice; without a window the
    // lines are shown as in "Konfiguracja Portów".
    s.testMode = g_radioBoxMode != nullptr && g_radioBoxMode->GetSelection() != 0;
    for (int p = 0; p < kPortCount; ++p) {
        s.directions[p] = g_portDir[p];
        s.outputs[p] = g_portOut[p];
        s.ports[p] = ports_[p];
    }
    for (wxUniChar c : g_pendingWrites) {
        const wxChar letter = static_cast<wxChar>(c);
        for (int p = 0; p < kPortCount; ++p)
            if (letter == wxT("BCD")[p] || letter == wxT("bcd")[p])
                s.writesPending[p] = true;
    }
    for (int c = 0; c < kChannelCount; ++c)
        s.channels[c] = channels_[c];
    return s;
}

SetResult SharedStateLink::SetLine(int port, int bit, LineTarget target)
{
    if (port < 0 || port >= kPortCount || bit < 0 || bit >= LinesOf(port))
        return SetResult::NoSuchLine;
    if (!g_linkActive)
        return SetResult::NoCard;
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    const bool input = (g_portDir[port] & mask) != 0;
    const wxChar directionLetter = wxT("BCD")[port];
    const wxChar outputLetter = wxT("bcd")[port];
    ProceduryOgolne proc;
    if (target == LineTarget::Input) {
        if (input)
            return SetResult::Queued;
        // As a click lets a line go: driven high first, then made an input.
        g_portDir[port] = static_cast<uint8_t>(g_portDir[port] | mask);
        g_portOut[port] = static_cast<uint8_t>(g_portOut[port] | mask);
        proc.QueueWriteLetter(outputLetter);
        proc.QueueWriteLetter(directionLetter);
    } else {
        const bool high = target == LineTarget::High;
        const bool levelRight = ((g_portOut[port] & mask) != 0) == high;
        if (!levelRight) {
            g_portOut[port] = static_cast<uint8_t>(high ? (g_portOut[port] | mask) : (g_portOut[port] & ~mask));
            proc.QueueWriteLetter(outputLetter);
        }
        if (input) {
            // The level went to the latch first: the line drives it at once.
            g_portDir[port] = static_cast<uint8_t>(g_portDir[port] & ~mask);
            proc.QueueWriteLetter(directionLetter);
        }
    }
    // The window shows the line as a click would have left it.
    proc.RefreshLines();
    return SetResult::Queued;
}

void SharedStateLink::WatchReplies(bool on)
{
    replyWatches_ += on ? 1 : -1;
    if (on && replyWatches_ == 1) {
        // Called on the transfer thread: it only posts, once until taken.
        auto posted = std::make_shared<std::atomic<bool>>(false);
        g_transferHold.WatchReceived([token = token_, posted] {
            wxAppConsole* app = wxAppConsole::GetInstance();
            if (app == nullptr || posted->exchange(true))
                return;
            app->CallAfter([token, posted] {
                posted->store(false);
                if (token->owner != nullptr)
                    token->owner->PeekReply();
            });
        });
    } else if (!on && replyWatches_ == 0) {
        g_transferHold.WatchReceived(nullptr);
    }
}

void SharedStateLink::PeekReply()
{
    // The reply of a port read placed at the last tick, taken exactly as the
    // tick will take it (two hex digits, nothing else), only looked at: the
    // tick still takes it in and the poll cycle goes on as ever.
    int port;
    switch (g_replyState) {
    case AwaitPortB: port = 0; break;
    case AwaitPortC: port = 1; break;
    case AwaitPortD: port = 2; break;
    default: return;
    }
    if (replyWatches_ <= 0 || !g_linkActive || g_timerRx == nullptr)
        return;
    // A self-test runs its own commands on the tick meanwhile; the poll
    // cycle's state stands still until it ends.
    if (dynamic_cast<selftest::SelfTestRun*>(g_timerRx->GetOwner()) != nullptr)
        return;
    // The transfer thread has just stored the bytes; it parks at once.
    if (g_transferHold.Hold(kPeekHoldMs) != TransferHold::HoldResult::Held)
        return;
    const bool sent = g_txRead == g_txWrite;
    const long length = g_rxWrite - g_rxRead;
    uint8_t reply[3] = {};
    if (length == 2) {
        reply[0] = g_rxRead[0];
        reply[1] = g_rxRead[1];
    }
    g_transferHold.Release();
    if (!sent || length != 2 || !ProceduryOgolne::IsHexDigit(reply[0]) || !ProceduryOgolne::IsHexDigit(reply[1]))
        return;
    const auto levels = static_cast<uint8_t>(ProceduryOgolne().ParseHex(reinterpret_cast<const char*>(reply)));
    const uint8_t directions = g_portDir[port];
    TellAll([&](LinkListener& l) { l.PortReplyArrived(port, levels, directions); });
}

void SharedStateLink::AddListener(LinkListener* listener)
{
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void SharedStateLink::RemoveListener(LinkListener* listener)
{
    // Emptied, not erased: a listener may go while the others are told.
    std::replace(listeners_.begin(), listeners_.end(), listener, static_cast<LinkListener*>(nullptr));
}

template <typename F>
void SharedStateLink::TellAll(F&& f)
{
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        if (LinkListener* l = listeners_[i])
            f(*l);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), nullptr), listeners_.end());
}

bool SharedStateLink::StartSelfTest(std::function<void(int, const std::string&)> done)
{
    if (selfTest_ && selfTest_->Running())
        return false;
    selfTest_ = std::make_unique<selftest::SelfTestRun>();
    if (!selfTest_->Start()) {
        selfTest_.reset();
        return false;
    }
    selfTestDone_ = std::move(done);
    selfTest_->onFinished = [this] {
        const int code = selfTest_->LinkLost() ? 3
                         : selfTest_->GetSequence().Result() == selftest::Outcome::Passed ? 0
                                                                                            : 1;
        const std::string report = selfTest_->ReportText();
        auto done = std::move(selfTestDone_);
        selfTestDone_ = nullptr;
        if (done)
            done(code, report);
    };
    return true;
}

void SharedStateLink::CancelSelfTest()
{
    selfTestDone_ = nullptr;
    if (selfTest_ && selfTest_->Running())
        selfTest_->Cancel();
}

void SharedStateLink::LinkStarted(measure::Clock::time_point)
{
    for (auto& p : ports_)
        p.known = false;
    for (auto& c : channels_)
        c.known = false;
    TellAll([](LinkListener& l) { l.LinkStarted(); });
}

void SharedStateLink::PortRead(int port, uint8_t levels, uint8_t directions, measure::Clock::time_point at)
{
    if (port < 0 || port >= kPortCount)
        return;
    PortReading& r = ports_[port];
    r.known = true;
    r.levels = levels;
    r.directions = directions;
    ++r.sequence;
    r.at = at;
    const PortReading copy = r;
    TellAll([&](LinkListener& l) { l.PortRead(port, copy); });
}

void SharedStateLink::AnalogueRead(int channel, char mode, const char* text, measure::Clock::time_point at)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    ChannelReading& r = channels_[channel];
    r.known = true;
    r.mode = mode;
    r.text = text != nullptr ? text : "";
    ++r.sequence;
    r.at = at;
    const ChannelReading copy = r;
    TellAll([&](LinkListener& l) { l.ChannelRead(channel, copy); });
}

void SharedStateLink::CycleEnded(bool, measure::Clock::time_point) {}

void SharedStateLink::LinkGone()
{
    for (auto& p : ports_)
        p.known = false;
    for (auto& c : channels_)
        c.known = false;
    TellAll([](LinkListener& l) { l.LinkEnded(); });
}

}  // namespace control
