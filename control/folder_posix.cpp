#include "control/folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace control {

std::string FolderPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/morvik";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] == '/' ? home : "/tmp") + "/.morvik-control";
}

bool FolderSafe(const std::string& folder, std::string* why)
{
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        *why = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = folder + ": to nie jest katalog";
        return false;
    }
    if (st.st_uid != geteuid()) {
        *why = folder + ": katalog należy do innego użytkownika";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *why = folder + ": inni mogą pisać w tym katalogu";
        return false;
    }
    return true;
}

bool PrepareFolder(const std::string& folder, std::string* why)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = folder + ": " + std::strerror(errno);
        return false;
    }
    return FolderSafe(folder, why);
}

std::vector<std::string> Sockets(const std::string& folder)
{
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return found;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0)
            found.push_back(folder + "/" + name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace control
