#include "selftest/sequence.h"

#include <cstdio>
#include <cstdlib>

namespace selftest {

namespace {

constexpr char kEsc = 27;
constexpr char kPortLetters[] = "BCD";
constexpr char kAdcModeChars[] = "52D";
// A read that gets no well-formed answer this many times in a row means
// the card has stopped answering.
constexpr int kTries = 3;

bool IsHex(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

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

// The port bytes of one step. Both lines of a pair always get the same
// output level, so that two jumpered lines are never outputs driving
// against each other, whatever the order in which the writes land.
void StepImages(const Step& s, uint8_t dir[3], uint8_t out[3])
{
    for (int p = 0; p < 3; ++p) {
        dir[p] = p == 1 ? 0xC0 : 0x00;  // port C's bits 6 and 7 stay 1
        out[p] = s.high ? (p == 1 ? 0xC0 : 0x00) : 0xFF;
    }
    for (const int line : {s.input, s.driver}) {
        const uint8_t mask = static_cast<uint8_t>(1u << BitOf(line));
        if (s.high)
            out[PortOf(line)] |= mask;
        else
            out[PortOf(line)] &= static_cast<uint8_t>(~mask);
    }
    dir[PortOf(s.input)] |= static_cast<uint8_t>(1u << BitOf(s.input));
}

// A value of the card's analogue reply: digits with a decimal point for
// the voltage ranges, plain digits for the raw conversion, within range.
bool AdcValueSound(const std::string& text, char mode)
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
    if (text.back() == '.')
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

const std::vector<Step>& Sequence::Steps()
{
    // Pair by pair, each way round, first with the driver high and the rest
    // low, then the other way: 44 steps.
    static const std::vector<Step> steps = [] {
        std::vector<Step> list;
        for (const bool high : {true, false}) {
            for (int line = 0; line < kLineCount; line += 2) {
                list.push_back(Step{line + 1, line, high});
                list.push_back(Step{line, line + 1, high});
            }
        }
        return list;
    }();
    return steps;
}

Sequence::Sequence()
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

bool Sequence::TakeReply(const Op& op, const uint8_t* reply, int length)
{
    if (op.kind == Kind::ReadPort) {
        if (reply == nullptr || length != 2 || !IsHex(reply[0]) || !IsHex(reply[1]))
            return false;
        readings_[static_cast<std::size_t>(op.step)][static_cast<std::size_t>(op.port)] =
            HexValue(reply[0]) * 16 + HexValue(reply[1]);
        return true;
    }
    if (op.kind == Kind::ReadAdc) {
        if (reply == nullptr || length <= 0)
            return false;
        adc_[op.channel][op.mode].assign(reinterpret_cast<const char*>(reply),
                                         static_cast<std::size_t>(length));
        adcRead_[op.channel][op.mode] = true;
    }
    return true;
}

std::string Sequence::Send(std::size_t index)
{
    const Op& op = plan_[index];
    awaiting_ = op.kind != Kind::Write;
    ++sent_;
    return op.bytes;
}

std::string Sequence::Next(const uint8_t* reply, int length)
{
    if (outcome_ != Outcome::Running)
        return {};
    if (cancelRequested_) {
        outcome_ = Outcome::Cancelled;
        return {};
    }
    if (awaiting_) {
        const Op& op = plan_[next_ - 1];
        if (!TakeReply(op, reply, length)) {
            if (++tries_ < kTries)
                return Send(next_ - 1);
            tries_ = 0;
            if (op.kind == Kind::ReadPort) {
                outcome_ = Outcome::CardSilent;
                return {};
            }
            // An analogue channel that never answers is that channel's
            // fault; the test goes on.
        }
        tries_ = 0;
        awaiting_ = false;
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
            const bool inPair = line == steps[s].input || line == steps[s].driver;
            expected[line][s] = inPair ? steps[s].high : !steps[s].high;
        }
    }
    const auto describe = [&](int line, std::size_t s) {
        const Step& st = steps[s];
        return LineName(st.driver) + "=" + Level(st.high) + " -> " + LineName(st.input) + ": " +
               LineName(line) + " " + Level(read[line][s]) + " (oczekiwano " +
               Level(expected[line][s]) + ")";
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
                onlyAsInput = onlyAsInput && steps[s].input == line;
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
