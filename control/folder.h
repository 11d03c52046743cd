// Where the endpoints of the running programs live: one folder per user,
// mode 0700, under $XDG_RUNTIME_DIR (or under the home when that is unset),
// one socket per program in it; on Windows %LOCALAPPDATA%\Morvik\control,
// for the user alone, one entry per program naming its pipe.
#pragma once

#include <string>
#include <vector>

namespace control {

// The folder's path (not checked, not made).
std::string FolderPath();
// Makes the folder if needed and checks it is safe: a real folder (no link)
// owned by this user that no one else may write. False with a reason.
bool PrepareFolder(const std::string& folder, std::string* why);
// Checks an existing folder the same way without making it.
bool FolderSafe(const std::string& folder, std::string* why);
// The sockets in the folder (on Windows the programs' entries, named as
// their pipes), in name order.
std::vector<std::string> Sockets(const std::string& folder);

}  // namespace control
