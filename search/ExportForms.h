#pragma once
// The forms results are written in for other programs, beside the text form
// of "save Results as": JSON lines, CSV, the records per file and the files
// with records. Plain C++: the window and kvsearch drive the same writers.
//
//   JsonWriter json;
//   json.begin(out);
//   json.record(location, text, out);  // for each record, in order
//   json.end(out);

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Interfaces.h"

namespace kv {

// Where a writer's bytes go.
using ExportOut = std::function<void(std::string_view)>;

// The text line of one record, which may be longer than is held at once: a
// piece at a time, and again from its start after rewind().
class RecordText {
  public:
    virtual ~RecordText() = default;
    // The next piece; empty when the text is complete.
    virtual std::string_view next() = 0;
    // The next next() gives the first piece again.
    virtual void rewind() = 0;
};

// One text held whole, as a RecordText.
class HeldText : public RecordText {
  public:
    explicit HeldText(std::string_view text) : text_(text) {}
    std::string_view next() override;
    void rewind() override { given_ = false; }

  private:
    std::string_view text_;
    bool given_ = false;
};

class ResultsWriter {
  public:
    virtual ~ResultsWriter() = default;
    virtual void begin(const ExportOut& /*out*/) {}
    // A record: its location line as stored ("12:/path") and its text.
    virtual void record(std::string_view location, RecordText& text, const ExportOut& out) = 0;
    virtual void end(const ExportOut& /*out*/) {}
};

// The form of "save Results as": per record the location line ("12:/path")
// unless without file info, then the text line, each ending in CR LF.
class TextFormWriter : public ResultsWriter {
  public:
    explicit TextFormWriter(bool withFileInfo) : withFileInfo_(withFileInfo) {}
    void record(std::string_view location, RecordText& text, const ExportOut& out) override;

  private:
    bool withFileInfo_;
};

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);
// The bytes as the results views show them, in UTF-8: valid UTF-8 as it is,
// each other byte as its Windows-1252 character.
std::string shownAsUtf8(std::string_view bytes);
std::string base64(std::string_view bytes);

// One JSON object per line (LF):
//   {"type":"match","path":"/a.txt","line":12,"text":"..."}
// and last {"type":"summary",...}. A path or a text that is not valid UTF-8
// is given as "path_bytes" or "text_bytes", in base64, so nothing is lost.
class JsonWriter : public ResultsWriter {
  public:
    // A text up to holdLimit bytes is held while it is checked; a longer one
    // is read again to be written.
    explicit JsonWriter(std::size_t holdLimit = 1 << 20) : holdLimit_(holdLimit) {}
    // The search's figures for the summary; without them it gives the
    // records only.
    void setSummary(const SearchSummary& summary) { summary_ = summary; }
    void record(std::string_view location, RecordText& text, const ExportOut& out) override;
    // A line around a record, not itself one: {"type":"context",...}.
    void context(std::string_view location, RecordText& text, const ExportOut& out);
    void end(const ExportOut& out) override;

  private:
    void write(const char* type, std::string_view location, RecordText& text, const ExportOut& out);
    std::size_t holdLimit_;
    std::optional<SearchSummary> summary_;
    std::uint64_t records_ = 0;
    std::string held_;
};

// RFC 4180: a header line "path,line,text", then a line per record, CR LF
// after each; a field holding a comma, a quote or a line end is quoted, the
// text always. UTF-8, with bytes that are not shown as the views show them.
class CsvWriter : public ResultsWriter {
  public:
    void begin(const ExportOut& out) override;
    void record(std::string_view location, RecordText& text, const ExportOut& out) override;
};

// "path:N" per file with records, in the order found, LF after each; with
// namesOnly just the path (grep's -c and -l).
class FileCountWriter : public ResultsWriter {
  public:
    explicit FileCountWriter(bool namesOnly) : namesOnly_(namesOnly) {}
    void record(std::string_view location, RecordText& text, const ExportOut& out) override;
    void end(const ExportOut& out) override;

  private:
    void flush(const ExportOut& out);
    bool namesOnly_;
    std::string path_;
    std::uint64_t count_ = 0;
};

}  // namespace kv
