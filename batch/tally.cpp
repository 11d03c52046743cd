#include "batch/tally.h"

#include <algorithm>

namespace batch {

void Tally::Add(const std::string& serial, bool sound, const std::vector<std::string>& faulty)
{
    ++tested_;
    passed_ += sound ? 1 : 0;
    serials_.insert(serial);
    for (const std::string& name : faulty)
        if (failures_[name]++ == 0)
            order_.push_back(name);
}

std::string Tally::MostFailing(std::size_t count) const
{
    std::vector<std::string> names = order_;
    std::stable_sort(names.begin(), names.end(),
                     [this](const std::string& a, const std::string& b) { return failures_.at(a) > failures_.at(b); });
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < count; ++i)
        text += (i ? ", " : "") + names[i] + " (" + std::to_string(failures_.at(names[i])) + ")";
    return text;
}

}  // namespace batch
