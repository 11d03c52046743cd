#include "tests/support/masked_home.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void MakeDir(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        Fail("mkdir " + path);
}

// Replaces whatever is at path by a link to target in one step.
void ReplaceLink(const std::string& path, const std::string& target)
{
    const std::string tmp = path + ".new";
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) != 0)
        Fail("symlink " + tmp);
    if (rename(tmp.c_str(), path.c_str()) != 0)
        Fail("rename " + tmp);
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

}  // namespace

MaskedHome::MaskedHome()
{
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/morvik-home-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        Fail("mkdtemp " + pattern);
    path_ = buf.data();

    MakeDir(path_ + "/.morvik");
    MakeDir(PortsDir());
    for (unsigned n = kFirstCom; n <= kLastCom; ++n) {
        if (symlink(MaskTarget(), EntryPath(n).c_str()) != 0)
            Fail("symlink " + EntryPath(n));
    }

    if (const char* home = std::getenv("HOME")) {
        hadHome_ = true;
        oldHome_ = home;
    }
    setenv("HOME", path_.c_str(), 1);
}

MaskedHome::~MaskedHome()
{
    if (hadHome_)
        setenv("HOME", oldHome_.c_str(), 1);
    else
        unsetenv("HOME");
    nftw(path_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::string MaskedHome::PortsDir() const
{
    return path_ + "/.morvik/ports";
}

std::string MaskedHome::EntryPath(unsigned com) const
{
    return PortsDir() + "/com" + std::to_string(com);
}

void MaskedHome::Point(unsigned com, const std::string& target)
{
    ReplaceLink(EntryPath(com), target);
}

void MaskedHome::Mask(unsigned com)
{
    ReplaceLink(EntryPath(com), MaskTarget());
}

void MaskedHome::RemoveEntry(unsigned com)
{
    if (unlink(EntryPath(com).c_str()) != 0 && errno != ENOENT)
        Fail("unlink " + EntryPath(com));
}

}  // namespace testsupport
