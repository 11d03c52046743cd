#include "measure/csv_row.h"

#include <cstdio>
#include <ctime>

namespace measure {

namespace {

char Separator(Dialect d)
{
    return d == Dialect::Spreadsheet ? ';' : ',';
}

std::string Decimal(std::string text, Dialect d)
{
    if (d == Dialect::Spreadsheet)
        for (char& c : text)
            if (c == '.')
                c = ',';
    return text;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool LocalTm(std::time_t t, std::tm* out)
{
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

}  // namespace

int LocalUtcOffsetMin(int64_t wallMs)
{
    const std::time_t t = static_cast<std::time_t>(wallMs / 1000);
    std::tm local{};
    if (!LocalTm(t, &local))
        return 0;
    const int64_t asUtc = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                        static_cast<unsigned>(local.tm_mday)) * 86400 +
                          local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<int>((asUtc - static_cast<int64_t>(t)) / 60);
}

std::string IsoTime(int64_t wallMs, int utcOffsetMin)
{
    const int64_t local = wallMs + static_cast<int64_t>(utcOffsetMin) * 60000;
    int64_t days = local / 86400000;
    int64_t msOfDay = local % 86400000;
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    // Civil date from days since the epoch.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);

    const int offset = utcOffsetMin < 0 ? -utcOffsetMin : utcOffsetMin;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d",
                  static_cast<long long>(y), m, d, static_cast<int>(msOfDay / 3600000),
                  static_cast<int>(msOfDay / 60000 % 60), static_cast<int>(msOfDay / 1000 % 60),
                  static_cast<int>(msOfDay % 1000), utcOffsetMin < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return text;
}

std::string CsvDecimal(const std::string& number, Dialect d)
{
    return Decimal(number, d);
}

std::string CsvLine(const std::vector<std::string>& fields, Dialect d)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += Separator(d);
        line += fields[i];
    }
    return line + "\r\n";
}

std::string CsvHeader(Dialect d)
{
    const char s = Separator(d);
    std::string line = "data i godzina";
    line += s;
    line += "czas od początku [s]";
    line += s;
    line += "zakres";
    for (int i = 0; i < kLineCount; ++i) {
        const char* name = LineName(i);
        line += s;
        line += name;
        line += s;
        line += name;
        line += " kierunek (1 = wyjście)";
    }
    for (int k = 0; k < kChannelCount; ++k) {
        line += s;
        line += "AC" + std::to_string(k);
    }
    line += "\r\n";
    return line;
}

std::string CsvRow(const CycleRow& row, Dialect d, int64_t wallMs, int utcOffsetMin, double seconds)
{
    const char s = Separator(d);
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", seconds);
    std::string line = IsoTime(wallMs, utcOffsetMin);
    line += s;
    // snprintf may follow a locale with a decimal comma; the dialect decides.
    for (char& c : number)
        if (c == ',')
            c = '.';
    line += Decimal(number, d);
    line += s;
    if (row.mode != 0)
        line += ModeName(row.mode, d == Dialect::Spreadsheet);
    for (int i = 0; i < kLineCount; ++i) {
        int port = 0;
        int bit = 0;
        LineAt(i, &port, &bit);
        line += s;
        if (row.portValid[port])
            line += (row.levels[port] >> bit & 1) ? '1' : '0';
        line += s;
        if (row.portValid[port])
            line += (row.directions[port] >> bit & 1) ? '0' : '1';
    }
    for (int k = 0; k < kChannelCount; ++k) {
        line += s;
        // A value read in another mode than the cycle's would be in another
        // unit: it is left out like a missing one.
        if (row.analogueValid[k] && row.analogueModes[k] == row.mode)
            line += Decimal(row.analogue[k], d);
    }
    line += "\r\n";
    return line;
}

}  // namespace measure
