#include "selftest/report.h"

#include <ctime>

namespace selftest {

namespace {

const char* const kModeNames[kAdcModes] = {"0-5V", "0-2,5V", "0-1023"};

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
        int lines = 0, channels = 0;
        for (const LineVerdict& v : sequence.JudgeLines())
            lines += !v.sound;
        for (const AdcVerdict& v : sequence.JudgeAdc())
            channels += !v.sound;
        return "KARTA USZKODZONA (linie z błędem: " + std::to_string(lines) +
               ", wejścia analogowe z błędem: " + std::to_string(channels) + ")";
    }
    case Outcome::Cancelled: return "TEST PRZERWANY (anulowany)";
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
    const std::size_t steps = Sequence::Steps().size();
    r += "Linie cyfrowe (" + std::to_string(steps) + (Few(steps) ? " kroki" : " kroków") + "; zapis \"RB0=H -> RB1\": RB0 steruje H, RB1 jest wejściem):\n";
    const std::vector<LineVerdict> lines = sequence.JudgeLines();
    for (int line = 0; line < kLineCount; ++line) {
        const LineVerdict& v = lines[static_cast<std::size_t>(line)];
        std::string row = Padded(LineName(line), 5) + Padded(v.text, 38);
        for (std::size_t i = 0; i < v.evidence.size(); ++i)
            row += (i ? "; " : "") + v.evidence[i];
        r += row + "\n";
    }
    r += "\nWejścia analogowe (" + std::string(kModeNames[0]) + " / " + kModeNames[1] + " / " +
         kModeNames[2] + "):\n";
    const std::vector<AdcVerdict> adc = sequence.JudgeAdc();
    for (int ch = 0; ch < kAdcChannels; ++ch) {
        const AdcVerdict& v = adc[static_cast<std::size_t>(ch)];
        std::string row = Padded("AC" + std::to_string(ch), 5) +
                          Padded(v.sound ? "dobrze" : "błędna wartość", 38);
        for (int m = 0; m < kAdcModes; ++m)
            row += (m ? " / " : "") + (v.values[m].empty() ? std::string("brak") : Printable(v.values[m]));
        r += row + "\n";
    }
    return r;
}

}  // namespace selftest
