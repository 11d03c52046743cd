// A client of a running morvik.exe's named pipe that misbehaves on purpose,
// for the Wine control test (morvikctl.exe always reads and always ends its
// lines). Talks to the first program listed in the user's folder.
// Each prints the greeting it got first.
//   morvik_pipe_client flood N  sends N INFO requests and never reads the
//                               answers; says "sent", then "gone" once the
//                               program has cut it off (after the reason,
//                               if that came into the pipe).
//   morvik_pipe_client half     sends half a line and prints every line it
//                               gets until its end.
// Exit code 0, or 1 when no place was had.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/folder.h"
#include "control/pipe_msw.h"

namespace {

void Say(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

bool Write(HANDLE pipe, const std::string& data)
{
    DWORD n = 0;
    return WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) && n == data.size();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::vector<std::string> programs = control::Sockets(control::FolderPath());
    if (programs.empty() || (mode != "flood" && mode != "half")) {
        Say("usage: morvik_pipe_client flood N | half (with a program running)\n");
        return 2;
    }
    const std::string& entry = programs.front();
    const std::wstring path = control::PipePath(control::Wide(entry.substr(entry.rfind('\\') + 1)));
    // A place, greeted: one refused while all are taken (ERR 8) tries again.
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::string in;
    char buffer[4096];
    DWORD n = 0;
    for (int tries = 0; tries < 100 && pipe == INVALID_HANDLE_VALUE; ++tries) {
        pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            if (!WaitNamedPipeW(path.c_str(), 100))
                Sleep(100);
            continue;
        }
        in.clear();
        while (in.find('\n') == std::string::npos && ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
            in.append(buffer, n);
        if (in.rfind("MORVIK ", 0) != 0) {
            CloseHandle(pipe);
            pipe = INVALID_HANDLE_VALUE;
            Sleep(100);
        }
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        Say("busy\n");
        return 1;
    }
    Say(in.substr(0, in.find('\n') + 1));
    in.erase(0, in.find('\n') + 1);
    if (mode == "flood") {
        std::string requests;
        for (int i = argc > 2 ? std::atoi(argv[2]) : 0; i > 0; --i)
            requests += "INFO\n";
        if (!Write(pipe, requests))
            return 1;
        Say("sent\n");
        // Still not reading, only looking: cut off once the pipe has gone,
        // or its last line is the reason (the program closed its end).
        std::vector<char> look(1 << 20);
        DWORD seen = 0;
        while (PeekNamedPipe(pipe, look.data(), static_cast<DWORD>(look.size()), &seen, nullptr, nullptr)) {
            const std::string data(look.data(), seen);
            const std::size_t err = data.rfind("\nERR ");
            if (err != std::string::npos && data.back() == '\n') {
                Say(data.substr(err + 1));
                break;
            }
            Sleep(50);
        }
        Say("gone\n");
        return 0;
    }
    Write(pipe, "PIN");
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        in.append(buffer, n);
        for (std::size_t end; (end = in.find('\n')) != std::string::npos; in.erase(0, end + 1))
            Say(in.substr(0, end + 1));
    }
    Say("end\n");
    return 0;
}
