#pragma once
// Bytes of files as text on screen: UTF-8, the system's encoding; a byte that
// is not part of valid UTF-8 is shown as Windows-1252 has it, the code page
// such files usually come from ("caf\xE9" shows "café"). Only the display
// changes: the bytes stay as they are everywhere else.

#include <QString>
#include <cstddef>

namespace kv::qt {

QString decodeBytes(const char* data, std::size_t size);
// The length in UTF-16 units of decodeBytes(data, size), without making it.
qsizetype decodedLength(const char* data, std::size_t size);

}  // namespace kv::qt
