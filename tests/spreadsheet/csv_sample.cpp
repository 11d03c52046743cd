// Writes the files a spreadsheet is made to open in the spreadsheet test
// (scripts/test-spreadsheet.sh): a recording in the spreadsheet dialect with
// every read range, missing readings and clock offsets on either side of
// UTC, and a table of awkward text fields; beside each, the cells it must
// give, one row a line, fields split by a tab, in point form.
// Usage: csv_sample FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "measure/csv_row.h"
#include "measure/history.h"

namespace {

struct Sample {
    int64_t wallMs;
    int offsetMin;
    double seconds;
    char mode;
    bool portD;
    const char* values[measure::kChannelCount];
};

const Sample kSamples[] = {
    {1765821901123, 60, 0.0, '5', true, {"4.97", "0.000", "3.872", "5.000", "0.012", "2.5", "1.234", "4.999"}},
    {1765821902999, 60, 1.876, '2', true, {"2.499", "0.001", "", "1.25", "0.5", "2.5", "0.000", "1.9"}},
    {1765821903000, 60, 3.5, 'D', false, {"1023", "0", "512", "", "1", "1022", "77", "300"}},
    {1765821904001, 0, 12345.678, 0, false, {"", "", "", "", "", "", "", ""}},
    {1751407199999, -300, 0.25, '5', true, {"4.5", "", "", "", "", "", "", "0.75"}},
    {1751407200000, 330, 7.125, '2', true, {"", "", "", "", "", "", "", "2.25"}},
};

std::string Join(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + fields[i];
    return line + "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: csv_sample FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    using measure::Dialect;

    std::ofstream csv(dir + "/pomiary.csv", std::ios::binary);
    std::ofstream cells(dir + "/pomiary.cells", std::ios::binary);
    csv << measure::CsvPreamble(Dialect::Spreadsheet) << measure::CsvHeader(Dialect::Spreadsheet);
    // The plain header names the same columns, the time's offset apart.
    std::vector<std::string> header = measure::CsvTimeHeader(Dialect::Spreadsheet);
    {
        std::string plain = measure::CsvHeader(Dialect::Plain);
        plain.resize(plain.size() - 2);
        std::size_t at = plain.find(',') + 1;
        for (std::size_t next; (next = plain.find(',', at)) != std::string::npos; at = next + 1)
            header.push_back(plain.substr(at, next - at));
        header.push_back(plain.substr(at));
    }
    cells << Join(header);

    for (const Sample& s : kSamples) {
        measure::CycleRow row;
        row.mode = s.mode;
        for (int p = 0; p < measure::kPortCount; ++p) {
            row.portValid[p] = p < 2 || s.portD;
            row.levels[p] = static_cast<uint8_t>(0x5A + 17 * p);
            row.directions[p] = static_cast<uint8_t>(0xF0 >> p);
        }
        for (int k = 0; k < measure::kChannelCount; ++k) {
            row.analogueValid[k] = s.values[k][0] != 0;
            row.analogueModes[k] = s.mode;
            std::snprintf(row.analogue[k], sizeof row.analogue[k], "%s", s.values[k]);
        }
        csv << measure::CsvRow(row, Dialect::Spreadsheet, s.wallMs, s.offsetMin, s.seconds);
        // The expected cells: the plain row's fields, its time split in two.
        std::string plain = measure::CsvRow(row, Dialect::Plain, s.wallMs, s.offsetMin, s.seconds);
        plain.resize(plain.size() - 2);
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (std::size_t next; (next = plain.find(',', at)) != std::string::npos; at = next + 1)
            fields.push_back(plain.substr(at, next - at));
        fields.push_back(plain.substr(at));
        const std::string iso = fields[0];
        fields[0] = iso.substr(0, iso.size() - 6);
        fields.insert(fields.begin() + 1, "UTC" + iso.substr(iso.size() - 6));
        // The range is text, in the dialect's words.
        fields[3] = s.mode != 0 ? measure::ModeName(s.mode, true) : "";
        cells << Join(fields);
    }

    // Any other table through the same dialect (a batch summary, say).
    const std::vector<std::vector<std::string>> table = {
        {"nazwa", "opis", "wartość"},
        {"zażółć gęślą jaźń", "a;b", measure::CsvNumber("3.872", Dialect::Spreadsheet)},
        {"cytat \"w środku\"", "dwie\r\nlinie", measure::CsvNumber("-0.5", Dialect::Spreadsheet)},
        {"0–2,5 V", "", "1023"},
    };
    std::ofstream other(dir + "/tabela.csv", std::ios::binary);
    std::ofstream otherCells(dir + "/tabela.cells", std::ios::binary);
    other << measure::CsvPreamble(Dialect::Spreadsheet);
    for (const auto& fields : table) {
        other << measure::CsvLine(fields, Dialect::Spreadsheet);
        std::vector<std::string> expected = fields;
        for (std::string& f : expected) {
            for (std::size_t i; (i = f.find("\r\n")) != std::string::npos;)
                f.replace(i, 2, "\\n");
            if (&f == &expected.back() && &fields != &table.front())
                for (char& c : f)
                    if (c == ',')
                        c = '.';
        }
        otherCells << Join(expected);
    }
    return csv && cells && other && otherCells ? 0 : 1;
}
