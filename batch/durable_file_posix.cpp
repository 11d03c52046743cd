#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/durable_file.h"
#include "measure/recorder.h"

namespace batch {

namespace {

// One write of all the bytes, then the disk; false with errno set.
bool WriteAll(int fd, const std::string& bytes)
{
    ssize_t n;
    do {
        n = write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && static_cast<std::size_t>(n) != bytes.size()) {
        errno = ENOSPC;  // a short write: the disk took no more
        return false;
    }
    return n >= 0 && fsync(fd) == 0;
}

// A new file's name is on the disk once its folder is synced too.
void SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool Fail(std::string* error)
{
    *error = measure::WriteErrorText(errno);
    return false;
}

}  // namespace

Made CreateNew(const std::string& path, const std::string& bytes, std::string* error)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return Made::Exists;
        Fail(error);
        return Made::Failed;
    }
    if (!WriteAll(fd, bytes)) {
        const int saved = errno;
        close(fd);
        unlink(path.c_str());  // half a report is no record
        errno = saved;
        Fail(error);
        return Made::Failed;
    }
    if (close(fd) != 0) {
        Fail(error);
        return Made::Failed;
    }
    SyncFolderOf(path);
    return Made::Written;
}

bool AppendRow(const std::string& path, const std::string& head, const std::string& row, std::string* error)
{
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::string bytes = row;
    const bool created = fd >= 0;
    if (created)
        bytes = head + row;
    else if (errno == EEXIST)
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return Fail(error);
    struct stat before {};
    const bool sized = fstat(fd, &before) == 0;
    if (!WriteAll(fd, bytes)) {
        const int saved = errno;
        if (sized && ftruncate(fd, before.st_size) == 0)
            fsync(fd);
        close(fd);
        errno = saved;
        return Fail(error);
    }
    if (close(fd) != 0)
        return Fail(error);
    if (created)
        SyncFolderOf(path);
    return true;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace batch
