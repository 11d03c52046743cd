// The batch so far: cards tested, passed and failed, which lines fail most
// often (a fixture's fault shows as one line failing on every card), and
// the numbers tested, for telling a re-test.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace batch {

class Tally {
public:
    void Add(const std::string& serial, bool sound, const std::vector<std::string>& faulty);
    int Tested() const { return tested_; }
    int Passed() const { return passed_; }
    int Failed() const { return tested_ - passed_; }
    bool Seen(const std::string& serial) const { return serials_.count(serial) > 0; }
    // "RB3 (5), AC1 (2)": the lines failing most often, most first, at most
    // `count` of them; "" when none failed.
    std::string MostFailing(std::size_t count) const;

private:
    int tested_ = 0;
    int passed_ = 0;
    std::map<std::string, int> failures_;
    std::vector<std::string> order_;  // as first seen, for ties
    std::set<std::string> serials_;
};

}  // namespace batch
