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

bool TruncateTo(std::FILE* f, uint64_t size)
{
#ifdef _WIN32
    return _chsize_s(_fileno(f), static_cast<__int64>(size)) == 0;
#else
    return ftruncate(fileno(f), static_cast<off_t>(size)) == 0;
#endif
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
    case ENOTDIR: return "część ścieżki nie jest folderem";
    case ENAMETOOLONG: return "za długa nazwa pliku";
    case EINVAL: return "nieprawidłowa nazwa pliku";
    case EFBIG: return "plik jest za duży";
    case EIO: return "błąd wejścia-wyjścia dysku";
    case EMFILE:
    case ENFILE: return "za dużo otwartych plików";
#ifdef ETXTBSY
    case ETXTBSY:
#endif
    case EBUSY: return "plik jest używany przez inny program";
#ifdef EDQUOT
    case EDQUOT: return "przekroczony przydział miejsca na dysku";
#endif
    // strerror() would say it in English on Windows.
    default: return "błąd zapisu (kod " + std::to_string(error) + ")";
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

Recorder::Recorder(std::function<void(const std::string&)> failed, WallClock wallClock)
    : failed_(std::move(failed)), wallClock_(std::move(wallClock)), timer_(this)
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
    // Unbuffered: each flush's text goes to the system at once, so a failed
    // write leaves nothing behind in the stream to come out on closing, and
    // what fwrite reports is what reached the file.
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::string head = CsvPreamble(dialect) + CsvHeader(dialect);
    errno = 0;
    if (std::fwrite(head.data(), 1, head.size(), f) != head.size() || std::fflush(f) != 0) {
        *error = WriteErrorText(errno ? errno : EIO);
        TruncateTo(f, 0);
        std::fclose(f);
        return false;
    }
    file_ = f;
    path_ = path;
    dialect_ = dialect;
    startedSteady_ = Clock::now();
    whole_ = head.size();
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
    // The time of day now, not the start's plus the steady clock: the clock
    // may have been set since, or the machine asleep, which the steady clock
    // does not count everywhere.
    const int64_t wallMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(wallClock_().time_since_epoch()).count();
    pending_.push_back(Pending{row, at, wallMs});
}

bool Recorder::Flush()
{
    if (file_ == nullptr)
        return false;
    if (pending_.empty())
        return true;
    std::string text;
    std::vector<std::size_t> rowEnds;
    for (const Pending& p : pending_) {
        const double seconds = std::chrono::duration<double>(p.at - startedSteady_).count();
        text += CsvRow(p.row, dialect_, p.wallMs, LocalUtcOffsetMin(p.wallMs), seconds);
        rowEnds.push_back(text.size());
    }
    pending_.clear();
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), file_);
    if (written != text.size() || std::fflush(file_) != 0 || !SyncToDisk(file_)) {
        // The rows that reached the file whole stay; a part of a row goes.
        std::size_t keep = 0;
        for (std::size_t end : rowEnds)
            if (end <= written)
                keep = end;
        Fail(errno ? errno : EIO, whole_ + keep);
        return false;
    }
    whole_ += text.size();
    return true;
}

void Recorder::OnTimer(wxTimerEvent&)
{
    Flush();
}

void Recorder::Fail(int error, uint64_t keep)
{
    timer_.Stop();
    // A reader takes a last row cut short for a row with missing values.
    // A pipe or a device cannot be cut back; nothing more can be done there.
    TruncateTo(file_, keep);
    std::fclose(file_);
    file_ = nullptr;
    const std::string message = "Zapis do pliku " + path_ + " przerwany: " + WriteErrorText(error) + ".";
    if (failed_)
        failed_(message);
}

}  // namespace measure
