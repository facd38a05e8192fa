#pragma once
// The search list: the ordered entries that name the files a new search
// reads, and its document form (one entry per line, CR LF written).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The text after the first "=", unchanged; empty when there is none.
std::string ExtractEntryPath(std::string_view entry);
// For a non-empty entry: ExtractEntryPath when not empty, else the entry.
std::string EntryFilePath(std::string_view entry);

// Splits a document's bytes into entries: CR LF, CR or LF end a line, a final
// line end adds no entry, a NUL ends the text.
std::vector<std::string> parseListDocument(std::string_view bytes);

class SearchList {
  public:
    std::size_t count() const { return entries_.size(); }
    const std::string& entry(std::size_t i) const { return entries_.at(i); }
    void clear() { entries_.clear(); }
    void append(std::string entry) { entries_.push_back(std::move(entry)); }

    // Replaces the entries with the document's lines. Throws Failure
    // "Cannot open file <path>" and leaves the list as it was when the file
    // cannot be read.
    void loadFromFile(const std::string& path);
    // The same from an open descriptor, read to its end (a pipe, standard
    // input). Throws Failure "Cannot read <name>" and leaves the list as it
    // was on a read error.
    void loadFromDescriptor(int fd, const std::string& name);
    // Writes the entries, each followed by CR LF; one holding a line end
    // cannot be written and is left out. The previous file stays
    // whole unless the write succeeds. Throws Failure "Cannot create file
    // <path>" or "Stream write error".
    void saveToFile(const std::string& path) const;

  private:
    std::vector<std::string> entries_;
};

}  // namespace kv
