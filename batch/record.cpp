#include "batch/record.h"

#include <cstdio>
#include <ctime>

#include "batch/durable_file.h"
#include "measure/csv_row.h"
#include "selftest/report.h"

namespace batch {

const char kSeriesFile[] = "seria.csv";

namespace {

const char* const kModeKeys[selftest::kAdcModes] = {"0-5V", "0-2.5V", "0-1023"};

bool LocalTime(int64_t wallMs, std::tm* out)
{
    const std::time_t t = static_cast<std::time_t>(wallMs / 1000);
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

std::string Format(int64_t wallMs, const char* format)
{
    std::tm local{};
    char text[40] = "?";
    if (LocalTime(wallMs, &local))
        std::strftime(text, sizeof text, format, &local);
    return text;
}

// What the card sent, as plain ASCII: anything else becomes '?'.
std::string Printable(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes)
        text += c >= 0x20 && c < 0x7F ? c : '?';
    return text;
}

std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Seconds(long ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%03ld", ms / 1000, ms % 1000);
    return text;
}

std::string Joined(const std::vector<std::string>& names, const char* between)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? between : "") + names[i];
    return text;
}

std::string JsonRecord(const CardTest& test, const selftest::Sequence& seq, const Limits& limits,
                       const CardVerdict& verdict)
{
    const bool judged = verdict.judged;
    std::string j = "{\n";
    j += "  \"serial\": " + Json(test.serial) + ",\n";
    j += "  \"start\": " + Json(measure::IsoTime(test.startWallMs, measure::LocalUtcOffsetMin(test.startWallMs))) +
         ",\n";
    j += "  \"duration_s\": " + Seconds(test.durationMs) + ",\n";
    j += "  \"verdict\": " + Json(verdict.Word()) + ",\n";
    j += "  \"result\": " + Json(selftest::OverallVerdict(seq)) + ",\n";
    j += "  \"faulty\": [";
    for (std::size_t i = 0; i < verdict.faulty.size(); ++i)
        j += (i ? ", " : "") + Json(verdict.faulty[i]);
    j += "],\n  \"lines\": [\n";
    const std::vector<selftest::LineVerdict> lines = seq.JudgeLines();
    for (int line = 0; line < selftest::kLineCount; ++line) {
        const selftest::LineVerdict& v = lines[static_cast<std::size_t>(line)];
        j += "    {\"name\": " + Json(selftest::LineName(line)) + ", \"sound\": " +
             (judged ? (v.sound ? "true" : "false") : "null") + ", \"verdict\": " + Json(v.text) + "}" +
             (line + 1 < selftest::kLineCount ? ",\n" : "\n");
    }
    j += "  ],\n  \"channels\": [\n";
    const std::vector<selftest::AdcVerdict> adc = seq.JudgeAdc();
    for (int ch = 0; ch < selftest::kAdcChannels; ++ch) {
        const selftest::AdcVerdict& v = adc[static_cast<std::size_t>(ch)];
        const Limit& l = limits.channel[ch];
        const bool within = WithinLimit(l, v.values);
        j += "    {\"name\": \"AC" + std::to_string(ch) + "\", \"sound\": " +
             (judged ? (v.sound && within ? "true" : "false") : "null") + ", \"values\": {";
        for (int m = 0; m < selftest::kAdcModes; ++m)
            j += std::string(m ? ", " : "") + "\"" + kModeKeys[m] + "\": " +
                 (v.values[m].empty() ? std::string("null") : Json(Printable(v.values[m])));
        j += "}, \"limit_v\": " + (l.set ? Json(LimitText(l)) : std::string("null")) + "}" +
             (ch + 1 < selftest::kAdcChannels ? ",\n" : "\n");
    }
    j += "  ],\n";
    j += "  \"version\": " + Json(test.version) + ",\n";
    j += "  \"com\": " + Json("COM" + std::to_string(test.comPort)) + "\n}\n";
    return j;
}

std::string CsvHead()
{
    // The start as the recorder's spreadsheet dialect writes a time: a
    // date-time the spreadsheet recognises, and its offset from UTC.
    std::vector<std::string> fields = {"numer karty", "początek testu", "strefa czasowa", "czas testu [s]",
                                       "wynik", "uszkodzone"};
    for (int ch = 0; ch < selftest::kAdcChannels; ++ch)
        fields.push_back("AC" + std::to_string(ch) + " [V]");
    fields.push_back("wersja programu");
    fields.push_back("port");
    return measure::CsvPreamble(measure::Dialect::Spreadsheet) + measure::CsvLine(fields, measure::Dialect::Spreadsheet);
}

std::string CsvRecord(const CardTest& test, const selftest::Sequence& seq, const CardVerdict& verdict)
{
    const measure::Dialect d = measure::Dialect::Spreadsheet;
    std::vector<std::string> fields = {test.serial};
    for (const std::string& f : measure::CsvTimeFields(test.startWallMs, measure::LocalUtcOffsetMin(test.startWallMs), d))
        fields.push_back(f);
    fields.push_back(measure::CsvNumber(Seconds(test.durationMs), d));
    fields.push_back(verdict.Word());
    fields.push_back(Joined(verdict.faulty, " "));
    const std::vector<selftest::AdcVerdict> adc = seq.JudgeAdc();
    for (int ch = 0; ch < selftest::kAdcChannels; ++ch) {
        // Only a well-formed number goes into a cell; anything else stays empty.
        const std::string& value = adc[static_cast<std::size_t>(ch)].values[0];
        const bool number = !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos;
        fields.push_back(number ? measure::CsvNumber(value, d) : std::string());
    }
    fields.push_back(test.version);
    fields.push_back("COM" + std::to_string(test.comPort));
    return measure::CsvLine(fields, d);
}

}  // namespace

const char* CardVerdict::Word() const
{
    return !judged ? "PRZERWANY" : sound ? "DOBRZE" : "USZKODZONA";
}

CardVerdict Judge(const selftest::Sequence& seq, const Limits& limits)
{
    CardVerdict v;
    v.judged = seq.Result() == selftest::Outcome::Passed || seq.Result() == selftest::Outcome::Failed;
    if (!v.judged)
        return v;
    const std::vector<selftest::LineVerdict> lines = seq.JudgeLines();
    for (int line = 0; line < selftest::kLineCount; ++line) {
        const selftest::LineVerdict& l = lines[static_cast<std::size_t>(line)];
        if (!l.sound) {
            v.faulty.push_back(selftest::LineName(line));
            v.words.push_back(selftest::LineName(line) + ": " + l.text);
        }
    }
    const std::vector<selftest::AdcVerdict> adc = seq.JudgeAdc();
    for (int ch = 0; ch < selftest::kAdcChannels; ++ch) {
        const selftest::AdcVerdict& a = adc[static_cast<std::size_t>(ch)];
        const std::string name = "AC" + std::to_string(ch);
        const Limit& l = limits.channel[ch];
        if (!a.sound) {
            v.faulty.push_back(name);
            v.words.push_back(name + ": błędna wartość");
        } else if (!WithinLimit(l, a.values)) {
            v.faulty.push_back(name);
            v.words.push_back(name + ": " + Printable(a.values[0]) + " V poza granicami " + LimitText(l) + " V");
        }
    }
    v.sound = v.faulty.empty();
    return v;
}

std::string ReportText(const CardTest& test, const selftest::Sequence& seq, const Limits& limits)
{
    selftest::ReportHeader header;
    header.when = Format(test.startWallMs, "%Y-%m-%d %H:%M:%S");
    header.comPort = test.comPort;
    header.version = test.version;
    const CardVerdict verdict = Judge(seq, limits);
    std::string r = selftest::Report(seq, header);
    // The number under the title.
    const std::size_t title = r.find('\n');
    r.insert(title == std::string::npos ? r.size() : title + 1, "Numer karty: " + test.serial + "\n");
    if (limits.Any() && verdict.judged) {
        r += "\nGranice wejść analogowych (V, zakres 0–5 V; 0–2,5 V, gdy granica się w nim mieści):\n";
        const std::vector<selftest::AdcVerdict> adc = seq.JudgeAdc();
        for (int ch = 0; ch < selftest::kAdcChannels; ++ch) {
            const Limit& l = limits.channel[ch];
            if (!l.set)
                continue;
            const bool within = WithinLimit(l, adc[static_cast<std::size_t>(ch)].values);
            r += "AC" + std::to_string(ch) + "  " + LimitText(l) + "  " +
                 (within ? "w granicach" : "POZA GRANICAMI") + "\n";
        }
    }
    r += "\nKarta " + test.serial + ": " + verdict.Word();
    if (!verdict.faulty.empty())
        r += " (" + Joined(verdict.faulty, ", ") + ")";
    r += "\n";
    return r;
}

bool KeepRecord(const std::string& folder, const CardTest& test, const selftest::Sequence& seq,
                const Limits& limits, std::string* reportPath, std::string* error)
{
    if (!IsFolder(folder)) {
        *error = "folder " + folder + " nie istnieje";
        return false;
    }
    const std::string sep = folder.empty() || folder.back() == '/' || folder.back() == '\\' ? "" : "/";
    const std::string stem = folder + sep + test.serial + "_" + Format(test.startWallMs, "%Y%m%d-%H%M%S");
    const CardVerdict verdict = Judge(seq, limits);
    const std::string report = ReportText(test, seq, limits);
    const std::string json = JsonRecord(test, seq, limits, verdict);
    // The same card again within a second gets the next free suffix.
    std::string base;
    for (int n = 1;; ++n) {
        base = n == 1 ? stem : stem + "-" + std::to_string(n);
        const Made txt = CreateNew(base + ".txt", report, error);
        if (txt == Made::Exists && n < 100)
            continue;
        if (txt != Made::Written) {
            if (txt == Made::Exists)
                *error = "za dużo raportów o tej nazwie";
            *error = "nie zapisano raportu " + base + ".txt: " + *error;
            return false;
        }
        break;
    }
    if (CreateNew(base + ".json", json, error) != Made::Written) {
        *error = "nie zapisano pliku " + base + ".json: " + *error;
        return false;
    }
    if (!AppendRow(folder + sep + kSeriesFile, CsvHead(), CsvRecord(test, seq, verdict), error)) {
        *error = "nie dopisano wiersza do " + folder + sep + kSeriesFile + ": " + *error;
        return false;
    }
    *reportPath = base + ".txt";
    return true;
}

}  // namespace batch
