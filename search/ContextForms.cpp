/*
 * Writes search records with the lines around them, in grep's form or through a JsonWriter. A
 * record first brings out the lines still due after the one before it, then the lines before
 * itself, then its own text; end() brings out what is due at the last. The lines around come from
 * one forward reader, which goes on while the records of a file come in rising line order and is
 * opened anew otherwise. lastShown_ and afterTo_ carry over between records which lines are done
 * and which are still due.
 */
#include "search/ContextForms.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/Failure.h"
#include "search/Location.h"
#include "search/TextFile.h"

namespace kv {

namespace {

// Each line is held up to this; a longer one is read again from the file.
constexpr std::size_t kHeldLine = 64 * 1024;

// A line too long to hold, read again from its file a piece at a time.
// Of a decoded file the decoded text, as the line was read.
class CopiedText : public RecordText {
  public:
    // Both arguments are kept by reference, so the blocks and the line must outlive this object.
    CopiedText(const LineBlocks& in, const ContextLine& line) : in_(in), line_(line) { rewind(); }
    std::string_view next() override { return copy_->next(); }
    void rewind() override { copy_.emplace(in_, line_.begin, line_.end); }

  private:
    const LineBlocks& in_;
    const ContextLine& line_;
    std::optional<LineCopy> copy_;
};

}  // namespace

ContextWriter::ContextWriter(int before, int after, Kernel kernel, JsonWriter* json)
    : before_(std::max(0, before)),
      after_(std::max(0, after)),
      json_(json),
      lines_(kernel, kHeldLine) {
    lines_.setDecoding(DecodeOptions{});
}

void ContextWriter::setDecoding(const DecodeOptions& options) {
    lines_.setDecoding(options);
}

void ContextWriter::begin(const ExportOut& out) {
    if (json_ != nullptr) {
        json_->begin(out);
    }
}

void ContextWriter::note(std::string text) {
    if (!noted_) {
        noted_ = true;
        notes_.push_back(std::move(text));
    }
}

// With a file open, false means that the read came to the file's end or that it failed. Only a
// failure clears fileOpen_, which is how record() tells the two apart; later calls then return at
// once and the records go on without context.
template <typename Read>
bool ContextWriter::reading(Read read) {
    if (!fileOpen_) {
        return false;
    }
    try {
        return read();
    } catch (const Failure& failure) {
        fileOpen_ = false;
        note("File " + path_ + " can not be read again (" + failure.what() +
             "): its records are written without all the lines around them");
        return false;
    }
}

void ContextWriter::openFile(const std::string& path) {
    path_ = path;
    noted_ = false;
    // A file that cannot be read again gives its records without context.
    errno = 0;
    fileOpen_ = lines_.open(path);
    if (!fileOpen_) {
        // errno was cleared before open(), so an error left from an earlier call is not named as
        // the reason.
        const std::string why = errno != 0 ? std::strerror(errno) : "not a regular file";
        note("File " + path + " can not be read again (" + why +
             "): its records are written without the lines around them");
    }
    lastShown_ = 0;
    afterTo_ = 0;
}

void ContextWriter::writeContext(const ContextLine& line, const ExportOut& out) {
    if (json_ != nullptr) {
        const std::string location = Location::text(line.number, path_);
        if (line.cut) {
            CopiedText text(lines_.blocks(), line);
            json_->context(location, text, out);
        } else {
            HeldText text(line.text);
            json_->context(location, text, out);
        }
        return;
    }
    out(path_ + "-" + std::to_string(line.number) + "-");
    if (line.cut) {
        CopiedText text(lines_.blocks(), line);
        for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
            out(piece);
        }
    } else {
        out(line.text);
    }
    out("\n");
}

void ContextWriter::writeAfter(std::int64_t to, const ExportOut& out) {
    ContextLine line;
    while (lastShown_ < to &&
           reading([&] { return lines_.skipTo(lastShown_ + 1) && lines_.read(line); })) {
        writeContext(line, out);
        lastShown_ = line.number;
    }
}

void ContextWriter::record(std::string_view location, RecordText& text, const ExportOut& out) {
    const std::optional<Location> at = Location::parse(location);
    if (!at) {
        // Not a location the search writes: the record alone, never lost.
        if (json_ != nullptr) {
            // The lines due after the record before are not written here: they stay due until the
            // next record with a location, or end().
            json_->record(location, text, out);
            return;
        }
        writeAfter(afterTo_, out);
        path_.clear();
        fileOpen_ = false;
        afterTo_ = 0;
        if (written_) {
            out("--\n");
        }
        out(std::string(location) + ":");
        for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
            out(piece);
        }
        out("\n");
        written_ = true;
        return;
    }
    const std::int64_t line = at->line;
    bool gap = true;
    if (at->path == path_ && line > lastShown_) {
        writeAfter(std::min(afterTo_, line - 1), out);
        // With lines up to 13 shown and two lines before, a record at 16 starts at 14 and touches
        // them; one at 17 starts at 15 and leaves a gap.
        gap = line - before_ > lastShown_ + 1;
    } else {
        // This must come before openFile(), which moves the reader and path_ to the new file.
        writeAfter(afterTo_, out);
        openFile(at->path);
    }
    if (written_ && gap && json_ == nullptr) {
        out("--\n");
    }
    lastShown_ = std::max(lastShown_, line - before_ - 1);
    writeAfter(line - 1, out);
    if (json_ != nullptr) {
        json_->record(location, text, out);
    } else {
        out(at->path + ":" + std::to_string(line) + ":");
        for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
            out(piece);
        }
        out("\n");
    }
    // Passes the record's own line, so that the reader stands on the one after it. The second test
    // of fileOpen_ leaves out a failed read, which has its own note.
    if (fileOpen_ && !reading([&] { return lines_.skipTo(line + 1); }) && fileOpen_) {
        note("File " + at->path + " has changed since the search: it has no line " +
             std::to_string(line) + " now");
    }
    lastShown_ = line;
    afterTo_ = line + after_;
    written_ = true;
}

void ContextWriter::end(const ExportOut& out) {
    writeAfter(afterTo_, out);
    if (json_ != nullptr) {
        json_->end(out);
    }
}

}  // namespace kv
