// The card self-test with the eleven-jumper fixture: the plan of writes and
// reads, the readings it gathers, and the verdicts drawn from them. Free of
// the toolkit and of the link: it gives a command and takes the bytes that
// answered it, whoever carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace selftest {

// Lines as the window numbers them: RB0..RB7 = 0..7, RC0..RC5 = 8..13,
// RD0..RD7 = 14..21.
constexpr int kLineCount = 22;
constexpr int kAdcChannels = 8;
constexpr int kAdcModes = 3;  // '5', '2', 'D'

int PortOf(int line);
int BitOf(int line);
std::string LineName(int line);
// The line the fixture's jumper joins to this one.
int PartnerOf(int line);
// Polish plural: true for the counts that take the "few" form (2-4, 22-24,
// ..., not 12-14).
bool Few(std::size_t n);
// A count with its noun in the form Polish wants after it: Counted(1,
// "linia", "linie", "linii") is "1 linia", then "2 linie", "5 linii", "22 linie".
std::string Counted(std::size_t n, const char* one, const char* few, const char* many);
// The fixture in one line of text: "RB0-RB1, RB2-RB3, ...".
std::string FixtureText();

// One step: each line an input (read, its jumpered partner driving it) or
// an output, and the level every line should read. Both lines of a pair
// always get the same level, so that two jumpered lines are never outputs
// driving against each other.
struct Step {
    uint32_t inputs = 0;  // bit per line
    uint32_t high = 0;    // bit per line
};

// Which steps a test takes. Coded: every pair at once, its driver's levels
// over the steps a code that tells it from every other pair (16 steps).
// PairByPair: one pair at a time, each way round, at each level, every
// other line an output at the other level (44 steps); the older, slower
// plan, kept as the yardstick the coded one's verdicts are checked against.
enum class Plan { Coded, PairByPair };

enum class Outcome { Running, Passed, Failed, Cancelled, CardSilent };

struct LineVerdict {
    bool sound = false;
    std::string text;                   // "sprawna", "zawsze w stanie H", "zwarcie z RD4", ...
    std::vector<std::string> evidence;  // the readings that decided it
};

struct AdcVerdict {
    bool sound = false;
    std::string values[kAdcModes];  // as the card sent them, per mode
};

// How the test ties the card's bytes to its commands, one receive tick at a
// time. An answer names no command: only its order and its time tie it to
// one, and a late answer taken for the next command's is a wrong reading.
// So nothing new goes out while an answer may still come. A missing answer
// is waited for (a tick, or as long as the slowest answer so far took) and
// asked for again only after a quiet tick. While several sends of the
// awaited read are owed, a whole answer is still that read's; once one is
// taken, the others are waited for and thrown away, one being taken as lost
// only when it is later than any answer so far by half a second. Bytes that
// are not one whole answer (extra, joined, garbled) are no answer, nor is
// an answer that contradicts the one taken. A late card costs ticks or ends
// as silent, and only after two seconds without its answer, however the
// ticks came; its answers never change places.
class ReplyGate {
public:
    // What the bytes of one tick are as answers to the awaited read: "4.39"
    // is one, "4.394.39" two, "70" one or two ("7" "0"), "7070" one or two
    // ("70" "70").
    struct Shape {
        int count = 0;        // the answers they count as (0: no answer)
        bool exact = false;   // ... surely that many
        bool single = false;  // they may be one answer
    };
    enum class Turn {
        Wait,    // send nothing this tick
        Send,    // the line is settled: the next command may go out, and
                 // the awaited read, if any, has its answer in Answer()
        Resend,  // send the awaited read again
        Silent,  // the card has stopped answering
    };

    // A new command goes out now; answered: the card answers it (a read).
    void Sent(bool answered);
    // The awaited read goes out again now.
    void Resent();
    // The bytes of one tick, with what they are as answers to the read;
    // nowMs: a steady clock's time of the tick.
    Turn Take(const uint8_t* bytes, int length, const std::function<Shape(const std::string&)>& shape,
              long long nowMs);
    const std::string& Answer() const { return answer_; }

private:
    bool awaiting_ = false;  // a read's answer is wanted
    bool answered_ = false;  // ... and has been taken
    std::string answer_;
    int sends_ = 0;                // of the awaited read
    std::deque<int> owedSince_;    // the ticks of its sends not answered yet
    int tick_ = 0;
    int lastSend_ = 0;             // the tick of the last command sent
    int quiet_ = 0;                // ticks in a row that brought no byte
    int slowest_ = 0;              // the most ticks an answer has taken
    long long nowMs_ = 0;          // the time of the current tick
    long long lastSendMs_ = 0;     // ... of the last command sent
    // Time the program itself ran its ticks: a gap between two ticks counts
    // only up to a few ticks' time, since while this program did not run,
    // the card's answers waited for it and cannot have been late.
    long long awakeMs_ = 0;
    long long lastSendAwake_ = 0;   // awakeMs_ at the last command sent
    long long firstSendAwake_ = 0;  // ... at the awaited read's first send
    bool bytesSinceSend_ = false;  // bytes came after the last send
};

class Sequence {
public:
    explicit Sequence(Plan plan = Plan::Coded);

    // The bytes that came since the previous tick, in; the next command
    // out, or nothing this tick (nothing ever once the test has ended).
    // nowMs: a steady clock's time of the tick.
    std::string Next(const uint8_t* reply, int length, long long nowMs);
    // The test ends at the next call of Next, sending nothing more.
    void Cancel() { cancelRequested_ = true; }

    Outcome Result() const { return outcome_; }
    bool Finished() const { return outcome_ != Outcome::Running; }
    // Progress in commands.
    int Done() const { return static_cast<int>(next_); }
    int Total() const { return static_cast<int>(plan_.size()); }
    // Commands sent (with the repeated ones).
    int CommandsSent() const { return sent_; }

    static const std::vector<Step>& StepsOf(Plan plan);
    const std::vector<Step>& Steps() const { return StepsOf(planKind_); }
    // The verdicts; only meaningful when every step has been read.
    std::vector<LineVerdict> JudgeLines() const;
    std::vector<AdcVerdict> JudgeAdc() const;
    bool ReadingsComplete() const;

private:
    enum class Kind { Write, ReadPort, ReadAdc };
    struct Op {
        Kind kind;
        std::string bytes;
        int step = -1;  // ReadPort: the step whose reading it is
        int port = 0;   // ReadPort
        int mode = 0;   // ReadAdc: index into "52D"
        int channel = 0;
    };
    void BuildPlan();
    static ReplyGate::Shape ReplyShape(const Op& op, const std::string& bytes);
    void TakeReply(const Op& op, const std::string& reply);
    std::string Send(std::size_t index);

    Plan planKind_ = Plan::Coded;
    std::vector<Op> plan_;
    std::size_t next_ = 0;     // the op to send next
    ReplyGate gate_;
    int sent_ = 0;
    bool cancelRequested_ = false;
    Outcome outcome_ = Outcome::Running;

    // Per step: the three port readings, or -1 when not read yet.
    std::vector<std::vector<int>> readings_;
    std::string adc_[kAdcChannels][kAdcModes];
    bool adcRead_[kAdcChannels][kAdcModes] = {};
};

}  // namespace selftest
