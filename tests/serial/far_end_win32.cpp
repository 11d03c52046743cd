#include "tests/serial/far_end_win32.h"

#include "serial/win32_sdk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace wintest {

namespace {

HANDLE Native(void* handle)
{
    return static_cast<HANDLE>(handle);
}

// The value of an environment variable, "" when it is not set.
std::string Env(const char* name)
{
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return (n > 0 && n < sizeof value) ? std::string(value, n) : std::string();
}

}  // namespace

unsigned ComFromEnv(const char* name)
{
    const std::string value = Env(name);
    if (value.empty())
        return 0;
    char* end = nullptr;
    const unsigned long com = std::strtoul(value.c_str(), &end, 10);
    return (*end == '\0' && com <= 255) ? static_cast<unsigned>(com) : 0;
}

std::vector<Line> LinesFromEnv(const char* name)
{
    std::vector<Line> lines;
    const std::string value = Env(name);
    const char* p = value.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        Line line;
        line.port = static_cast<unsigned>(std::strtoul(p, &end, 10));
        if (*end != ':')
            return {};
        line.farCom = static_cast<unsigned>(std::strtoul(end + 1, &end, 10));
        if ((*end != ',' && *end != '\0') || line.port == 0 || line.farCom == 0 || line.port > 255 ||
            line.farCom > 255)
            return {};
        lines.push_back(line);
        p = *end == ',' ? end + 1 : end;
    }
    return lines;
}

void DrainPort(unsigned com)
{
    // The program's end is opened just like the far end; reading it for a
    // while catches bytes that were still on their way.
    FarEnd end(com);
    end.Drain(50, 5000);
}

bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

FarEnd::FarEnd(unsigned com)
{
    char path[32];
    std::snprintf(path, sizeof path, "\\\\.\\COM%u", com);
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 5000};
    if (!GetCommState(h, &dcb) || !SetCommTimeouts(h, &timeouts)) {
        CloseHandle(h);
        return;
    }
    dcb.BaudRate = 57600;
    dcb.ByteSize = 8;
    dcb.fParity = FALSE;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = FALSE;
    if (!SetCommState(h, &dcb)) {
        CloseHandle(h);
        return;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    handle_ = h;
}

FarEnd::~FarEnd()
{
    Close();
}

void FarEnd::Close()
{
    if (handle_ != nullptr)
        CloseHandle(Native(handle_));
    handle_ = nullptr;
}

bool FarEnd::Send(const std::string& bytes)
{
    std::size_t done = 0;
    while (handle_ != nullptr && done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(Native(handle_), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                       &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return handle_ != nullptr;
}

std::string FarEnd::Receive(std::size_t n, unsigned timeoutMs)
{
    std::string got;
    const DWORD start = GetTickCount();
    while (handle_ != nullptr && got.size() < n) {
        char buffer[4096];
        DWORD count = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got.size(), sizeof buffer));
        if (!ReadFile(Native(handle_), buffer, want, &count, nullptr))
            break;
        got.append(buffer, count);
        if (count == 0) {
            if (GetTickCount() - start >= timeoutMs)
                break;
            Sleep(2);
        }
    }
    return got;
}

std::string FarEnd::ReceiveFor(unsigned ms)
{
    std::string got;
    const DWORD start = GetTickCount();
    while (handle_ != nullptr && GetTickCount() - start < ms) {
        char buffer[4096];
        DWORD count = 0;
        if (!ReadFile(Native(handle_), buffer, sizeof buffer, &count, nullptr))
            break;
        got.append(buffer, count);
        if (count == 0)
            Sleep(2);
    }
    return got;
}

void FarEnd::Drain(unsigned quietMs, unsigned limitMs)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < limitMs && !ReceiveFor(quietMs).empty()) {
    }
}

}  // namespace wintest
