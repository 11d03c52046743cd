// The card self-test with the eleven-jumper fixture: the plan of writes and
// reads, the readings it gathers, and the verdicts drawn from them. Free of
// the toolkit and of the link: it gives a command and takes the bytes that
// answered it, whoever carries them.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One step: input line reads what its partner drives, every other line an
// output at the other level.
struct Step {
    int input;
    int driver;
    bool high;  // the level the driver sets
};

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

class Sequence {
public:
    Sequence();

    // The bytes that came since the previous command was sent, in; the next
    // command out (empty once the test has ended).
    std::string Next(const uint8_t* reply, int length);
    // The test ends at the next call of Next, sending nothing more.
    void Cancel() { cancelRequested_ = true; }

    Outcome Result() const { return outcome_; }
    bool Finished() const { return outcome_ != Outcome::Running; }
    // Progress in commands.
    int Done() const { return static_cast<int>(next_); }
    int Total() const { return static_cast<int>(plan_.size()); }
    // Commands sent (with the repeated ones).
    int CommandsSent() const { return sent_; }

    static const std::vector<Step>& Steps();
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
    bool TakeReply(const Op& op, const uint8_t* reply, int length);
    std::string Send(std::size_t index);

    std::vector<Op> plan_;
    std::size_t next_ = 0;     // the op to send next
    bool awaiting_ = false;    // plan_[next_ - 1] awaits its answer
    int tries_ = 0;            // times the awaited op has been sent
    int sent_ = 0;
    bool cancelRequested_ = false;
    Outcome outcome_ = Outcome::Running;

    // Per step: the three port readings, or -1 when not read yet.
    std::vector<std::vector<int>> readings_;
    std::string adc_[kAdcChannels][kAdcModes];
    bool adcRead_[kAdcChannels][kAdcModes] = {};
};

}  // namespace selftest
