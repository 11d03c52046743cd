// morvikctl on Windows: the programs are found through their entries in the
// user's folder of endpoints (pipes cannot be listed everywhere) and reached
// through their named pipes; the console gets UTF-16, Ctrl+C ends `mon`.
#include "control/morvikctl/client.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "control/folder.h"
#include "control/pipe_msw.h"
#include "control/protocol.h"

#include <shellapi.h>

namespace morvikctl {

struct Connection::Handle {
    HANDLE pipe;
    OVERLAPPED ov{};
    explicit Handle(HANDLE p) : pipe(p) { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Handle()
    {
        CloseHandle(pipe);
        CloseHandle(ov.hEvent);
    }
};

Connection::Connection(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

Connection::~Connection() = default;

std::vector<Program> FindPrograms()
{
    std::vector<Program> found;
    const std::string folder = control::FolderPath();
    std::string why;
    control::UserOnly user;
    if (!user.Valid() || !control::FolderSafe(folder, &why))
        return found;
    for (const std::string& entry : control::Sockets(folder)) {
        const std::wstring name = control::Wide(entry.substr(entry.rfind('\\') + 1));
        // Only this user's programs' names; an entry whose program has died
        // does not answer and is passed over.
        if (control::PidOfName(user.SidText(), name) == 0)
            continue;
        Program p;
        p.address = control::Utf8(control::PipePath(name));
        std::unique_ptr<Connection> c = Connection::Open(p.address, &why);
        if (!c)
            continue;
        const std::size_t at = c->Greeting().find("com=");
        if (at != std::string::npos)
            p.com = std::atoi(c->Greeting().c_str() + at + 4);
        found.push_back(p);
    }
    return found;
}

std::unique_ptr<Connection> Connection::Open(const std::string& address, std::string* why)
{
    using namespace std::chrono;
    const std::wstring path = control::Wide(address);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // Every instance may be taken: by as many clients as the program serves,
    // or only until it has made the next one (it makes one at a time, so
    // clients that come together take turns). Whoever gets no instance
    // within the time tries again.
    const auto deadline = steady_clock::now() + seconds(2);
    for (;;) {
        pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        if (GetLastError() != ERROR_PIPE_BUSY) {
            *why = address + ": błąd " + std::to_string(GetLastError());
            return nullptr;
        }
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0 || !WaitNamedPipeW(path.c_str(), static_cast<DWORD>(left))) {
            *why = control::ErrorLine(control::Error::TooManyClients);
            return nullptr;
        }
    }
    // The program named by the pipe serves it, not a process that took the
    // name first (where the system tells; Wine does not).
    const std::size_t dash = address.rfind('-');
    ULONG server = 0;
    if (GetNamedPipeServerProcessId(pipe, &server) && server != 0 && dash != std::string::npos &&
        server != std::strtoul(address.c_str() + dash + 1, nullptr, 10)) {
        CloseHandle(pipe);
        *why = address + ": potok należy do innego procesu";
        return nullptr;
    }
    std::unique_ptr<Connection> c(new Connection(std::make_unique<Handle>(pipe)));
    std::string greeting;
    if (c->ReadLine(&greeting, 5000) != Got::Line || greeting.rfind("MORVIK ", 0) != 0) {
        *why = greeting.rfind("ERR ", 0) == 0 ? greeting : address + ": brak powitania programu";
        return nullptr;
    }
    c->greeting_ = greeting;
    return c;
}

bool Connection::Send(const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    if (!WriteFile(handle_->pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &handle_->ov) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    return GetOverlappedResult(handle_->pipe, &handle_->ov, &written, TRUE) && written == text.size();
}

Connection::Got Connection::ReadLine(std::string* line, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        if (TakeLine(line))
            return Got::Line;
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            if (left <= 0)
                return Got::Timeout;
            wait = static_cast<DWORD>(left);
        }
        char chunk[4096];
        DWORD n = 0;
        if (!ReadFile(handle_->pipe, chunk, sizeof chunk, nullptr, &handle_->ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return Got::Closed;
        if (WaitForSingleObject(handle_->ov.hEvent, wait) != WAIT_OBJECT_0) {
            // Out of time; what came meanwhile is kept.
            CancelIoEx(handle_->pipe, &handle_->ov);
            if (GetOverlappedResult(handle_->pipe, &handle_->ov, &n, TRUE) && n > 0) {
                buffer_.append(chunk, n);
                continue;
            }
            return Got::Timeout;
        }
        if (!GetOverlappedResult(handle_->pipe, &handle_->ov, &n, FALSE))
            return Got::Closed;
        buffer_.append(chunk, n);
    }
}

std::vector<std::string> Arguments(int argc, char** argv)
{
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < n; ++i)
        args.push_back(control::Utf8(wide[i]));
    LocalFree(wide);
    return args;
}

void Write(std::FILE* stream, const std::string& text)
{
    std::fflush(stream);
    const HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (text.empty() || h == nullptr || h == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = control::Wide(text);
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::FILE* OpenToWrite(const std::string& path)
{
    return _wfopen(control::Wide(path).c_str(), L"w");
}

namespace {

BOOL WINAPI OnConsoleStop(DWORD type)
{
    // Runs on a thread of its own; the program has nothing to tidy.
    ExitProcess(type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? 130 : 143);
    return TRUE;
}

}  // namespace

void CatchStops()
{
    SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

int StopCode()
{
    return 0;
}

void LocalTime(std::time_t t, std::tm* local, long* offsetSeconds)
{
    // The C runtime's localtime keeps its result per thread.
    const std::tm* now = std::localtime(&t);
    *local = now != nullptr ? *now : std::tm{};
    std::tm copy = *local;
    *offsetSeconds = static_cast<long>(_mkgmtime(&copy) - t);
}

}  // namespace morvikctl
