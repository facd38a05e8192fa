#include "SearchEngine.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "platform/SaveFile.h"
#include "platform/TempFiles.h"
#include "search/MatchRule.h"
#include "search/TextFile.h"

namespace kv {

std::string locationLine(std::int64_t lineNumber, std::string_view path) {
    std::string loc = std::to_string(lineNumber);
    loc += ':';
    loc += path;
    return loc;
}

SearchEngine::SearchEngine(SearchHost host, const SearchList& FilesLst, SearchTuning tuning)
    : host_(host), list_(FilesLst), tuning_(tuning) {}

namespace {

constexpr std::string_view kTempFailure = "TemporaryFile can not be opened";
constexpr std::string_view kBusy = "Search still in progress. Try again later.";

// Runs a step that may fail; keeps the first failure.
template <typename Step>
void keepFirstFailure(std::exception_ptr& failure, Step step) {
    try {
        step();
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
}

}  // namespace

template <typename Body, typename Close>
void SearchEngine::guarded(bool search, Body body, Close close) {
    flags_.SearchInProgress = true;
    std::exception_ptr failure;
    keepFirstFailure(failure, body);
    const bool failed = failure != nullptr;
    keepFirstFailure(failure, [&] { close(failed); });
    if (search) {
        host_.results.finished();
    }
    flags_.SearchInProgress = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SearchEngine::beginResults() {
    flags_.StopRequested = false;
    hits_ = 0;
    shown_ = 0;
    host_.results.clear();
}

void SearchEngine::startUp() {
    files_.TempDir = systemTempDir();
    files_.TempFile1 = makeTempFile(files_.TempDir, "KVN");
    files_.TempFile2 = makeTempFile(files_.TempDir, "KVN");
    flags_.NewSearchPending = true;
    flags_.SearchInProgress = false;
}

const std::string& SearchEngine::currentResultsFile() const {
    return flags_.ResultsInTemp1 ? files_.TempFile1 : files_.TempFile2;
}

void SearchEngine::Start_Search(std::string_view SearchStr) {
    // No records shown: nothing to refine.
    if (shown_ == 0) {
        flags_.NewSearchPending = true;
    }
    // Cleared when the search returns, however it ends.
    struct ClearPending {
        bool& flag;
        ~ClearPending() { flag = false; }
    } clearPending{flags_.NewSearchPending};
    if (flags_.NewSearchPending) {
        Start_NewSearch(SearchStr);
    } else {
        Start_ContSearch(SearchStr);
    }
}

void SearchEngine::record(std::string_view loc, std::string_view text, TextWriter& out) {
    out.writeLine(loc);
    out.writeLine(text);
    ++hits_;
    ++shown_;
    host_.results.record(loc, text, hits_);
}

// A record whose text is too long to hold: the copy reads the text again from
// its file, and it goes to the store and the sink a piece at a time. Once
// begun the record is completed (Stop acts after it); the window still gets
// its turns.
void SearchEngine::recordLong(std::string_view loc, LineCopy& copy, TextWriter& out) {
    out.writeLine(loc);
    struct Text : IRecordText {
        LineCopy& copy;
        TextWriter& out;
        IYield& yield;
        bool started = false;
        Text(LineCopy& c, TextWriter& o, IYield& y) : copy(c), out(o), yield(y) {}
        std::string_view next() override {
            if (started) {
                yield.midLine();
            }
            started = true;
            const std::string_view piece = copy.next();
            out.write(piece);
            return piece;
        }
    } text(copy, out, host_.yield);
    ++hits_;
    ++shown_;
    host_.results.longRecord(loc, text, hits_);
    // What the sink did not take is stored all the same.
    while (!text.next().empty()) {
    }
    out.writeLine("");
}

// The lines of one file, a buffer of whole lines at a time: the string is
// looked for in the whole buffer and lines are counted only up to each
// match. The host's budget bounds how many lines pass between two yields,
// so a command it runs sees exactly what a line-by-line search would have
// done by then; Stop can only be set inside a yield, so it is tested after
// each one. A line longer than the buffer comes in pieces: only where it
// starts and whether it matched are kept, and a matching one is read again
// for its record.
void SearchEngine::searchFile(LineBlocks& in, const Matcher& matcher, const std::string& path,
                              TextWriter& out) {
    std::int64_t lineNumber = 0;
    std::uint64_t pending = 0;  // lines passed since the last yield
    std::uint64_t budget = 0;
    auto pass = [&](std::uint64_t n) {
        lineNumber += static_cast<std::int64_t>(n);
        pending += n;
        if (pending == budget) {
            host_.yield.passLines(pending);
            pending = 0;
        }
    };
    // Before each line: a yield may have asked for Stop.
    auto nextLine = [&] {
        if (pending == 0) {
            if (flags_.StopRequested) {
                return false;
            }
            budget = host_.yield.lineBudget();
        }
        return true;
    };
    bool inLong = false;  // a long line runs on from the blocks before
    bool longMatched = false;
    std::uint64_t longStart = 0;
    std::uint64_t longEnd = 0;
    auto endLong = [&] {
        inLong = false;
        if (longMatched) {
            LineCopy copy(in.descriptor(), path, longStart, longEnd, in.bufferSize());
            recordLong(locationLine(lineNumber + 1, path), copy, out);
        }
        pass(1);
    };
    for (LineBlocks::Block block = in.next(); !block.bytes.empty(); block = in.next()) {
        const char* cur = block.bytes.data();
        const char* const end = cur + block.bytes.size();
        if (block.open) {
            if (!inLong) {
                inLong = true;
                longMatched = false;
                longStart = block.offset;
            }
            longMatched = longMatched || matcher.find(cur, end) != end;
            longEnd = block.offset + block.bytes.size();
            // Inside a huge line the host still gets its turns, and Stop ends it.
            host_.yield.midLine();
            if (flags_.StopRequested) {
                return;
            }
            continue;
        }
        if (inLong) {
            // The block starts with the rest of the long line.
            if (!nextLine()) {
                return;
            }
            const char* lineEnd = findLineEnd(cur, end);
            longMatched = longMatched || matcher.find(cur, lineEnd) != lineEnd;
            longEnd = block.offset + static_cast<std::uint64_t>(lineEnd - cur);
            endLong();
            cur = lineEnd < end ? pastLineEnd(lineEnd, end) : end;
        }
        const char* match = nullptr;  // next occurrence at or after cur
        while (cur < end) {
            if (!nextLine()) {
                return;
            }
            const std::uint64_t room = budget - pending;
            if (match == nullptr || match < cur) {
                match = matcher.find(cur, end);
            }
            const char* to = match == end ? end : lineStartBefore(cur, match);
            std::uint64_t passed = 0;
            const char* after = passLineEnds(cur, to, room, passed, tuning_.kernel);
            if (passed == room) {
                cur = after;
                pass(passed);
                continue;
            }
            if (match == end) {
                // The last line of the file may have no line end.
                if (end[-1] != '\r' && end[-1] != '\n') {
                    ++passed;
                }
                cur = end;
                pass(passed);
                continue;
            }
            pass(passed);
            // pass() yields only when the budget is used up, and it is not.
            const char* lineEnd = findLineEnd(match + matcher.size(), end);
            const std::string_view text(to, static_cast<std::size_t>(lineEnd - to));
            record(locationLine(lineNumber + 1, path), text, out);
            cur = lineEnd < end ? pastLineEnd(lineEnd, end) : end;
            pass(1);
        }
        if (pending > 0) {
            host_.yield.passLines(pending);
            pending = 0;
        }
    }
    // The file ended inside a long line.
    if (inLong && nextLine()) {
        endLong();
        if (pending > 0) {
            host_.yield.passLines(pending);
        }
    }
}

void SearchEngine::Start_NewSearch(std::string_view SearchStr) {
    if (flags_.SearchInProgress) {
        return;
    }
    flags_.ResultsInTemp1 = true;
    const Matcher matcher(SearchStr, tuning_.kernel);
    TextWriter out;
    // Of a long line without a match only what may begin one is kept.
    LineBlocks in(tuning_.bufferSize, matcher.size() > 0 ? matcher.size() - 1 : 0);
    guarded(
        true,
        [&] {
            if (!out.open(files_.TempFile1)) {
                host_.messages.information(kTempFailure);
                return;
            }
            beginResults();
            const std::size_t countAtStart = list_.count();
            // The list may shrink during a yield: never read past its end.
            for (std::size_t i = 0; i < countAtStart && i < list_.count(); ++i) {
                const std::string entry = list_.entry(i);
                if (entry.empty()) {
                    continue;
                }
                const std::string path = EntryFilePath(entry);
                host_.results.file(path);
                if (!in.open(path)) {
                    host_.messages.information("File " + path +
                                               " does not exist or can not be opened");
                    continue;
                }
                searchFile(in, matcher, path, out);
                in.close();
                if (flags_.StopRequested) {
                    break;
                }
                host_.yield.fileDone();
            }
        },
        [&](bool) {
            in.close();
            out.close();
        });
}

void SearchEngine::Start_ContSearch(std::string_view SearchStr) {
    if (flags_.SearchInProgress) {
        return;
    }
    const Matcher matcher(SearchStr, tuning_.kernel);
    // The flag is turned over before either file is opened.
    const std::string& input = flags_.ResultsInTemp1 ? files_.TempFile1 : files_.TempFile2;
    const std::string& output = flags_.ResultsInTemp1 ? files_.TempFile2 : files_.TempFile1;
    flags_.ResultsInTemp1 = !flags_.ResultsInTemp1;
    TextReader in(tuning_.bufferSize);
    TextWriter out;
    guarded(
        true,
        [&] {
            if (!in.open(input) || !out.open(output)) {
                host_.messages.information(kTempFailure);
                return;
            }
            beginResults();
            std::string loc;
            while (!in.atEnd() && !flags_.StopRequested) {
                loc.assign(in.readLine());
                if (!refineRecord(in, matcher, loc, out)) {
                    break;
                }
                host_.yield.line();
            }
        },
        [&](bool) {
            in.close();
            out.close();
        });
}

// The text line of one stored record, kept when it matches. A text longer
// than the buffer is read in pieces: held up to the buffer's size, then only
// its last (string length - 1) bytes, and a matching one is read again for
// the new record. False when Stop came inside such a text.
bool SearchEngine::refineRecord(TextReader& in, const Matcher& matcher, const std::string& loc,
                                TextWriter& out) {
    const std::uint64_t from = in.lineOffset();
    bool done = false;
    std::string_view piece = in.readPiece(done);
    if (done) {
        if (matcher.matches(piece)) {
            record(loc, piece, out);
        }
        return true;
    }
    const std::size_t keep = matcher.size() > 0 ? matcher.size() - 1 : 0;
    const std::size_t hold = keep + std::max(in.bufferSize(), keep);
    std::string held(piece);
    std::uint64_t size = piece.size();
    bool whole = true;
    bool matched = false;
    while (!done) {
        host_.yield.midLine();
        if (flags_.StopRequested) {
            return false;
        }
        piece = in.readPiece(done);
        size += piece.size();
        if (matched) {
            continue;
        }
        held.append(piece);
        if (held.size() > hold) {
            whole = false;
            matched = matcher.matches(held);
            held.erase(0, held.size() - keep);
        }
    }
    if (!matched && !matcher.matches(held)) {
        return true;
    }
    if (whole) {
        record(loc, held, out);
    } else {
        LineCopy copy(in.descriptor(), in.path(), from, from + size, in.bufferSize());
        recordLong(loc, copy, out);
    }
    return true;
}

// The records of the store as the export writes them, one yield per record,
// a long text line a piece at a time; Stop has no effect, only the window's
// closing ends it early.
void SearchEngine::exportRecords(TextReader& in, bool withFileInfo,
                                 const std::function<void(std::string_view)>& write) {
    while (!in.atEnd() && !abandoned_) {
        const std::string_view loc = in.readLine();
        if (withFileInfo) {
            write(loc);
            write("\r\n");
        }
        bool done = false;
        write(in.readPiece(done));
        while (!done && !abandoned_) {
            host_.yield.midLine();
            write(in.readPiece(done));
        }
        write("\r\n");
        host_.yield.line();
    }
}

void SearchEngine::SaveResultsAs(FileDialog& dialog, bool withFileInfo) {
    if (flags_.SearchInProgress) {
        host_.messages.information(kBusy);
        return;
    }
    if (dialog.execute()) {
        SaveResults(dialog.FileName, withFileInfo);
    }
}

void SearchEngine::SaveResults(const std::string& fileName, bool withFileInfo) {
    if (flags_.SearchInProgress) {
        host_.messages.information(kBusy);
        return;
    }
    TextReader in(tuning_.bufferSize);
    // Written beside the target and renamed over it only when complete.
    SaveFile out(fileName);
    bool complete = false;
    guarded(
        false,
        [&] {
            if (!in.open(currentResultsFile())) {
                host_.messages.information(kTempFailure);
            } else if (!out.open()) {
                host_.messages.information("File " + fileName + " can not be opened");
            } else {
                exportRecords(in, withFileInfo, [&](std::string_view bytes) { out.write(bytes); });
                complete = !abandoned_;
            }
        },
        [&](bool failed) {
            in.close();
            if (complete && !failed) {
                out.commit();
            }
        });
}

void SearchEngine::SaveResultsTo(int fd, bool withFileInfo) {
    if (flags_.SearchInProgress) {
        host_.messages.information(kBusy);
        return;
    }
    TextReader in(tuning_.bufferSize);
    TextWriter out;
    guarded(
        false,
        [&] {
            if (!in.open(currentResultsFile())) {
                host_.messages.information(kTempFailure);
                return;
            }
            out.attach(fd);
            exportRecords(in, withFileInfo, [&](std::string_view bytes) { out.write(bytes); });
        },
        [&](bool) {
            in.close();
            out.close();
        });
}

void SearchEngine::Abandon() {
    abandoned_ = true;
    flags_.StopRequested = true;
}

void SearchEngine::New_Search() {
    // A search that runs on counts on from its start.
    shown_ = 0;
    host_.results.clear();
    flags_.NewSearchPending = true;
}

void SearchEngine::Stop_Search() {
    flags_.StopRequested = true;
}

void SearchEngine::FormClose() {
    removeFile(files_.TempFile1);
    removeFile(files_.TempFile2);
    files_.TempFile1.clear();
    files_.TempFile2.clear();
}

}  // namespace kv
