/*
 * Keeps what follows the last slash, so "/a/b/" gives an empty name.
 */
#include "ListDocument.h"

namespace kv {

std::string fileNamePart(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace kv
