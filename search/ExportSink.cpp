/*
 * Passes the records of a running search straight to a ResultsWriter, with clear() opening the
 * output and end() closing it. Short texts are wrapped in a HeldText; long ones in a LongText,
 * which can copy them to a spool file while they are first read. The writer is held by reference
 * and must outlive the sink.
 */
#include "search/ExportSink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Failure.h"
#include "platform/FileBytes.h"
#include "search/StoreFile.h"

namespace kv {

namespace {

// The search's long text as a writer reads it: the pieces as the search
// gives them and, for a writer that reads it again, from a spool file they
// were copied to on the way.
class LongText : public RecordText {
  public:
    LongText(IRecordText& text, const std::string& spoolDir) : text_(text) {
        // With an empty directory no file is made, and the text can be read once only.
        if (!spoolDir.empty() && !spool_.make(spoolDir)) {
            throw Failure("Cannot create a temporary file in " + spoolDir);
        }
    }
    std::string_view next() override {
        if (again_) {
            return reread();
        }
        if (done_) {
            return {};
        }
        const std::string_view piece = text_.next();
        // Remembered so that the search's text is not asked for more after it has reported its
        // end.
        done_ = piece.empty();
        if (spool_.valid() && !writeFully(spool_.fd(), piece.data(), piece.size())) {
            throw Failure("Cannot write a temporary file: " + std::string(std::strerror(errno)));
        }
        length_ += piece.size();
        return piece;
    }
    void rewind() override {
        if (!spool_.valid()) {
            throw Failure("A long text cannot be read again here");
        }
        // Reads whatever the writer left unread, since the spool must hold the whole text before
        // reading switches to it.
        while (!next().empty()) {
        }
        again_ = true;
        at_ = 0;
    }

  private:
    std::string_view reread() {
        if (at_ >= length_) {
            return {};
        }
        buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length_ - at_)));
        // Reads by position, at_ being the place of the next piece. The view returned points into
        // buf_ and lasts until the next call.
        const ssize_t n = ::pread(spool_.fd(), buf_.data(), buf_.size(), static_cast<off_t>(at_));
        // at_ is still below length_ here, so an end of file means bytes are missing; read() would
        // set no errno for that, hence EIO.
        if (n <= 0) {
            throw Failure("Cannot read a temporary file: " +
                          std::string(std::strerror(n < 0 ? errno : EIO)));
        }
        at_ += static_cast<std::uint64_t>(n);
        return {buf_.data(), static_cast<std::size_t>(n)};
    }

    static constexpr std::size_t kPiece = 256 * 1024;
    IRecordText& text_;
    StoreFile spool_;
    std::uint64_t length_ = 0;
    std::uint64_t at_ = 0;
    bool done_ = false;
    bool again_ = false;
    std::vector<char> buf_;
};

}  // namespace

ExportSink::ExportSink(ResultsWriter& writer, ExportOut out, std::string spoolDir)
    : writer_(writer), out_(std::move(out)), spoolDir_(std::move(spoolDir)) {}

void ExportSink::clear() {
    // Several searches may share one output, so only the first call writes the head.
    if (!begun_) {
        begun_ = true;
        writer_.begin(out_);
    }
}

void ExportSink::record(std::string_view location, std::string_view text, std::uint64_t /*count*/) {
    ++records;
    HeldText held(text);
    writer_.record(location, held, out_);
}

void ExportSink::longRecord(std::string_view location, IRecordText& text, std::uint64_t /*count*/) {
    ++records;
    LongText pieces(text, spoolDir_);
    writer_.record(location, pieces, out_);
}

void ExportSink::end() {
    if (begun_ && !ended_) {
        // Set before the call, so a tail whose writing throws is not started a second time.
        ended_ = true;
        writer_.end(out_);
    }
}

}  // namespace kv
