// The serial number of a card under test: it names the card's files, so
// only what is safe in a file name anywhere is taken.
#pragma once

#include <string>

namespace batch {

constexpr std::size_t kSerialMax = 64;

// What is wrong with the number, in Polish; empty when it may be used:
// letters, digits, '-', '_' and '.', not starting with '.', 1 to 64 of them.
std::string SerialProblem(const std::string& serial);

}  // namespace batch
