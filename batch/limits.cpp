#include "batch/limits.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace batch {

namespace {

std::string Trim(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    const std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// A plain decimal number: digits with at most one point or comma; never the
// locale's idea of one.
bool Number(const std::string& text, double* value)
{
    if (text.empty() || text.size() > 16)
        return false;
    double v = 0, scale = 0;
    bool digits = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) {
                v = v * 10 + (c - '0');
            } else {
                v += (c - '0') * scale;
                scale /= 10;
            }
        } else if ((c == '.' || c == ',') && scale == 0) {
            scale = 0.1;
        } else {
            return false;
        }
    }
    if (!digits)
        return false;
    *value = v;
    return true;
}

}  // namespace

bool Limits::Any() const
{
    for (const Limit& l : channel)
        if (l.set)
            return true;
    return false;
}

bool ParseLimits(const std::string& text, Limits* limits, std::string* error)
{
    Limits out;
    int firstLine[selftest::kAdcChannels] = {};
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    const auto fail = [&](const std::string& why) {
        *error = "wiersz " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++number;
        if (number == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
            raw.erase(0, 3);
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail("brak „=” (wzór: AC3 = 2.40..2.60)");
        const std::string name = Trim(line.substr(0, eq));
        const std::string range = Trim(line.substr(eq + 1));
        if (name.size() != 3 || (name[0] != 'A' && name[0] != 'a') || (name[1] != 'C' && name[1] != 'c') ||
            name[2] < '0' || name[2] > '7')
            return fail("nieznane wejście „" + name + "” (są AC0–AC7)");
        const int ch = name[2] - '0';
        if (out.channel[ch].set)
            return fail(std::string("granice AC") + name[2] + " podane drugi raz (pierwszy raz w wierszu " +
                        std::to_string(firstLine[ch]) + ")");
        const std::size_t dots = range.find("..");
        if (dots == std::string::npos)
            return fail("brak „..” między granicami (wzór: AC3 = 2.40..2.60)");
        Limit l;
        const std::string lowText = Trim(range.substr(0, dots)), highText = Trim(range.substr(dots + 2));
        if (!Number(lowText, &l.low))
            return fail("dolna granica „" + lowText + "” nie jest liczbą woltów");
        if (!Number(highText, &l.high))
            return fail("górna granica „" + highText + "” nie jest liczbą woltów");
        if (l.high > 5.0)
            return fail("górna granica " + highText + " V jest poza zakresem 0–5 V");
        if (l.low > l.high)
            return fail("dolna granica " + lowText + " V jest większa od górnej " + highText + " V");
        l.set = true;
        out.channel[ch] = l;
        firstLine[ch] = number;
    }
    *limits = out;
    return true;
}

bool LoadLimits(const std::string& path, Limits* limits, std::string* error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "nie można odczytać pliku granic " + path;
        return false;
    }
    std::ostringstream text;
    text << f.rdbuf();
    if (text.str().size() > 64 * 1024) {
        *error = "plik granic " + path + " jest za duży";
        return false;
    }
    std::string why;
    if (!ParseLimits(text.str(), limits, &why)) {
        *error = "plik granic " + path + ", " + why;
        return false;
    }
    return true;
}

bool WithinLimit(const Limit& limit, const std::string values[selftest::kAdcModes])
{
    if (!limit.set)
        return true;
    // Mode '5' always; mode '2' when the limit fits its range.
    for (int m = 0; m < 2; ++m) {
        if (m == 1 && limit.high > 2.5)
            continue;
        double v = 0;
        if (!Number(values[m], &v))
            return false;
        // The card gives two decimals: a value on the limit is within it.
        if (v < limit.low - 1e-9 || v > limit.high + 1e-9)
            return false;
    }
    return true;
}

std::string LimitText(const Limit& limit)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f..%.2f", limit.low, limit.high);
    for (char& c : text)
        if (c == ',')
            c = '.';
    return text;
}

}  // namespace batch
