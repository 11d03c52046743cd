// A temporary home folder for anything that resolves COM numbers: its
// .morvik/ports/com1..com254 are symbolic links to nothing, so that no COM
// number reaches a real serial device of this machine unless a test points it
// at a pseudo-terminal of its own. While the object lives, HOME names the
// folder; the destructor restores HOME and removes the folder.
#pragma once

#include <string>

namespace testsupport {

class MaskedHome {
public:
    static constexpr unsigned kFirstCom = 1;
    static constexpr unsigned kLastCom = 254;

    // Throws std::runtime_error when the folder cannot be made.
    MaskedHome();
    ~MaskedHome();
    MaskedHome(const MaskedHome&) = delete;
    MaskedHome& operator=(const MaskedHome&) = delete;

    const std::string& Path() const { return path_; }
    std::string PortsDir() const;
    // The entry that decides what COM<com> is: <home>/.morvik/ports/com<com>.
    std::string EntryPath(unsigned com) const;

    // Makes COM<com> a link to target (usually a pseudo-terminal slave).
    void Point(unsigned com, const std::string& target);
    // Puts the masking link to nothing back.
    void Mask(unsigned com);
    // Leaves no entry at all for COM<com>, so that the number falls back to
    // the machine's default device. Only for tests that resolve names and
    // never open them.
    void RemoveEntry(unsigned com);

    static const char* MaskTarget() { return "/nonexistent/morvik-masked"; }

private:
    std::string path_;
    std::string oldHome_;
    bool hadHome_ = false;
};

}  // namespace testsupport
