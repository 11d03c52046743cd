// Files that a crash or a pulled cord must not lose or garble: each is
// written with one call and pushed to the disk before the call returns.
// One file per platform implements it.
#pragma once

#include <string>

namespace batch {

enum class Made { Written, Exists, Failed };

// Creates path (never replacing one that is there) with bytes in it, on the
// disk. Failed: error says why (errno's meaning in Polish).
Made CreateNew(const std::string& path, const std::string& bytes, std::string* error);
// Appends row to path with one write, on the disk; a file that is not there
// yet is made with head before the row. A write that lands only in part is
// cut back, so the file holds whole rows only.
bool AppendRow(const std::string& path, const std::string& head, const std::string& row, std::string* error);
bool IsFolder(const std::string& path);

}  // namespace batch
