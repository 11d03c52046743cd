#include "control/protocol.h"

namespace control {

const char* ErrorText(Error e)
{
    switch (e) {
    case Error::UnknownRequest: return "nieznane polecenie";
    case Error::BadArgument: return "nieznana nazwa lub wartość";
    case Error::NotAnOutput: return "ta linia nie może być wyjściem";
    case Error::NoCard: return "brak połączenia z kartą";
    case Error::NotTaken: return "karta nie przyjęła zapisu";
    case Error::LineTooLong: return "wiersz dłuższy niż 4096 bajtów";
    case Error::TooSlow: return "klient nie odbiera odpowiedzi: rozłączono";
    case Error::TooManyClients: return "zbyt wielu klientów";
    case Error::Busy: return "test karty już trwa";
    case Error::Refused: return "odmowa: inny użytkownik";
    case Error::NoReading: return "brak odczytu z karty";
    case Error::Stalled: return "niedokończony wiersz: rozłączono";
    }
    return "błąd";
}

std::string ErrorLine(Error e, const std::string& detail)
{
    std::string line = "ERR " + std::to_string(static_cast<int>(e)) + " " + ErrorText(e);
    if (!detail.empty())
        line += ": " + detail;
    return line;
}

bool ParseLineName(const std::string& text, LineName* out)
{
    if (text.size() != 3 || text[2] < '0' || text[2] > '9')
        return false;
    const int bit = text[2] - '0';
    LineName line;
    if (text[0] == 'A' && text[1] == 'C') {
        if (bit > 7)
            return false;
        line.port = -1;
    } else if (text[0] == 'R' && text[1] >= 'B' && text[1] <= 'D') {
        line.port = text[1] - 'B';
        if (bit >= (line.port == 1 ? 6 : 8))
            return false;
    } else {
        return false;
    }
    line.bit = bit;
    *out = line;
    return true;
}

std::string NameOf(const LineName& line)
{
    std::string name = line.Analogue() ? "AC" : std::string("R") + static_cast<char>('B' + line.port);
    return name + static_cast<char>('0' + line.bit);
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

namespace {

bool Fail(Error e, const std::string& what, Error* error, std::string* detail)
{
    *error = e;
    // Only a short, printable part of what was wrong goes back.
    std::string shown;
    for (char c : what.substr(0, 40))
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    *detail = shown;
    return false;
}

}  // namespace

bool ParseRequest(const std::string& line, Request* out, Error* error, std::string* detail)
{
    std::string text = line;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    const std::vector<std::string> words = Words(text);
    if (words.empty())
        return Fail(Error::UnknownRequest, "", error, detail);
    const std::string& verb = words[0];
    Request r;
    std::size_t first = 1;
    if (verb == "PING" || verb == "INFO" || verb == "UNMON" || verb == "SELFTEST") {
        if (words.size() != 1)
            return Fail(Error::BadArgument, words[1], error, detail);
        r.verb = verb == "PING" ? Verb::Ping : verb == "INFO" ? Verb::Info : verb == "UNMON" ? Verb::Unmon : Verb::SelfTest;
        *out = r;
        return true;
    }
    if (verb == "GET" || verb == "MON") {
        r.verb = verb == "GET" ? Verb::Get : Verb::Mon;
        if (r.verb == Verb::Get && words.size() > 1 && words[1] == "FRESH") {
            r.fresh = true;
            first = 2;
        }
        if (words.size() <= first)
            return Fail(Error::BadArgument, "brak nazw linii", error, detail);
        for (std::size_t i = first; i < words.size(); ++i) {
            LineName name;
            if (!ParseLineName(words[i], &name))
                return Fail(Error::BadArgument, words[i], error, detail);
            r.lines.push_back(name);
        }
        *out = r;
        return true;
    }
    if (verb == "SET") {
        r.verb = Verb::Set;
        if (words.size() < 2)
            return Fail(Error::BadArgument, "brak nazw linii", error, detail);
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& w = words[i];
            const std::size_t eq = w.find('=');
            LineName name;
            if (eq == std::string::npos || !ParseLineName(w.substr(0, eq), &name))
                return Fail(Error::BadArgument, w, error, detail);
            const std::string value = w.substr(eq + 1);
            SetItem item;
            item.line = name;
            if (value == "1")
                item.value = SetItem::High;
            else if (value == "0")
                item.value = SetItem::Low;
            else if (value == "in")
                item.value = SetItem::Input;
            else
                return Fail(Error::BadArgument, w, error, detail);
            if (name.Analogue())
                return Fail(Error::NotAnOutput, w.substr(0, eq), error, detail);
            r.sets.push_back(item);
        }
        *out = r;
        return true;
    }
    return Fail(Error::UnknownRequest, verb, error, detail);
}

}  // namespace control
