#pragma once
// Whole files as bytes, and their lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Reads from the descriptor's position to its end, retrying after a signal.
bool readAll(int fd, std::string& out);

// Reads a whole regular file; false when it is missing, refused, something
// other than a regular file, or a read fails. Never blocks on a FIFO.
bool readRegularFile(const std::string& path, std::string& out);

// The lines of a text: CR, LF and CR LF each end one; a last line without a
// line end counts, and nothing follows a final line end.
std::vector<std::string_view> splitLines(std::string_view text);

// Writes every byte, retrying after a signal and after a short write.
bool writeFully(int fd, const char* data, std::size_t size);

}  // namespace kv
