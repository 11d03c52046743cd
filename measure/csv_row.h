// One poll cycle's readings as the recorder writes them, and the two CSV
// dialects: plain ("," and a decimal point, ISO 8601 time with its offset)
// and the spreadsheet form of locales with a decimal comma (";", decimal
// comma, UTF-8 with BOM, a local time the spreadsheet takes for a date-time
// and the offset in a column of its own). The line functions serve any table.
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

// What a file of the dialect starts with: the spreadsheet's UTF-8 mark.
std::string CsvPreamble(Dialect d);
// One line of fields: joined by the dialect's separator, with its line end.
// A field holding a comma, a semicolon, a quote or a line break is quoted
// (its quotes doubled): a spreadsheet opened by a double-click may split on
// either separator, and "3,872" must stay one number.
std::string CsvLine(const std::vector<std::string>& fields, Dialect d);
// A number in point form ("3.872") as the dialect writes it.
std::string CsvNumber(std::string pointForm, Dialect d);
// The time fields of a row and their header: plain "2026-12-15T19:05:01.123+01:00";
// spreadsheet "2026-12-15T19:05:01.123" and "UTC+01:00".
std::vector<std::string> CsvTimeHeader(Dialect d);
std::vector<std::string> CsvTimeFields(int64_t wallMs, int utcOffsetMin, Dialect d);

// The header row and one data row, each with its line end ("\r\n", as
// spreadsheets expect). wallMs: local wall clock, milliseconds since the
// epoch; utcOffsetMin: its offset from UTC.
std::string CsvHeader(Dialect d);
std::string CsvRow(const CycleRow& row, Dialect d, int64_t wallMs, int utcOffsetMin, double seconds);

// "2026-12-15T19:05:01.123+01:00".
std::string IsoTime(int64_t wallMs, int utcOffsetMin);
// The local offset from UTC at the given instant, in minutes.
int LocalUtcOffsetMin(int64_t wallMs);

}  // namespace measure
