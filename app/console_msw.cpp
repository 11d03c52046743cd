#include "app/console_msw.h"

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/standard_streams.h"
#include "serial/win32_sdk.h"
#include "serial/win32_text.h"

namespace {

// The console of the parent, once an answer has attached to it.
bool g_attached = false;

// A temporary file that is gone when closed, for catching one stream.
std::FILE* CatchFile()
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"mvk", 0, name) == 0)
        return nullptr;
    return _wfopen(name, L"w+bD");
}

std::string Caught(std::FILE* f)
{
    std::string text;
    if (f == nullptr)
        return text;
    std::fflush(f);
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// A console takes the text as UTF-16, whatever its code page (a Polish
// console starts in 852, where UTF-8 bytes come out garbled); a file or a
// pipe gets the UTF-8 bytes.
void Deliver(HANDLE h, const std::string& text)
{
    if (text.empty() || h == nullptr || h == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = win32::Wide(text);
        if (!wide.empty()) {
            WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
            return;
        }
    }
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Where a stream goes: the handle the program was given (a redirection, or
// the console Wine hands over), else the console of the parent.
HANDLE Target(DWORD which, bool attached)
{
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN)
        return h;
    if (!attached)
        return nullptr;
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int AnswerOnConsole(int argc, const char* const* argv, StartOptions* start)
{
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
    g_attached = g_attached || attached;
    std::FILE* out = CatchFile();
    std::FILE* err = CatchFile();
    const int status = RunCommandLine(argc, argv, out ? out : stdout, err ? err : stderr, start);
    Deliver(Target(STD_OUTPUT_HANDLE, attached), Caught(out));
    Deliver(Target(STD_ERROR_HANDLE, attached), Caught(err));
    return status;
}

void WriteStandard(std::FILE* stream, const std::string& utf8)
{
    // Whatever the stream's buffer holds goes first.
    std::fflush(stream);
    const DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    const HANDLE h = Target(which, g_attached);
    Deliver(h, utf8);
    if (h != nullptr && h != INVALID_HANDLE_VALUE && h != GetStdHandle(which))
        CloseHandle(h);
}
