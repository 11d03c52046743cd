#include "control/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace control {

namespace {

// A write that has not shown in a reading by then was not taken.
constexpr auto kSetWait = std::chrono::seconds(3);
// Requests waiting behind an unanswered one: a client that floods them is
// cut off rather than have them kept without end.
constexpr std::size_t kMaxWaitingInput = 64 * 1024;

const char* RangeOf(char mode)
{
    switch (mode) {
    case '5': return "0-5V";
    case '2': return "0-2.5V";
    default: return "0-1023";
    }
}

std::string Trimmed(const std::string& text)
{
    std::string t;
    for (char c : text)
        if (static_cast<unsigned char>(c) > ' ' && c != 0x7f)
            t += c;
    return t;
}

// The time of a reading on the wall clock, as seconds with milliseconds.
std::string WallTime(Clock::time_point at)
{
    const auto wall = std::chrono::system_clock::now() -
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(Clock::now() - at);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}

}  // namespace

std::string ValueOf(const LineName& line, const LinkSnapshot& s)
{
    if (line.Analogue()) {
        const ChannelReading& c = s.channels[line.bit];
        return c.known ? Trimmed(c.text) : std::string();
    }
    const PortReading& p = s.ports[line.port];
    if (!p.known)
        return {};
    return (p.levels >> line.bit) & 1 ? "1" : "0";
}

struct Session::Pending {
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending()
    {
        if (watching != nullptr)
            watching->WatchReplies(false);
    }
    Request request;
    // A SET hears of its ports' replies as they arrive.
    CardLink* watching = nullptr;
    uint64_t since[kPortCount] = {};
    uint64_t sinceChannel[kChannelCount] = {};
    Clock::time_point deadline{};
    bool verified[kPortCount] = {};
    std::string failed;
};

Session::Session(CardLink& link, Output& out) : link_(link), out_(out)
{
    link_.AddListener(this);
}

Session::~Session()
{
    closed_ = true;
    link_.RemoveListener(this);
    if (selfTest_)
        link_.CancelSelfTest();
}

std::string Session::Greeting(const LinkSnapshot& s)
{
    return "MORVIK " + std::to_string(kProtocolVersion) + " com=" + std::to_string(s.com);
}

void Session::Answer(const std::string& line)
{
    if (!closed_)
        out_.Send(line);
}

void Session::Receive(const char* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (skipping_)
                skipping_ = false;
            else
                in_ += c;
            continue;
        }
        if (skipping_)
            continue;
        in_ += c;
        // The part of the line since its last line end.
        const std::size_t start = in_.rfind('\n');
        const std::size_t partial = start == std::string::npos ? in_.size() : in_.size() - start - 1;
        if (partial > kMaxLine) {
            in_.resize(in_.size() - partial);
            in_ += '\x01';  // stands for the over-long line, answered in turn
            in_ += '\n';
            skipping_ = true;
        }
    }
    if (pending_ && in_.size() > kMaxWaitingInput) {
        Answer(ErrorLine(Error::TooSlow));
        closed_ = true;
        out_.Close();
        return;
    }
    Work();
}

void Session::Work()
{
    while (!closed_ && !pending_ && !selfTest_ && !out_.Closing()) {
        const std::size_t end = in_.find('\n');
        if (end == std::string::npos)
            return;
        const std::string line = in_.substr(0, end);
        in_.erase(0, end + 1);
        if (line == "\x01") {
            Answer(ErrorLine(Error::LineTooLong));
            continue;
        }
        Request r;
        Error error;
        std::string detail;
        if (!ParseRequest(line, &r, &error, &detail)) {
            Answer(ErrorLine(error, detail));
            continue;
        }
        Handle(r);
    }
}

bool Session::Handle(const Request& r)
{
    const LinkSnapshot s = link_.Snapshot();
    switch (r.verb) {
    case Verb::Ping:
        Answer("OK");
        return true;
    case Verb::Info: {
        std::string line = "OK com=" + std::to_string(s.com) + " link=" +
                           (s.linked ? (s.silent ? "silent" : "up") : s.searching ? "searching" : "down") +
                           " mode=" + (s.testMode ? "test" : "config");
        for (int p = 0; p < kPortCount; ++p)
            for (int b = 0; b < LinesOf(p); ++b) {
                const LineName n{p, b};
                const std::string v = ValueOf(n, s);
                line += " " + NameOf(n) + "=" + ((s.directions[p] >> b) & 1 ? "in" : "out") + "," +
                        (v.empty() ? "?" : v);
            }
        for (int c = 0; c < kChannelCount; ++c) {
            const LineName n{-1, c};
            const std::string v = ValueOf(n, s);
            line += " " + NameOf(n) + "=" + (v.empty() ? "?" : v) + "," + RangeOf(s.channels[c].mode);
        }
        Answer(line);
        return true;
    }
    case Verb::Get:
    case Verb::Set: {
        if (!s.linked) {
            Answer(ErrorLine(Error::NoCard));
            return true;
        }
        pending_ = std::make_unique<Pending>();
        pending_->request = r;
        pending_->deadline = Clock::now() + kSetWait;
        for (int p = 0; p < kPortCount; ++p)
            pending_->since[p] = s.ports[p].sequence;
        for (int c = 0; c < kChannelCount; ++c)
            pending_->sinceChannel[c] = s.channels[c].sequence;
        if (r.verb == Verb::Set) {
            // A line made an output at the level its latch already holds
            // needs only a direction write; it goes last, so that an output
            // write of the same request (if any) is the port's first: each
            // write sends the whole image as it stands when it goes out.
            std::vector<SetItem> items = r.sets;
            std::stable_partition(items.begin(), items.end(), [&s](const SetItem& item) {
                const uint8_t mask = static_cast<uint8_t>(1u << item.line.bit);
                const bool input = (s.directions[item.line.port] & mask) != 0;
                const bool high = (s.outputs[item.line.port] & mask) != 0;
                return !(item.value != SetItem::Input && input && high == (item.value == SetItem::High));
            });
            pending_->watching = &link_;
            link_.WatchReplies(true);
            for (const SetItem& item : items) {
                const LineTarget t = item.value == SetItem::Input  ? LineTarget::Input
                                     : item.value == SetItem::High ? LineTarget::High
                                                                   : LineTarget::Low;
                if (link_.SetLine(item.line.port, item.line.bit, t) != SetResult::Queued) {
                    pending_.reset();
                    Answer(ErrorLine(Error::NoCard));
                    return true;
                }
            }
        }
        return TryPending(link_.Snapshot());
    }
    case Verb::Mon: {
        // Without a link no reading would ever come, nor its end.
        if (!s.linked) {
            Answer(ErrorLine(Error::NoCard));
            return true;
        }
        watched_ = r.lines;
        lastSeen_.clear();
        for (const LineName& n : watched_)
            lastSeen_.push_back(ValueOf(n, s));
        Answer("OK");
        return true;
    }
    case Verb::Unmon:
        watched_.clear();
        lastSeen_.clear();
        Answer("OK");
        return true;
    case Verb::SelfTest: {
        if (!s.linked) {
            Answer(ErrorLine(Error::NoCard));
            return true;
        }
        const bool started = link_.StartSelfTest([this](int code, const std::string& report) {
            selfTest_ = false;
            std::size_t start = 0;
            while (start < report.size()) {
                std::size_t end = report.find('\n', start);
                if (end == std::string::npos)
                    end = report.size();
                Answer("REPORT " + report.substr(start, end - start));
                start = end + 1;
            }
            Answer("OK " + std::to_string(code));
            Work();
        });
        if (!started) {
            Answer(ErrorLine(Error::Busy));
            return true;
        }
        selfTest_ = true;
        return false;
    }
    }
    return true;
}

bool Session::TryPending(const LinkSnapshot& s)
{
    if (!pending_)
        return false;
    Pending& p = *pending_;
    const Request& r = p.request;
    if (r.verb == Verb::Get) {
        std::string line = "OK";
        for (const LineName& n : r.lines) {
            const bool read = n.Analogue() ? s.channels[n.bit].sequence > p.sinceChannel[n.bit]
                                           : s.ports[n.port].sequence > p.since[n.port];
            const std::string v = ValueOf(n, s);
            if (v.empty() || (r.fresh && !read))
                return false;
            line += " " + NameOf(n) + "=" + v;
        }
        pending_.reset();
        Answer(line);
        return true;
    }
    // SET: each port named is verified by its first reading taken after its
    // writes have left the queue.
    bool all = true;
    for (const SetItem& item : r.sets) {
        const int port = item.line.port;
        if (!p.verified[port]) {
            all = false;
            continue;
        }
    }
    if (!all && Clock::now() < p.deadline)
        return false;
    std::string line;
    if (!all)
        line = ErrorLine(Error::NotTaken, "brak odczytu po zapisie");
    else if (!p.failed.empty())
        line = ErrorLine(Error::NotTaken, p.failed);
    else
        line = "OK";
    pending_.reset();
    Answer(line);
    return true;
}

void Session::Event(Clock::time_point at, const std::string& text)
{
    Answer("EVENT " + WallTime(at) + " " + text);
}

void Session::PortRead(int port, const PortReading& reading)
{
    if (closed_)
        return;
    const LinkSnapshot s = link_.Snapshot();
    for (std::size_t i = 0; i < watched_.size(); ++i) {
        const LineName& n = watched_[i];
        if (n.port != port)
            continue;
        const std::string v = ValueOf(n, s);
        if (!lastSeen_[i].empty() && v != lastSeen_[i])
            Event(reading.at, NameOf(n) + "=" + v);
        lastSeen_[i] = v;
    }
    Verify(port, reading.levels, reading.directions, s);
    if (TryPending(s))
        Work();
}

void Session::PortReplyArrived(int port, uint8_t levels, uint8_t directions)
{
    if (closed_ || !pending_)
        return;
    const LinkSnapshot s = link_.Snapshot();
    Verify(port, levels, directions, s);
    if (TryPending(s))
        Work();
}

void Session::Verify(int port, uint8_t levels, uint8_t directions, const LinkSnapshot& s)
{
    if (!pending_ || pending_->request.verb != Verb::Set || s.writesPending[port] || pending_->verified[port])
        return;
    Pending& p = *pending_;
    bool named = false;
    for (const SetItem& item : p.request.sets) {
        if (item.line.port != port)
            continue;
        named = true;
        // Checked against the images: a later click or write may have
        // changed the line again, and the last one wins.
        const uint8_t mask = static_cast<uint8_t>(1u << item.line.bit);
        const bool input = (s.directions[port] & mask) != 0;
        bool right = ((directions & mask) != 0) == input;
        if (!input)
            right = right && ((levels & mask) != 0) == ((s.outputs[port] & mask) != 0);
        if (!right && p.failed.find(NameOf(item.line)) == std::string::npos)
            p.failed += (p.failed.empty() ? "" : " ") + NameOf(item.line);
    }
    if (named)
        p.verified[port] = true;
}

void Session::ChannelRead(int channel, const ChannelReading& reading)
{
    if (closed_)
        return;
    const LinkSnapshot s = link_.Snapshot();
    for (std::size_t i = 0; i < watched_.size(); ++i) {
        const LineName& n = watched_[i];
        if (!n.Analogue() || n.bit != channel)
            continue;
        const std::string v = ValueOf(n, s);
        if (v != lastSeen_[i] && !v.empty())
            Event(reading.at, NameOf(n) + "=" + v);
        lastSeen_[i] = v;
    }
    if (TryPending(s))
        Work();
}

void Session::LinkEnded()
{
    if (closed_)
        return;
    if (pending_) {
        pending_.reset();
        Answer(ErrorLine(Error::NoCard));
    }
    if (!watched_.empty()) {
        watched_.clear();
        lastSeen_.clear();
        Answer("END " + std::string(ErrorText(Error::NoCard)));
    }
    Work();
}

}  // namespace control
