#include "measure/recorder.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace measure {

namespace {

// Rows reach the disk within this much of their cycle's end.
constexpr int kFlushMs = 500;

int64_t WallMsNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool SyncToDisk(std::FILE* f)
{
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    // A pipe or a character device cannot be synced; that is no failure.
    return fsync(fileno(f)) == 0 || errno == EINVAL || errno == EROFS;
#endif
}

}  // namespace

std::string WriteErrorText(int error)
{
    switch (error) {
    case ENOSPC: return "brak miejsca na dysku";
    case EACCES:
    case EPERM: return "brak uprawnień do zapisu";
    case EROFS: return "dysk tylko do odczytu";
    case ENOENT: return "nie ma takiego folderu";
    case EISDIR: return "to jest folder";
    default: return std::strerror(error);
    }
}

std::FILE* OpenToWrite(const std::string& path)
{
#ifdef _WIN32
    return _wfopen(wxString::FromUTF8(path.c_str()).wc_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

Recorder::Recorder(std::function<void(const std::string&)> failed)
    : failed_(std::move(failed)), timer_(this)
{
    Bind(wxEVT_TIMER, &Recorder::OnTimer, this);
}

Recorder::~Recorder()
{
    Stop();
}

bool Recorder::Start(const std::string& path, Dialect dialect, std::string* error)
{
    Stop();
    std::FILE* f = OpenToWrite(path);
    if (f == nullptr) {
        *error = WriteErrorText(errno);
        return false;
    }
    std::string head = dialect == Dialect::Spreadsheet ? "\xEF\xBB\xBF" : "";
    head += CsvHeader(dialect);
    errno = 0;
    if (std::fwrite(head.data(), 1, head.size(), f) != head.size() || std::fflush(f) != 0) {
        *error = WriteErrorText(errno ? errno : EIO);
        std::fclose(f);
        return false;
    }
    file_ = f;
    path_ = path;
    dialect_ = dialect;
    startedSteady_ = Clock::now();
    startedWallMs_ = WallMsNow();
    pending_.clear();
    timer_.Start(kFlushMs);
    return true;
}

void Recorder::Stop()
{
    if (file_ == nullptr)
        return;
    timer_.Stop();
    if (Flush()) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void Recorder::AddRow(const CycleRow& row, Clock::time_point began, Clock::time_point at)
{
    if (file_ == nullptr || began < startedSteady_)
        return;
    pending_.push_back(Pending{row, at});
}

bool Recorder::Flush()
{
    if (file_ == nullptr)
        return false;
    if (pending_.empty())
        return true;
    std::string text;
    for (const Pending& p : pending_) {
        const auto sinceStart = p.at - startedSteady_;
        const int64_t wallMs =
            startedWallMs_ + std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
        const double seconds = std::chrono::duration<double>(sinceStart).count();
        text += CsvRow(p.row, dialect_, wallMs, LocalUtcOffsetMin(wallMs), seconds);
    }
    pending_.clear();
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0 ||
        !SyncToDisk(file_)) {
        Fail(errno ? errno : EIO);
        return false;
    }
    return true;
}

void Recorder::OnTimer(wxTimerEvent&)
{
    Flush();
}

void Recorder::Fail(int error)
{
    timer_.Stop();
    // What reached the file before stays; the half-written rest is the
    // system's to drop.
    std::fclose(file_);
    file_ = nullptr;
    const std::string message = "Zapis do pliku " + path_ + " przerwany: " + WriteErrorText(error) + ".";
    if (failed_)
        failed_(message);
}

}  // namespace measure
