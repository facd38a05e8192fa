#pragma once
// Records with the lines around them, for kvsearch -A, -B and -C: grep's
// form, "path:12:text" for a record, "path-11-text" for a line around it,
// "--" between groups that do not touch, LF after each; or the JSON lines
// of JsonWriter with {"type":"context",...} objects among the records. The
// lines around are read from the files again, one forward pass a file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/ContextReader.h"
#include "search/ExportForms.h"
#include "search/Kernel.h"

namespace kv {

class ContextWriter : public ResultsWriter {
  public:
    // json: the writer the records and context objects go through; without
    // it grep's form.
    ContextWriter(int before, int after, Kernel kernel, JsonWriter* json = nullptr);
    // The lines around are those of the text the search read: decoded the
    // same way (as a search decodes by default).
    void setDecoding(const DecodeOptions& options);
    void begin(const ExportOut& out) override;
    void record(std::string_view location, RecordText& text, const ExportOut& out) override;
    void end(const ExportOut& out) override;
    // What kept lines around from being written, a line for each file: one
    // that can no longer be read, or that has fewer lines now than its
    // record's. Its records are written all the same.
    const std::vector<std::string>& notes() const { return notes_; }

  private:
    // The lines after the last one written, up to and with line `to`.
    void writeAfter(std::int64_t to, const ExportOut& out);
    void writeContext(const ContextLine& line, const ExportOut& out);
    void openFile(const std::string& path);
    // Runs a read of the open file; one that fails closes it, with a note.
    template <typename Read>
    bool reading(Read read);
    void note(std::string text);

    int before_;
    int after_;
    JsonWriter* json_;
    ForwardLines lines_;
    std::string path_;
    bool fileOpen_ = false;
    bool noted_ = false;  // path_ has its note
    std::vector<std::string> notes_;
    bool written_ = false;        // something was written: a gap takes "--"
    std::int64_t lastShown_ = 0;  // of path_
    std::int64_t afterTo_ = 0;    // the last line around the last record
};

}  // namespace kv
