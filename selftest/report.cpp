#include "selftest/report.h"

#include <ctime>

namespace selftest {

namespace {

const char* const kModeNames[kAdcModes] = {"0–5 V", "0–2,5 V", "0–1023"};

std::string Padded(std::string text, std::size_t width)
{
    // Columns count characters, not the bytes of the Polish letters.
    std::size_t chars = 0;
    for (const char c : text)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars < width)
        text.append(width - chars, ' ');
    return text;
}

// What the card sent, readable in any editor: control bytes become '?'.
std::string Printable(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes)
        text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return text;
}

// "2 linie (RB6, RB7)"; past six names only the count, the rows say which.
std::string Where(const std::vector<std::string>& names, const char* one, const char* few, const char* many)
{
    std::string text = Counted(names.size(), one, few, many);
    if (names.size() > 6)
        return text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : " (") + names[i];
    return text + ")";
}

}  // namespace

std::string NowText()
{
    // Only the window's thread asks, so the shared result of localtime does.
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char text[32] = "?";
    if (local != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

std::string OverallVerdict(const Sequence& sequence)
{
    switch (sequence.Result()) {
    case Outcome::Passed: return "KARTA SPRAWNA";
    case Outcome::Failed: {
        // A missing jumper fails its lines just as a broken card does: the
        // verdict says what failed, the rows say what it may be.
        std::vector<std::string> lines, channels;
        const std::vector<LineVerdict> lineVerdicts = sequence.JudgeLines();
        for (int line = 0; line < kLineCount; ++line)
            if (!lineVerdicts[static_cast<std::size_t>(line)].sound)
                lines.push_back(LineName(line));
        const std::vector<AdcVerdict> adcVerdicts = sequence.JudgeAdc();
        for (int ch = 0; ch < kAdcChannels; ++ch)
            if (!adcVerdicts[static_cast<std::size_t>(ch)].sound)
                channels.push_back("AC" + std::to_string(ch));
        std::string where;
        if (!lines.empty())
            where = Where(lines, "linia", "linie", "linii");
        if (!channels.empty())
            where += (where.empty() ? "" : ", ") +
                     Where(channels, "wejście analogowe", "wejścia analogowe", "wejść analogowych");
        return "WYKRYTO USTERKI – " + where;
    }
    case Outcome::Cancelled: return "TEST PRZERWANY (przez użytkownika)";
    case Outcome::CardSilent: return "TEST PRZERWANY (karta przestała odpowiadać)";
    case Outcome::Running: break;
    }
    return "TEST PRZERWANY (połączenie z kartą zerwane)";
}

std::string Report(const Sequence& sequence, const ReportHeader& header)
{
    std::string r;
    r += "Test karty portów Morvik\n";
    r += "Data i godzina: " + header.when + "\n";
    r += "Port: COM" + std::to_string(header.comPort) + "\n";
    r += "Program: morvik " + header.version + "\n";
    r += "Osprzęt: 11 zworek " + FixtureText() + "\n";
    r += "Wynik: " + OverallVerdict(sequence) + "\n\n";

    const bool judged = sequence.Result() == Outcome::Passed || sequence.Result() == Outcome::Failed;
    if (!judged) {
        r += "Linie nie zostały ocenione: test nie dobiegł końca.\n";
        return r;
    }
    const std::size_t steps = sequence.Steps().size();
    r += "Linie cyfrowe (" + Counted(steps, "krok", "kroki", "kroków") +
         "; w opisie „RB0=H -> RB1” RB0 jest wyjściem w stanie H, a RB1 – wejściem):\n";
    const std::vector<LineVerdict> lines = sequence.JudgeLines();
    for (int line = 0; line < kLineCount; ++line) {
        const LineVerdict& v = lines[static_cast<std::size_t>(line)];
        std::string row = Padded(LineName(line), 5) + Padded(v.text, 38);
        for (std::size_t i = 0; i < v.evidence.size(); ++i)
            row += (i ? "; " : "") + v.evidence[i];
        r += row + "\n";
    }
    r += "\nWejścia analogowe (zakresy " + std::string(kModeNames[0]) + " / " + kModeNames[1] + " / " +
         kModeNames[2] + "):\n";
    const std::vector<AdcVerdict> adc = sequence.JudgeAdc();
    for (int ch = 0; ch < kAdcChannels; ++ch) {
        const AdcVerdict& v = adc[static_cast<std::size_t>(ch)];
        std::string row = Padded("AC" + std::to_string(ch), 5) +
                          Padded(v.sound ? "sprawne" : "błędna wartość", 38);
        for (int m = 0; m < kAdcModes; ++m)
            row += (m ? " / " : "") + (v.values[m].empty() ? std::string("brak") : Printable(v.values[m]));
        r += row + "\n";
    }
    return r;
}

}  // namespace selftest
