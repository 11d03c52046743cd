#include "selftest/sequence.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "card/procedury_ogolne.h"

namespace selftest {

namespace {

constexpr char kEsc = 27;
constexpr char kPortLetters[] = "BCD";
constexpr char kAdcModeChars[] = "52D";
// A read sent this many times without an answer: the card has stopped
// answering.
constexpr int kTries = 3;
// An answer later than any so far by this many ticks is taken as lost.
constexpr int kLostTicks = 10;
// Ticks without a settled line (bytes that never stop, answers owed that
// never come) after which the card counts as silent too.
constexpr int kGiveUpTicks = 30;
// Ticks count turns, not time: on a loaded machine they come late and then
// close together, and the card's process may not run for a while. So a
// read is sent again only a tick's time after the last send, and the card
// counts as silent only once this long has passed since the read was
// first sent (or, for a line that never settles, since the last send).
constexpr long long kTickMs = 50;
constexpr long long kSilentMs = 2000;
// The most of one gap between ticks that counts towards kSilentMs.
constexpr long long kAwakeGapMs = 250;

int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

std::string PortCommand(char kind, int port, uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%c%c%c%02X", kEsc, kind, kPortLetters[port], value);
    return text;
}

// The port bytes of one step: inputs are direction bits set, and every
// output latch (an input's too) holds the level its line should read. Port
// C's bits 6 and 7 stay inputs at 1.
void StepImages(const Step& s, uint8_t dir[3], uint8_t out[3])
{
    for (int p = 0; p < 3; ++p) {
        dir[p] = p == 1 ? 0xC0 : 0x00;
        out[p] = p == 1 ? 0xC0 : 0x00;
    }
    for (int line = 0; line < kLineCount; ++line) {
        const uint8_t mask = static_cast<uint8_t>(1u << BitOf(line));
        if ((s.inputs >> line) & 1u)
            dir[PortOf(line)] |= mask;
        if ((s.high >> line) & 1u)
            out[PortOf(line)] |= mask;
    }
}

uint32_t Bit(int line)
{
    return 1u << line;
}

// The coded plan, one row per jumpered pair: the level its driver sets in
// each step. In the first eight steps the pair's lower line drives and the
// upper one reads; the last eight are the first eight backwards with the
// upper line driving. Two joined nets read L wherever either is driven L, so
// what matters is each row's set of L steps (within either half):
//  - no two rows have the same set, none a set within another's, and no
//    row's set is the union of two other rows' sets: joined pairs read L in
//    a step where each alone reads H (so both are faulty), and their
//    readings are no sound pair's and no other two joined pairs' (so the
//    joined lines name each other and no one else, with a second fault too);
//  - the sets of any three rows leave a step out: up to three joined pairs
//    still read H somewhere and never look held low;
//  - every row has L steps and H steps in each half: each line reads while
//    its partner drives L (a cut line or a missing jumper shows only while
//    reading) and both lines of a held pair read one level throughout.
// Eight steps a half hold eleven such rows (a search over seven found no
// more than eight); shorter codes tried (seven a half with three L each,
// or four in the second half) got the verdicts on two separate shorts, or
// on a short beside a cut line, wrong. The
// rows and the order of the steps keep the port images that change from one
// step to the next few: 30 writes of levels in 16 steps.
const char* const kCodes[kLineCount / 2] = {
    "LHHHHHLH" "HLHHHHHL",  // RB0-RB1
    "HLLHHHHH" "HHHHHLLH",  // RB2-RB3
    "HHHLLLHH" "HHLLLHHH",  // RB4-RB5
    "HHHLHHLH" "HLHHLHHH",  // RB6-RB7
    "LLHHHHHH" "HHHHHHLL",  // RC0-RC1
    "HHLHHHHL" "LHHHHLHH",  // RC2-RC3
    "HHLLHHHH" "HHHHLLHH",  // RC4-RC5
    "HLHHHLHH" "HHLHHHLH",  // RD0-RD1
    "HHHHLHHL" "LHHLHHHH",  // RD2-RD3
    "HHHHHLLL" "LLLHHHHH",  // RD4-RD5
    "LHHHLHHH" "HHHLHHHL",  // RD6-RD7
};
constexpr int kCodedSteps = 16;
constexpr int kLowerDrives = 8;  // steps in which the lower line of a pair drives

// One number as the card writes it: digits, with one decimal point among
// them for the voltage ranges; a conversion result has at most four digits.
// Two answers run together are not one ("4.394.39", "898898").
bool AdcWellFormed(const std::string& text, char mode)
{
    if (text.empty() || text.size() > 8)
        return false;
    bool point = false;
    int digits = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point && mode != 'D' && digits > 0) {
            point = true;
        } else {
            return false;
        }
    }
    return text.back() != '.' && (mode != 'D' || digits <= 4);
}

// A well-formed value within its mode's range.
bool AdcValueSound(const std::string& text, char mode)
{
    if (!AdcWellFormed(text, mode))
        return false;
    const double value = std::strtod(text.c_str(), nullptr);
    const double top = mode == '5' ? 5.0 : mode == '2' ? 2.5 : 1023.0;
    return value >= 0.0 && value <= top;
}

}  // namespace

bool Few(std::size_t n)
{
    // Polish: 2, 3, 4, 22, 23, 24 ... take the plural of few.
    return n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14);
}

std::string Counted(std::size_t n, const char* one, const char* few, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : Few(n) ? few : many);
}

namespace {

const char* Level(bool high)
{
    return high ? "H" : "L";
}

}  // namespace

int PortOf(int line)
{
    return line < 8 ? 0 : line < 14 ? 1 : 2;
}

int BitOf(int line)
{
    return line < 8 ? line : line < 14 ? line - 8 : line - 14;
}

std::string LineName(int line)
{
    return std::string("R") + kPortLetters[PortOf(line)] + static_cast<char>('0' + BitOf(line));
}

int PartnerOf(int line)
{
    return BitOf(line) % 2 == 0 ? line + 1 : line - 1;
}

std::string FixtureText()
{
    std::string text;
    for (int line = 0; line < kLineCount; line += 2) {
        if (!text.empty())
            text += ", ";
        text += LineName(line) + "-" + LineName(line + 1);
    }
    return text;
}

const std::vector<Step>& Sequence::StepsOf(Plan plan)
{
    static const std::vector<Step> coded = [] {
        std::vector<Step> list(kCodedSteps);
        for (int s = 0; s < kCodedSteps; ++s) {
            for (int pair = 0; pair < kLineCount / 2; ++pair) {
                const int lower = 2 * pair;
                list[s].inputs |= Bit(s < kLowerDrives ? lower + 1 : lower);
                if (kCodes[pair][s] == 'H')
                    list[s].high |= Bit(lower) | Bit(lower + 1);
            }
        }
        return list;
    }();
    // Pair by pair, each way round, first with the driver high and the rest
    // low, then the other way: 44 steps.
    static const std::vector<Step> pairByPair = [] {
        std::vector<Step> list;
        const uint32_t all = (1u << kLineCount) - 1;
        for (const bool high : {true, false}) {
            for (int line = 0; line < kLineCount; line += 2) {
                const uint32_t pair = Bit(line) | Bit(line + 1);
                for (const int input : {line + 1, line})
                    list.push_back(Step{Bit(input), high ? pair : all & ~pair});
            }
        }
        return list;
    }();
    return plan == Plan::Coded ? coded : pairByPair;
}

Sequence::Sequence(Plan plan) : planKind_(plan)
{
    BuildPlan();
}

void Sequence::BuildPlan()
{
    const std::vector<Step>& steps = Steps();
    readings_.assign(steps.size(), std::vector<int>(3, -1));
    // What the card holds is not known at the start: everything is written.
    int dir[3] = {-1, -1, -1};
    int out[3] = {-1, -1, -1};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        uint8_t wantDir[3], wantOut[3];
        StepImages(steps[i], wantDir, wantOut);
        // Levels before directions: a line the window left an output is set
        // to its pair's level before its partner becomes one.
        for (int p = 0; p < 3; ++p) {
            if (out[p] != wantOut[p]) {
                plan_.push_back(Op{Kind::Write, PortCommand('W', p, wantOut[p])});
                out[p] = wantOut[p];
            }
        }
        for (int p = 0; p < 3; ++p) {
            if (dir[p] != wantDir[p]) {
                plan_.push_back(Op{Kind::Write, PortCommand('S', p, wantDir[p])});
                dir[p] = wantDir[p];
            }
        }
        for (int p = 0; p < 3; ++p) {
            Op read{Kind::ReadPort, std::string{kEsc, 'R', 'H', kPortLetters[p]}};
            read.step = static_cast<int>(i);
            read.port = p;
            plan_.push_back(read);
        }
    }
    for (int m = 0; m < kAdcModes; ++m) {
        for (int ch = 0; ch < kAdcChannels; ++ch) {
            Op read{Kind::ReadAdc,
                    std::string{kEsc, '1', 'A', kAdcModeChars[m], static_cast<char>('0' + ch)}};
            read.mode = m;
            read.channel = ch;
            plan_.push_back(read);
        }
    }
}

void ReplyGate::Sent(bool answered)
{
    awaiting_ = answered;
    answered_ = false;
    answer_.clear();
    sends_ = 0;
    owedSince_.clear();
    lastSend_ = tick_;
    lastSendMs_ = nowMs_;
    lastSendAwake_ = awakeMs_;
    firstSendAwake_ = awakeMs_;
    bytesSinceSend_ = false;
    if (answered)
        Resent();
}

void ReplyGate::Resent()
{
    ++sends_;
    owedSince_.push_back(tick_);
    lastSend_ = tick_;
    lastSendMs_ = nowMs_;
    lastSendAwake_ = awakeMs_;
    bytesSinceSend_ = false;
}

ReplyGate::Turn ReplyGate::Take(const uint8_t* bytes, int length,
                                const std::function<Shape(const std::string&)>& shape, long long nowMs)
{
    if (tick_ > 0)  // nowMs_ is still the tick before's
        awakeMs_ += std::min(std::max(nowMs - nowMs_, 0LL), kAwakeGapMs);
    ++tick_;
    nowMs_ = nowMs;
    if (bytes == nullptr || length <= 0) {
        ++quiet_;
    } else {
        quiet_ = 0;
        bytesSinceSend_ = true;
        const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        // Only sends of the awaited read are owed, so a whole answer is an
        // answer to it, whichever send it answers (the oldest owed, as the
        // card answers in order). Bytes that may be several answers are one
        // only when no more than one is owed. Several answers run together
        // give no answer and count off as many sends as they hold: counted
        // off as one, the sends of a read asked for again would stay owed
        // for ever, and no later answer would ever be taken. Bytes that are
        // no answer count off nothing: what they held is not known.
        const Shape s = awaiting_ && !owedSince_.empty() ? shape(text) : Shape{};
        if (s.count > 0) {
            const bool one = s.single && (s.exact || owedSince_.size() == 1);
            slowest_ = std::max(slowest_, tick_ - owedSince_.front());
            const std::size_t counted = one ? 1 : std::min(static_cast<std::size_t>(s.count), owedSince_.size());
            owedSince_.erase(owedSince_.begin(), owedSince_.begin() + static_cast<std::ptrdiff_t>(counted));
            if (one && !answered_) {
                answered_ = true;
                answer_ = text;
            } else if (one && text != answer_) {
                answered_ = false;  // the card contradicts itself
                answer_.clear();
            }
        }
    }
    // Never before the owed answers' own wait below has run out.
    const int sinceSend = tick_ - lastSend_;
    if (sinceSend > std::max(kGiveUpTicks, slowest_ + kLostTicks + 1) && awakeMs_ - lastSendAwake_ >= kSilentMs)
        return Turn::Silent;
    if (!awaiting_)
        return quiet_ > 0 ? Turn::Send : Turn::Wait;
    if (answered_) {
        // The answers to its other sends are waited for; one is taken as
        // lost only once it is later than any answer so far by half a
        // second (a card that missed a command).
        if (!owedSince_.empty() && (quiet_ == 0 || tick_ - owedSince_.back() <= slowest_ + kLostTicks))
            return Turn::Wait;
        return Turn::Send;
    }
    // No answer yet: its own tick, or as long as the slowest answer so far
    // took, then a quiet tick, before it is asked for again.
    if (sinceSend <= std::max(1, slowest_) || quiet_ == 0 || nowMs - lastSendMs_ < kTickMs)
        return Turn::Wait;
    // A card that answered something since, though not one whole answer
    // (a stalled card sends its owed answers run together), is alive: it
    // is asked again while the time lasts.
    const bool timeLeft = awakeMs_ - firstSendAwake_ < kSilentMs;
    if (sends_ < kTries || (bytesSinceSend_ && timeLeft))
        return Turn::Resend;
    return timeLeft ? Turn::Wait : Turn::Silent;
}

ReplyGate::Shape Sequence::ReplyShape(const Op& op, const std::string& bytes)
{
    using Shape = ReplyGate::Shape;
    if (bytes.empty())
        return {};
    if (op.kind == Kind::ReadPort) {
        // Two hex digits each.
        for (const char c : bytes)
            if (!ProceduryOgolne::IsHexDigit(static_cast<uint8_t>(c)))
                return {};
        const int n = static_cast<int>(bytes.size() / 2);
        return bytes.size() % 2 == 0 ? Shape{n, true, n == 1} : Shape{};
    }
    const char mode = kAdcModeChars[op.mode];
    const bool single = AdcWellFormed(bytes, mode);
    if (mode == 'D' && bytes.find_first_not_of("0123456789") == std::string::npos) {
        // Conversion results, at most four digits each. One number repeated
        // ("7070", "899899") counts as that many answers, as a card asked
        // again answers the same.
        for (std::size_t piece = std::min<std::size_t>(4, bytes.size() - 1); piece > 0; --piece) {
            if (bytes.size() % piece != 0)
                continue;
            bool repeated = true;
            for (std::size_t i = piece; i < bytes.size() && repeated; ++i)
                repeated = bytes[i] == bytes[i - piece];
            if (repeated)
                return Shape{static_cast<int>(bytes.size() / piece), false, single};
        }
        return Shape{static_cast<int>((bytes.size() + 3) / 4), bytes.size() == 1, single};
    }
    if (single) {
        // One voltage carries one decimal point; bare digits may be two
        // numbers.
        return Shape{1, bytes.size() == 1 || bytes.find('.') != std::string::npos, true};
    }
    // Voltages run together: one point each, with a digit before it and
    // after it, so two points lie at least two digits apart.
    int points = 0;
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '.') {
            const bool spaced = last == std::string::npos ? i > 0 : i - last > 2;
            if (!spaced)
                return {};
            ++points;
            last = i;
        } else if (bytes[i] < '0' || bytes[i] > '9') {
            return {};
        }
    }
    if (points < 2 || last + 1 == bytes.size() || bytes.size() > 8 * static_cast<std::size_t>(points))
        return {};
    return Shape{points, true, false};
}

void Sequence::TakeReply(const Op& op, const std::string& reply)
{
    if (op.kind == Kind::ReadPort) {
        readings_[static_cast<std::size_t>(op.step)][static_cast<std::size_t>(op.port)] =
            HexValue(static_cast<uint8_t>(reply[0])) * 16 + HexValue(static_cast<uint8_t>(reply[1]));
    } else if (op.kind == Kind::ReadAdc) {
        adc_[op.channel][op.mode] = reply;
        adcRead_[op.channel][op.mode] = true;
    }
}

std::string Sequence::Send(std::size_t index)
{
    const Op& op = plan_[index];
    gate_.Sent(op.kind != Kind::Write);
    ++sent_;
    return op.bytes;
}

std::string Sequence::Next(const uint8_t* reply, int length, long long nowMs)
{
    if (outcome_ != Outcome::Running)
        return {};
    if (cancelRequested_) {
        outcome_ = Outcome::Cancelled;
        return {};
    }
    const Op* awaited = next_ > 0 && plan_[next_ - 1].kind != Kind::Write ? &plan_[next_ - 1] : nullptr;
    const auto shape = [awaited](const std::string& bytes) {
        return awaited == nullptr ? ReplyGate::Shape{} : ReplyShape(*awaited, bytes);
    };
    switch (gate_.Take(reply, length, shape, nowMs)) {
    case ReplyGate::Turn::Wait:
        return {};
    case ReplyGate::Turn::Silent:
        // Ports and analogue inputs alike: a card that answers nothing
        // whole has stopped answering, whatever it would read.
        outcome_ = Outcome::CardSilent;
        return {};
    case ReplyGate::Turn::Resend:
        gate_.Resent();
        ++sent_;
        return awaited->bytes;
    case ReplyGate::Turn::Send:
        if (awaited != nullptr)
            TakeReply(*awaited, gate_.Answer());
        break;
    }
    if (next_ >= plan_.size()) {
        bool sound = true;
        for (const LineVerdict& v : JudgeLines())
            sound = sound && v.sound;
        for (const AdcVerdict& v : JudgeAdc())
            sound = sound && v.sound;
        outcome_ = sound ? Outcome::Passed : Outcome::Failed;
        return {};
    }
    return Send(next_++);
}

bool Sequence::ReadingsComplete() const
{
    for (const auto& step : readings_)
        for (const int value : step)
            if (value < 0)
                return false;
    return true;
}

std::vector<LineVerdict> Sequence::JudgeLines() const
{
    const std::vector<Step>& steps = Steps();
    const std::size_t n = steps.size();
    std::vector<LineVerdict> verdicts(kLineCount);
    if (!ReadingsComplete())
        return verdicts;

    // read[line][step], expected[line][step]
    std::vector<std::vector<bool>> read(kLineCount, std::vector<bool>(n));
    std::vector<std::vector<bool>> expected(kLineCount, std::vector<bool>(n));
    for (std::size_t s = 0; s < n; ++s) {
        for (int line = 0; line < kLineCount; ++line) {
            const int value = readings_[s][static_cast<std::size_t>(PortOf(line))];
            read[line][s] = (value >> BitOf(line)) & 1;
            expected[line][s] = (steps[s].high >> line) & 1u;
        }
    }
    // "RB0=H -> RB1: RB1 L (oczekiwano H)": the line's own pair when one of
    // them reads in that step, else the pair that reads.
    const auto describe = [&](int line, std::size_t s) {
        const Step& st = steps[s];
        int input = (st.inputs & Bit(line)) ? line : PartnerOf(line);
        if (!(st.inputs & Bit(input)))
            for (input = 0; input < kLineCount && !(st.inputs & Bit(input)); ++input) {
            }
        const int driver = PartnerOf(input);
        return LineName(driver) + "=" + Level((st.high >> driver) & 1u) + " -> " + LineName(input) + ": " +
               LineName(line) + " " + Level(read[line][s]) + " (oczekiwano " + Level(expected[line][s]) + ")";
    };

    for (int line = 0; line < kLineCount; ++line) {
        LineVerdict& v = verdicts[static_cast<std::size_t>(line)];
        std::vector<std::size_t> wrong;
        bool constant = true;
        bool onlyAsInput = true;
        for (std::size_t s = 0; s < n; ++s) {
            constant = constant && read[line][s] == read[line][0];
            if (read[line][s] != expected[line][s]) {
                wrong.push_back(s);
                onlyAsInput = onlyAsInput && (steps[s].inputs & Bit(line)) != 0;
            }
        }
        if (wrong.empty()) {
            v.sound = true;
            v.text = "sprawna";
            v.evidence.push_back(Counted(n, "odczyt zgodny", "odczyty zgodne", "odczytów zgodnych"));
            continue;
        }
        for (std::size_t i = 0; i < wrong.size() && i < 4; ++i)
            v.evidence.push_back(describe(line, wrong[i]));
        if (wrong.size() > 4)
            v.evidence.push_back("i jeszcze " + Counted(wrong.size() - 4, "błędny odczyt", "błędne odczyty",
                                                        "błędnych odczytów"));

        if (constant) {
            v.text = std::string("zawsze w stanie ") + Level(read[line][0]);
            continue;
        }
        // Lines that read as this one in every step although no jumper joins
        // them: the fixture keeps any two unjoined lines apart at some step.
        std::string followers;
        for (int other = 0; other < kLineCount; ++other) {
            if (other == line || other == PartnerOf(line))
                continue;
            if (read[other] == read[line])
                followers += (followers.empty() ? "" : ", ") + LineName(other);
        }
        if (!followers.empty())
            v.text = "zwarcie z " + followers;
        else if (onlyAsInput)
            v.text = "brak zmiany: przerwa lub brak zworki";
        else
            v.text = "błędne odczyty";
    }
    return verdicts;
}

std::vector<AdcVerdict> Sequence::JudgeAdc() const
{
    std::vector<AdcVerdict> verdicts(kAdcChannels);
    for (int ch = 0; ch < kAdcChannels; ++ch) {
        AdcVerdict& v = verdicts[static_cast<std::size_t>(ch)];
        v.sound = true;
        for (int m = 0; m < kAdcModes; ++m) {
            v.values[m] = adc_[ch][m];
            v.sound = v.sound && adcRead_[ch][m] && AdcValueSound(adc_[ch][m], kAdcModeChars[m]);
        }
    }
    return verdicts;
}

}  // namespace selftest
