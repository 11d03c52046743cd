// The endpoint on Windows: not there yet. Its place is a named pipe whose
// security descriptor grants only the current user, remote clients
// rejected, served by the same Session; until then the program runs
// without one.
#include "control/endpoint.h"

namespace control {

std::unique_ptr<Endpoint> Endpoint::Start(CardLink&, std::string* why)
{
    *why = "jeszcze niedostępne w systemie Windows";
    return nullptr;
}

}  // namespace control
