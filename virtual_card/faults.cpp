#include "virtual_card/faults.h"

namespace vcard {

bool ParseFault(const std::string& s, Fault& f)
{
    static const struct {
        const char* name;
        Fault fault;
    } kinds[] = {{"silent", Fault::Silent}, {"echo", Fault::Echo},   {"garbage", Fault::Garbage},
                 {"split", Fault::Split},   {"slow", Fault::Slow},   {"flood", Fault::Flood}};
    for (const auto& k : kinds) {
        if (s == k.name) {
            f = k.fault;
            return true;
        }
    }
    return false;
}

}  // namespace vcard
