#include "measure/csv_row.h"

#include <cstdio>
#include <ctime>

namespace measure {

namespace {

char Separator(Dialect d)
{
    return d == Dialect::Spreadsheet ? ';' : ',';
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

std::string CsvNumber(std::string pointForm, Dialect d)
{
    if (d == Dialect::Spreadsheet)
        for (char& c : pointForm)
            if (c == '.')
                c = ',';
    return pointForm;
}

std::string CsvPreamble(Dialect d)
{
    return d == Dialect::Spreadsheet ? "\xEF\xBB\xBF" : "";
}

std::string CsvLine(const std::vector<std::string>& fields, Dialect d)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += Separator(d);
        const std::string& f = fields[i];
        if (f.find_first_of(",;\"\r\n") == std::string::npos) {
            line += f;
            continue;
        }
        line += '"';
        for (char c : f) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    }
    line += "\r\n";
    return line;
}

std::vector<std::string> CsvTimeHeader(Dialect d)
{
    if (d == Dialect::Spreadsheet)
        return {"data i godzina", "strefa czasowa"};
    return {"data i godzina"};
}

std::vector<std::string> CsvTimeFields(int64_t wallMs, int utcOffsetMin, Dialect d)
{
    if (d == Dialect::Plain)
        return {IsoTime(wallMs, utcOffsetMin)};
    // A spreadsheet keeps a time with an offset as text. The ISO form with
    // "T" and a decimal point is taken for a date-time by the import's
    // defaults; a space in place of the "T" only with "detect special
    // numbers" on, and a decimal comma in it only then as well.
    const std::string iso = IsoTime(wallMs, utcOffsetMin);
    return {iso.substr(0, iso.size() - 6), "UTC" + iso.substr(iso.size() - 6)};
}

std::string CsvHeader(Dialect d)
{
    std::vector<std::string> fields = CsvTimeHeader(d);
    fields.push_back("czas od początku [s]");
    fields.push_back("zakres");
    for (int i = 0; i < kLineCount; ++i) {
        const std::string name = LineName(i);
        fields.push_back(name);
        fields.push_back(name + " kierunek (1 = wyjście)");
    }
    for (int k = 0; k < kChannelCount; ++k)
        fields.push_back("AC" + std::to_string(k));
    return CsvLine(fields, d);
}

std::string CsvRow(const CycleRow& row, Dialect d, int64_t wallMs, int utcOffsetMin, double seconds)
{
    std::vector<std::string> fields = CsvTimeFields(wallMs, utcOffsetMin, d);
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", seconds);
    // snprintf may follow a locale with a decimal comma; the dialect decides.
    for (char& c : number)
        if (c == ',')
            c = '.';
    fields.push_back(CsvNumber(number, d));
    fields.push_back(row.mode != 0 ? ModeName(row.mode, d == Dialect::Spreadsheet) : "");
    for (int i = 0; i < kLineCount; ++i) {
        int port = 0;
        int bit = 0;
        LineAt(i, &port, &bit);
        const bool valid = row.portValid[port];
        fields.push_back(!valid ? "" : (row.levels[port] >> bit & 1) ? "1" : "0");
        fields.push_back(!valid ? "" : (row.directions[port] >> bit & 1) ? "0" : "1");
    }
    for (int k = 0; k < kChannelCount; ++k) {
        // A value read in another mode than the cycle's would be in another
        // unit: it is left out like a missing one.
        const bool same = row.analogueValid[k] && row.analogueModes[k] == row.mode;
        fields.push_back(same ? CsvNumber(row.analogue[k], d) : "");
    }
    return CsvLine(fields, d);
}

}  // namespace measure
