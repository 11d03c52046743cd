#include "virtual_card/options.h"

#include <cerrno>
#include <cstdlib>

namespace vcard {

extern const char kUsage[];
const char kUsage[] =
    "Usage: morvik-virtual-card [options] [N]\n"
    "\n"
    "Plays the port card on a pseudo-terminal and publishes it as COM<N>\n"
    "(1..254, default 1) by making $HOME/.morvik/ports/com<N> a link to it.\n"
    "An entry that was there before is put back when the card ends (also on\n"
    "SIGINT, SIGTERM and SIGHUP). Once the link exists the card prints\n"
    "  ready <slave path>\n"
    "on standard output. SIGUSR1 switches the --fault on and off; SIGUSR2\n"
    "pulls the card (the line hangs up and the entry leads nowhere, as an\n"
    "unplugged adapter) and the next SIGUSR2 plugs it back on the same\n"
    "number, at its power-up state.\n"
    "\n"
    "Options:\n"
    "  --trace FILE      append a line for everything on the line to FILE\n"
    "                    (\"-\" for standard error), see Trace below\n"
    "  --fault KIND      misbehave: silent   take commands, answer nothing\n"
    "                               echo     send every byte straight back\n"
    "                                        instead of answering\n"
    "                               garbage  answer every command with 3 to 8\n"
    "                                        random bytes\n"
    "                               split    send the first byte of an answer\n"
    "                                        at once, the rest after the delay\n"
    "                               slow     send answers after the delay\n"
    "                               flood    send random bytes without pause at\n"
    "                                        the line's rate, answer nothing\n"
    "  --delay MS        delay of split and slow answers (100 and 700 ms)\n"
    "  --hangup-after K  after the K-th command (and its answer) close the\n"
    "                    line: the client sees a hang-up; the card then ends\n"
    "  --steady          inputs and analogue signals keep their start values\n"
    "                    (inputs B 5A, C 15, D C3; outputs read back what they\n"
    "                    drive; at power-up every line is an input)\n"
    "  --fault-paused    start with the --fault switched off (SIGUSR1 turns it on)\n"
    "  --chaos           at random moments: a hang-up and a return on the same\n"
    "                    COM number, or a garbage, late, double or one byte\n"
    "                    short answer, or a flood; each is traced, and the plan\n"
    "                    follows from the seed alone\n"
    "  --chaos-period MS mean time between chaos faults (default 4000)\n"
    "  --seed S          seed of the simulated inputs, random bytes and chaos\n"
    "  --jumpers         the self-test fixture: eleven jumpers RB0-RB1, RB2-RB3,\n"
    "                    RB4-RB5, RB6-RB7, RC0-RC1, RC2-RC3, RC4-RC5, RD0-RD1,\n"
    "                    RD2-RD3, RD4-RD5, RD6-RD7; a net reads low if any\n"
    "                    output on it drives low, else high (also undriven)\n"
    "  --open LINE       the line's pin is cut from its jumper and shorts\n"
    "  --stuck LINE=H|L  the line's pin (and so its net) is held high or low\n"
    "  --short L1,L2     the two lines' pins are joined\n"
    "                    (LINE is RB0..RB7, RC0..RC5 or RD0..RD7; the three may\n"
    "                    be repeated; any of the four wires every line as above)\n"
    "  -h, --help        this text\n"
    "\n"
    "Answers: ESC RH B|C|D gives two upper-case hex digits of the port's\n"
    "levels; ESC S|W letter hi lo set direction / outputs and give nothing;\n"
    "ESC 1A mode channel (mode 5, 2 or D, channel 0-7) gives the value as\n"
    "\"3.27\" (0-5 V), \"1.64\" (0-2.5 V) or \"670\" (0-1023), no line end.\n"
    "Anything else is ignored up to the next ESC.\n"
    "\n"
    "Trace: one line per event, four fields separated by single spaces:\n"
    "  <ms> <kind> <hex> <text>\n"
    "ms is CLOCK_MONOTONIC in milliseconds; kind is cmd (a whole command\n"
    "received), ans (bytes sent), drop (bytes received and ignored), hup\n"
    "(the card hung up), fault (a fault switched on or off, or a chaos fault\n"
    "injected: the text names it; \"back\" when a hung-up card is there\n"
    "again) or state (after a write: the six bytes\n"
    "direction B C D, output B C D that the card then holds); hex is the\n"
    "bytes as upper-case hex digits, no spaces\n"
    "(\"-\" when none); text is the same bytes with everything outside\n"
    "0x21..0x7E shown as '.' (\"-\" when none). Flood bytes are not traced.\n";

namespace {

bool ParseNumber(const char* text, long lo, long hi, long& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

bool ParseStuck(const std::string& s, std::pair<int, bool>& stuck)
{
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos || eq + 2 != s.size() || (s[eq + 1] != 'H' && s[eq + 1] != 'L'))
        return false;
    stuck = {LineByName(s.substr(0, eq)), s[eq + 1] == 'H'};
    return stuck.first >= 0;
}

bool ParseShort(const std::string& s, std::pair<int, int>& pins)
{
    const std::size_t comma = s.find(',');
    if (comma == std::string::npos)
        return false;
    pins = {LineByName(s.substr(0, comma)), LineByName(s.substr(comma + 1))};
    return pins.first >= 0 && pins.second >= 0 && pins.first != pins.second;
}

}  // namespace

int ParseOptions(int argc, char** argv, Options& o)
{
    bool haveCom = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        long v = 0;
        // What was wrong, for the one line the card then prints (after ++i,
        // argv[i] is the value that was read).
        const auto bad = [&] {
            o.error = "bad value for " + a + ": " + argv[i];
            return 1;
        };
        static const char* const valued[] = {"--open", "--stuck", "--short", "--chaos-period", "--trace",
                                             "--fault", "--delay", "--hangup-after", "--seed"};
        for (const char* name : valued)
            if (a == name && !hasValue) {
                o.error = "missing value for " + a;
                return 1;
            }
        if (a == "-h" || a == "--help")
            return 2;
        if (a == "--steady") {
            o.steady = true;
        } else if (a == "--fault-paused") {
            o.faultPaused = true;
        } else if (a == "--jumpers") {
            o.wiring.jumpers = true;
        } else if (a == "--open" && hasValue) {
            const int pin = LineByName(argv[++i]);
            if (pin < 0)
                return bad();
            o.wiring.open.push_back(pin);
        } else if (a == "--stuck" && hasValue) {
            std::pair<int, bool> stuck;
            if (!ParseStuck(argv[++i], stuck))
                return bad();
            o.wiring.stuck.push_back(stuck);
        } else if (a == "--short" && hasValue) {
            std::pair<int, int> pins;
            if (!ParseShort(argv[++i], pins))
                return bad();
            o.wiring.shorts.push_back(pins);
        } else if (a == "--chaos") {
            o.chaos = true;
        } else if (a == "--chaos-period" && hasValue) {
            if (!ParseNumber(argv[++i], 10, 3600000, o.chaosPeriodMs))
                return bad();
        } else if (a == "--trace" && hasValue) {
            o.trace = argv[++i];
        } else if (a == "--fault" && hasValue) {
            if (!ParseFault(argv[++i], o.fault))
                return bad();
        } else if (a == "--delay" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 600000, o.delayMs))
                return bad();
        } else if (a == "--hangup-after" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1000000000, o.hangupAfter))
                return bad();
        } else if (a == "--seed" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 0x7FFFFFFF, v))
                return bad();
            o.seed = static_cast<uint32_t>(v);
        } else if (!haveCom && !a.empty() && a[0] != '-' && ParseNumber(a.c_str(), 1, 254, v)) {
            o.com = static_cast<unsigned>(v);
            haveCom = true;
        } else {
            o.error = (!a.empty() && a[0] == '-' ? "unknown option: " : "not a COM number from 1 to 254: ") + a;
            return 1;
        }
    }
    if (o.delayMs < 0)
        o.delayMs = o.fault == Fault::Split ? 100 : 700;
    return 0;
}

}  // namespace vcard
