#include "serial/search_report.h"

void SearchReport::Clear()
{
    notes_.clear();
    failures_.clear();
    silent_.clear();
}

void SearchReport::NotOpened(unsigned com, const portio::PortReport& report)
{
    if (report.state == portio::PortState::Missing)
        return;
    std::string line = "COM" + std::to_string(com);
    if (!report.device.empty())
        line += " (" + report.device + ")";
    line += ": " + (report.reason.empty() ? std::string(portio::StateName(report.state)) : report.reason);
    failures_.push_back(line);
}

void SearchReport::NoAnswer(unsigned com)
{
    silent_.push_back(com);
}

void SearchReport::Note(const std::string& sentence)
{
    notes_.push_back(sentence);
}

std::string SearchReport::SilentList() const
{
    std::string list;
    for (unsigned com : silent_)
        list += (list.empty() ? "COM" : ", COM") + std::to_string(com);
    return list;
}

std::string SearchReport::StandardErrorText() const
{
    std::string text;
    for (const std::string& line : notes_)
        text += "morvik: " + line + "\n";
    for (const std::string& line : failures_)
        text += "morvik: " + line + "\n";
    if (!silent_.empty())
        text += "morvik: karty nie znaleziono na otwartych portach (" + SilentList() +
                "); sprawdź, czy karta jest zasilana i czy kabel jest podłączony\n";
    return text;
}

std::string SearchReport::TooltipText() const
{
    if (Empty())
        return {};
    std::string text = "Karty nie znaleziono.";
    for (const std::string& sentence : notes_)
        text += "\n" + sentence;
    if (!failures_.empty()) {
        text += "\nNie udało się otworzyć następujących portów COM:";
        for (const std::string& line : failures_)
            text += "\n" + line;
    }
    if (!silent_.empty()) {
        text += "\nOtwarte porty COM, na których karta nie odpowiedziała: " + SilentList() +
                ".\nSprawdź, czy karta jest zasilana i czy kabel jest podłączony.";
    }
    return text;
}
