// What a search that found no card has to tell the user: the ports it could
// not open, with the reason, and the ports that opened but did not answer as
// the card does. Plain UTF-8 text, free of the toolkit.
#pragma once

#include <string>
#include <vector>

#include "serial/port_io.h"

class SearchReport {
public:
    void Clear();
    // COM<com> did not open; a number with no device behind it is not worth telling.
    void NotOpened(unsigned com, const portio::PortReport& report);
    // COM<com> opened but gave no card's answer to the probes.
    void NoAnswer(unsigned com);
    // Why the search could not be made at all, one sentence.
    void Note(const std::string& sentence);

    bool Empty() const { return notes_.empty() && failures_.empty() && silent_.empty(); }
    // One line per port that did not open, each led by the program's name.
    std::string StandardErrorText() const;
    // The status field's tooltip: what was found and what to check.
    std::string TooltipText() const;

private:
    std::string SilentList() const;
    std::vector<std::string> notes_;
    std::vector<std::string> failures_;  // "COM5 (/dev/ttyUSB0): reason"
    std::vector<unsigned> silent_;
};
