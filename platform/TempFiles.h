#pragma once
// Temporary files and file-system helpers.

#include <string>

namespace kv {

// $TMPDIR when set and not empty, otherwise /tmp; always with a trailing "/".
std::string systemTempDir();

// Creates a new empty file dir + prefix + six unique characters, mode 0600.
// Returns its path, or an empty text when it cannot be made.
std::string makeTempFile(const std::string& dir, const std::string& prefix);

// Deletes a file; a failure is ignored.
void removeFile(const std::string& path);

// True when the path names an existing regular file (not a folder).
bool isRegularFile(const std::string& path);

}  // namespace kv
