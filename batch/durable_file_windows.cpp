#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <wx/string.h>

#include <cerrno>

#include "batch/durable_file.h"
#include "measure/recorder.h"

namespace batch {

namespace {

// The name as Windows takes it, converted as the recorder converts its own.
std::wstring Wide(const std::string& utf8)
{
    return wxString::FromUTF8(utf8.c_str()).ToStdWstring();
}

bool WriteAll(int fd, const std::string& bytes)
{
    const int n = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (n >= 0 && static_cast<std::size_t>(n) != bytes.size()) {
        errno = ENOSPC;
        return false;
    }
    return n >= 0 && _commit(fd) == 0;
}

bool Fail(std::string* error)
{
    *error = measure::WriteErrorText(errno);
    return false;
}

}  // namespace

Made CreateNew(const std::string& path, const std::string& bytes, std::string* error)
{
    const int fd = _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        if (errno == EEXIST)
            return Made::Exists;
        Fail(error);
        return Made::Failed;
    }
    if (!WriteAll(fd, bytes)) {
        const int saved = errno;
        _close(fd);
        _wunlink(Wide(path).c_str());
        errno = saved;
        Fail(error);
        return Made::Failed;
    }
    if (_close(fd) != 0) {
        Fail(error);
        return Made::Failed;
    }
    return Made::Written;
}

bool AppendRow(const std::string& path, const std::string& head, const std::string& row, std::string* error)
{
    const std::wstring w = Wide(path);
    int fd = _wopen(w.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::string bytes = row;
    if (fd >= 0)
        bytes = head + row;
    else if (errno == EEXIST)
        fd = _wopen(w.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0)
        return Fail(error);
    const long long before = _lseeki64(fd, 0, SEEK_END);
    if (!WriteAll(fd, bytes)) {
        const int saved = errno;
        if (before >= 0 && _chsize_s(fd, before) == 0)
            _commit(fd);
        _close(fd);
        errno = saved;
        return Fail(error);
    }
    if (_close(fd) != 0)
        return Fail(error);
    return true;
}

bool IsFolder(const std::string& path)
{
    const DWORD a = GetFileAttributesW(Wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace batch
