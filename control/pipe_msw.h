// What the endpoint on Windows and morvikctl.exe share: the current user's
// identity, the security that grants only that user, and the names. Each
// program serves the named pipe \\.\pipe\morvik-<user SID>-<pid>, and keeps
// an entry of the same name in the user's folder of endpoints (folder.h),
// from which clients learn which programs run: pipes cannot be listed
// everywhere (not under Wine).
#pragma once

#include <string>

#include "serial/win32_sdk.h"
#include "serial/win32_text.h"

namespace control {

// A security descriptor whose owner is the user of the process token and
// whose protected DACL grants that user, and no one else, full access
// (inherited by what is made in a folder created with it).
class UserOnly {
public:
    UserOnly();
    ~UserOnly();
    UserOnly(const UserOnly&) = delete;
    UserOnly& operator=(const UserOnly&) = delete;

    // False when the token or the descriptor could not be had.
    bool Valid() const { return valid_; }
    SECURITY_ATTRIBUTES* Attributes() { return valid_ ? &attributes_ : nullptr; }
    PSID Sid() const { return reinterpret_cast<PSID>(const_cast<char*>(user_.data())); }
    // The SID as text ("S-1-5-21-...").
    const std::wstring& SidText() const { return sidText_; }

private:
    bool valid_ = false;
    std::string user_;  // the SID's bytes
    std::wstring sidText_;
    PACL acl_ = nullptr;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// "morvik-<sid>-<pid>": the pipe's name and its entry's.
std::wstring PipeName(const std::wstring& sidText, unsigned long pid);
// The pid of an entry name made by PipeName for this SID; 0 for any other.
unsigned long PidOfName(const std::wstring& sidText, const std::wstring& name);
// "\\.\pipe\<name>".
std::wstring PipePath(const std::wstring& name);

using win32::Utf8;
using win32::Wide;

}  // namespace control
