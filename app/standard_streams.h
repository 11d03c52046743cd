// Text for the program's standard output and standard error, written as the
// command line's answers are: on Windows a console takes it as wide text
// (whatever its code page) and a file or a pipe gets the UTF-8 bytes; on
// other systems the bytes go to the stream.
#pragma once

#include <cstdio>
#include <string>

// stream: stdout or stderr.
void WriteStandard(std::FILE* stream, const std::string& utf8);
