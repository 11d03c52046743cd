// The folder of endpoints on Windows, %LOCALAPPDATA%\Morvik\control, made
// with a DACL for the current user only (an existing one is refused when
// another user owns it or others may write in it); one entry per running
// program, named as its pipe, held open by the program and deleted when it
// closes (however it ends).
#include "control/folder.h"
#include "control/pipe_msw.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>

namespace control {

UserOnly::UserOnly()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    const bool got = size > 0 && GetTokenInformation(token, TokenUser, &buffer[0], size, &size);
    CloseHandle(token);
    if (!got)
        return;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid;
    if (!IsValidSid(sid))
        return;
    user_.assign(reinterpret_cast<const char*>(sid), GetLengthSid(sid));
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(Sid(), &text))
        return;
    sidText_ = text;
    LocalFree(text);

    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(Sid());
    if (SetEntriesInAclW(1, &access, nullptr, &acl_) != ERROR_SUCCESS)
        return;
    // Protected: nothing inherited from above widens it.
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor_, Sid(), FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    valid_ = true;
}

UserOnly::~UserOnly()
{
    if (acl_ != nullptr)
        LocalFree(acl_);
}

std::wstring PipeName(const std::wstring& sidText, unsigned long pid)
{
    return L"morvik-" + sidText + L"-" + std::to_wstring(pid);
}

unsigned long PidOfName(const std::wstring& sidText, const std::wstring& name)
{
    const std::wstring prefix = L"morvik-" + sidText + L"-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const std::wstring digits = name.substr(prefix.size());
    if (digits.size() > 10 || digits.find_first_not_of(L"0123456789") != std::wstring::npos)
        return 0;
    return std::wcstoul(digits.c_str(), nullptr, 10);
}

std::wstring PipePath(const std::wstring& name)
{
    return L"\\\\.\\pipe\\" + name;
}

namespace {

std::string SystemText(DWORD error)
{
    const std::string said = win32::SystemText(error);
    return said.empty() ? "błąd " + std::to_string(error) : said;
}

// No one but the user, the system and the administrators may add, change
// or remove anything in a folder with this DACL (a null DACL lets everyone).
bool OthersMayNotWrite(ACL& dacl, const UserOnly& user)
{
    constexpr ACCESS_MASK kWrites = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                    FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                    GENERIC_ALL;
    for (DWORD i = 0; i < dacl.AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(&dacl, i, reinterpret_cast<void**>(&header)))
            return false;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        const PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (!(ace->Mask & kWrites) || EqualSid(sid, user.Sid()) || IsWellKnownSid(sid, WinLocalSystemSid) ||
            IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            continue;
        return false;
    }
    return true;
}

}  // namespace

std::string FolderPath()
{
    PWSTR local = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) && local != nullptr)
        path = std::wstring(local) + L"\\Morvik\\control";
    CoTaskMemFree(local);
    return Utf8(path);
}

bool FolderSafe(const std::string& folder, std::string* why)
{
    const std::wstring path = Wide(folder);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *why = folder + ": " + SystemText(GetLastError());
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        *why = folder + ": to nie jest katalog";
        return false;
    }
    UserOnly user;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got =
        GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor);
    const bool mine = got == ERROR_SUCCESS && user.Valid() && owner != nullptr && EqualSid(owner, user.Sid());
    const bool closed = got == ERROR_SUCCESS && user.Valid() && dacl != nullptr && OthersMayNotWrite(*dacl, user);
    if (descriptor != nullptr)
        LocalFree(descriptor);
    if (!mine) {
        *why = folder + ": katalog należy do innego użytkownika";
        return false;
    }
    if (!closed) {
        *why = folder + ": inni mogą pisać w tym katalogu";
        return false;
    }
    return true;
}

bool PrepareFolder(const std::string& folder, std::string* why)
{
    if (folder.empty()) {
        *why = "brak katalogu danych lokalnych użytkownika";
        return false;
    }
    const std::wstring path = Wide(folder);
    // The parent "Morvik" as the user's other folders are; "control" for
    // the user alone.
    const std::wstring parent = path.substr(0, path.find_last_of(L'\\'));
    CreateDirectoryW(parent.c_str(), nullptr);
    UserOnly user;
    if (!user.Valid()) {
        *why = "brak tożsamości użytkownika: " + SystemText(GetLastError());
        return false;
    }
    if (!CreateDirectoryW(path.c_str(), user.Attributes()) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *why = folder + ": " + SystemText(GetLastError());
        return false;
    }
    return FolderSafe(folder, why);
}

std::vector<std::string> Sockets(const std::string& folder)
{
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((Wide(folder) + L"\\morvik-*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            found.push_back(folder + "\\" + Utf8(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace control
