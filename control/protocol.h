// The control protocol, version 1: one request per line from the client, one
// answer line per request ("OK ..." or "ERR <number> <text>"), and for a
// subscription "EVENT ..." lines in between. Everything here is plain text
// handling, free of the link and of the toolkit (the fuzz target runs it).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace control {

constexpr int kProtocolVersion = 1;
// A request line may be at most this long (without its line end).
constexpr std::size_t kMaxLine = 4096;

// The numbers of the error answers. A client may rely on them; the texts
// are for people.
enum class Error {
    UnknownRequest = 1,  // "nieznane polecenie"
    BadArgument = 2,     // a name or value the program does not know
    NotAnOutput = 3,     // an analogue channel named in SET
    NoCard = 4,          // no link to a card
    NotTaken = 5,        // the card did not take a write
    LineTooLong = 6,
    TooSlow = 7,         // the client did not read its answers (then closed)
    TooManyClients = 8,  // (then closed)
    Busy = 9,            // a self-test is already running
    Refused = 10,        // another user (then closed)
    NoReading = 11,      // no reading came in time
    Stalled = 12,        // a half line left waiting while others wait for a place (then closed)
};

const char* ErrorText(Error e);
std::string ErrorLine(Error e, const std::string& detail = {});

// A line of the card: a digital line RB0..RB7, RC0..RC5, RD0..RD7 (port 0..2)
// or an analogue channel AC0..AC7 (port -1, bit = channel).
struct LineName {
    int port = -1;
    int bit = 0;
    bool Analogue() const { return port < 0; }
};

// Parses a name as the window shows it ("RB0", "AC7"); false for any other.
bool ParseLineName(const std::string& text, LineName* out);
std::string NameOf(const LineName& line);

enum class Verb { Ping, Info, Get, Set, Mon, Unmon, SelfTest };

struct SetItem {
    LineName line;
    enum Value { Low, High, Input } value = Low;
};

struct Request {
    Verb verb = Verb::Ping;
    bool fresh = false;            // GET FRESH
    std::vector<LineName> lines;   // GET, MON
    std::vector<SetItem> sets;     // SET
};

// Parses one request line (no line end). On failure returns false and sets
// error and detail (the part that was wrong).
bool ParseRequest(const std::string& line, Request* out, Error* error, std::string* detail);

// Splits at runs of spaces and tabs.
std::vector<std::string> Words(const std::string& line);

}  // namespace control
