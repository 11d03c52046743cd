// Publishing the card's pseudo-terminal as a COM number of the home folder.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vcard {

// Where the published entry points while a hung-up card is down.
const char kNowhere[] = "/nonexistent/morvik-virtual-card-down";

// The COM entry in the home folder: made on start, put back as it was on exit.
class Publication {
public:
    bool Publish(unsigned com, const std::string& target)
    {
        const std::string home = HomeDir();
        if (home.empty()) {
            std::fprintf(stderr, "morvik-virtual-card: no home folder\n");
            return false;
        }
        const std::string base = home + "/.morvik";
        const std::string dir = base + "/ports";
        if ((mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) ||
            (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)) {
            std::fprintf(stderr, "morvik-virtual-card: cannot make %s: %s\n", dir.c_str(),
                         std::strerror(errno));
            return false;
        }
        entry_ = dir + "/com" + std::to_string(com);
        struct stat st {};
        if (lstat(entry_.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "morvik-virtual-card: %s exists and is no link; leaving it\n",
                             entry_.c_str());
                return false;
            }
            if (!ReadLink(entry_, previous_))
                return false;
            hadPrevious_ = true;
        }
        if (!Link(target))
            return false;
        target_ = target;
        published_ = true;
        return true;
    }

    // Points the published entry somewhere else (the card's new terminal, or
    // nowhere while it is down).
    bool Relink(const std::string& target)
    {
        if (!published_ || !Link(target))
            return false;
        target_ = target;
        return true;
    }

    // Puts back what was there, unless someone has replaced our link since.
    void Withdraw()
    {
        if (!published_)
            return;
        published_ = false;
        std::string now;
        if (!ReadLink(entry_, now) || now != target_)
            return;
        if (hadPrevious_)
            Link(previous_);
        else
            unlink(entry_.c_str());
    }

private:
    static std::string HomeDir()
    {
        if (const char* home = std::getenv("HOME"); home && *home)
            return home;
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
            return pw->pw_dir;
        return {};
    }

    static bool ReadLink(const std::string& path, std::string& target)
    {
        std::vector<char> buf(4096);
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size())
            return false;
        target.assign(buf.data(), static_cast<std::size_t>(n));
        return true;
    }

    // Replaces the entry in one step, so that no reader ever finds it missing
    // (a missing entry would expose the machine's own device of the number).
    bool Link(const std::string& target)
    {
        const std::string tmp = entry_ + ".card" + std::to_string(getpid());
        unlink(tmp.c_str());
        if (symlink(target.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), entry_.c_str()) != 0) {
            std::fprintf(stderr, "morvik-virtual-card: cannot link %s: %s\n", entry_.c_str(),
                         std::strerror(errno));
            unlink(tmp.c_str());
            return false;
        }
        return true;
    }

    std::string entry_, target_, previous_;
    bool hadPrevious_ = false;
    bool published_ = false;
};

}  // namespace vcard
