#include "tests/e2e/card_trace.h"

#include <time.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool DecodeHex(const std::string& hex, std::string& out)
{
    out.clear();
    if (hex == "-")
        return true;
    if (hex.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

}  // namespace

std::vector<TraceEvent> ReadTrace(const std::string& path)
{
    std::vector<TraceEvent> events;
    std::ifstream f(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t pos = 0, nl;
    while ((nl = all.find('\n', pos)) != std::string::npos) {
        std::istringstream line(all.substr(pos, nl - pos));
        pos = nl + 1;
        TraceEvent e;
        std::string hex;
        if (!(line >> e.ms >> e.kind >> hex) || !DecodeHex(hex, e.bytes))
            continue;
        events.push_back(e);
    }
    return events;
}

std::vector<TraceEvent> Commands(const std::vector<TraceEvent>& events)
{
    std::vector<TraceEvent> cmds;
    for (const auto& e : events)
        if (e.kind == "cmd")
            cmds.push_back(e);
    return cmds;
}

std::string Esc(const std::string& text)
{
    return "\x1b" + text;
}

const std::vector<std::string> kSetUp{Esc("SBFF"), Esc("SCFF"), Esc("SDFF"),
                                      Esc("WBFF"), Esc("WCFF"), Esc("WDFF")};

std::string Show(const std::string& bytes)
{
    std::string s;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            s += "ESC ";
        } else if (c >= 0x21 && c <= 0x7e) {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", c);
            s += buf;
        }
    }
    return s;
}

std::int64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace e2e
