#pragma once
// Loads a document into a rich-text view: rich text when it is RTF, plain
// text otherwise.

#include <QTextDocument>
#include <string_view>

namespace kv::qt {

void loadRichText(QTextDocument& document, std::string_view text);

}  // namespace kv::qt
