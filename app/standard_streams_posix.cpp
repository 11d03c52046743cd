#include "app/standard_streams.h"

void WriteStandard(std::FILE* stream, const std::string& utf8)
{
    std::fputs(utf8.c_str(), stream);
    std::fflush(stream);
}
