// One poll cycle's readings as the recorder writes them, and the two CSV
// dialects: plain ("," and a decimal point) and the spreadsheet form of
// locales with a decimal comma (";", decimal comma, UTF-8 with BOM).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/history.h"

namespace measure {

enum class Dialect { Plain, Spreadsheet };

struct CycleRow {
    bool portValid[kPortCount] = {};
    uint8_t levels[kPortCount] = {};
    uint8_t directions[kPortCount] = {};
    char mode = 0;  // the mode of the cycle's last analogue read; 0 before one
    bool analogueValid[kChannelCount] = {};
    char analogueModes[kChannelCount] = {};
    char analogue[kChannelCount][16] = {};  // the card's number, point form
};

// The header row and one data row, each with its line end ("\r\n", as
// spreadsheets expect). wallMs: local wall clock, milliseconds since the
// epoch; utcOffsetMin: its offset from UTC.
std::string CsvHeader(Dialect d);
std::string CsvRow(const CycleRow& row, Dialect d, int64_t wallMs, int utcOffsetMin, double seconds);

// Any other table in the same dialect: a number's decimal point as the
// dialect writes it, and one row of fields with its line end.
std::string CsvDecimal(const std::string& number, Dialect d);
std::string CsvLine(const std::vector<std::string>& fields, Dialect d);

// "2026-12-15T19:05:01.123+01:00".
std::string IsoTime(int64_t wallMs, int utcOffsetMin);
// The local offset from UTC at the given instant, in minutes.
int LocalUtcOffsetMin(int64_t wallMs);

}  // namespace measure
