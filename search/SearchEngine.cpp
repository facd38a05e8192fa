#include "SearchEngine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/SaveFile.h"
#include "platform/TempFiles.h"
#include "search/LegacyMatch.h"
#include "search/MatchRule.h"
#include "search/ReadAhead.h"
#include "search/TextFile.h"

namespace kv {

std::string damagedFileText(std::string_view path, std::string_view why) {
    return "File " + std::string(path) + " is damaged (" + std::string(why) +
           "); the records found before the damage are kept";
}

std::string locationLine(std::int64_t lineNumber, std::string_view path) {
    // One allocation per record, made to size.
    std::array<char, 24> digits{};
    const auto length = static_cast<std::size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), lineNumber).ptr -
        digits.data());
    std::string loc;
    loc.reserve(length + 1 + path.size());
    loc.append(digits.data(), length);
    loc += ':';
    loc += path;
    return loc;
}

SearchEngine::SearchEngine(SearchHost host, const SearchList& FilesLst, SearchTuning tuning)
    : host_(host), list_(FilesLst), tuning_(std::move(tuning)) {}

namespace {

// Why an entry could not be opened, in the system's words.
std::string openFailureReason(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? "Is a folder" : "Not a regular file";
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    return "Could not be opened";
}

constexpr std::string_view kTempFailure = "TemporaryFile can not be opened";
constexpr std::string_view kBusy = "Search still in progress. Try again later.";

// A copy of a result file's descriptor for one operation: closing the
// window during it closes the file's own descriptor, never this one, so a
// write can never reach another file that took the number.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int from) : fd(from < 0 ? -1 : ::fcntl(from, F_DUPFD_CLOEXEC, 0)) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// A path with a line end would split its location line in the store.
bool holdsLineEnd(std::string_view path) {
    return path.find_first_of("\r\n") != std::string_view::npos;
}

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
        if (summarizing_) {
            summary_.records = hits_;
            summary_.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
            host_.results.summarized(summary_);
            summarizing_ = false;
        }
        host_.results.finished();
    }
    flags_.SearchInProgress = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SearchEngine::beginResults(bool refine) {
    summary_ = SearchSummary{};
    summary_.refine = refine;
    summarizing_ = true;
    started_ = std::chrono::steady_clock::now();
    flags_.StopRequested = false;
    hits_ = 0;
    shown_ = 0;
    host_.results.clear();
}

void SearchEngine::startUp() {
    chain_.startUp(systemTempDir());
    flags_.NewSearchPending = true;
    flags_.SearchInProgress = false;
}

const std::string& SearchEngine::currentResultsFile() const {
    return chain_.current().path();
}

const StoreFile* SearchEngine::ownResultFile(const struct stat& st) const {
    return chain_.find(st);
}

void SearchEngine::syncFlag() {
    flags_.ResultsInTemp1 = &chain_.current() == &chain_.files().TempFile1;
}

bool SearchEngine::ready(StoreFile& store) {
    const std::string& dir = chain_.files().TempDir;
    if (!store.valid()) {
        return store.make(dir);
    }
    if (store.intact()) {
        return true;
    }
    const std::string lost = store.path();
    if (store.remake(dir)) {
        throw Failure("The result file " + lost +
                      " was deleted or replaced; its results are now in " + store.path());
    }
    throw Failure("The result file " + lost +
                  " was deleted or replaced; its results are kept without a name");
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
void SearchEngine::searchFile(LineBlocks& in, const TextFinder& matcher, const std::string& path,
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
            LineCopy copy(in, longStart, longEnd);
            recordLong(locationLine(lineNumber + 1, path), copy, out);
        }
        pass(1);
    };
    std::uint64_t counted = 0;  // bytes of the file read, for the summary
    for (LineBlocks::Block block = in.next(); !block.bytes.empty(); block = in.next()) {
        // A piece of a long line starts with bytes of the piece before.
        summary_.bytes += block.offset + block.bytes.size() - counted;
        counted = block.offset + block.bytes.size();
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

// What was decoded of a file read to its end, or to Stop, for the summary;
// a damaged stream is reported, the records found before the damage stay.
void SearchEngine::noteDecoding(const LineBlocks& in, const std::string& path) {
    const DecodedInput* decoded = in.decoded();
    if (decoded == nullptr) {
        return;
    }
    summary_.utf16 += decoded->utf16() ? 1 : 0;
    summary_.decompressed += decoded->decompressed() ? 1 : 0;
    if (!decoded->damage().empty()) {
        host_.messages.information(damagedFileText(path, decoded->damage()));
    }
}

void SearchEngine::Start_NewSearch(std::string_view SearchStr) {
    if (flags_.SearchInProgress) {
        return;
    }
    // Every set of the chain is dropped; the new one is in TempFile1.
    chain_.beginSearch(std::string(SearchStr));
    syncFlag();
    const TextFinder matcher(SearchStr, tuning_.legacyEncoding, tuning_.kernel);
    StoreFile& store = chain_.current();
    std::unique_ptr<Descriptor> fd;
    TextWriter out;
    // Of a long line without a match only what may begin one is kept.
    LineBlocks in(tuning_.bufferSize, matcher.longest() > 0 ? matcher.longest() - 1 : 0);
    in.setDecoding(tuning_.decode);
    guarded(
        true,
        [&] {
            if (!ready(store) || (fd = std::make_unique<Descriptor>(store.fd()))->fd < 0 ||
                !store.truncate()) {
                host_.messages.information(kTempFailure);
                return;
            }
            out.attach(fd->fd);
            beginResults(false);
            const std::size_t countAtStart = list_.count();
            ReadAhead ahead(list_, countAtStart, tuning_.readAhead, tuning_.readAheadRequest);
            // The list may shrink during a yield: never read past its end.
            for (std::size_t i = 0; i < countAtStart && i < list_.count(); ++i) {
                ahead.at(i);
                const std::string entry = list_.entry(i);
                if (entry.empty()) {
                    continue;
                }
                const std::string path = EntryFilePath(entry);
                host_.results.file(path);
                if (holdsLineEnd(path)) {
                    host_.messages.information("File " + path +
                                               " has a line end in its name and is skipped");
                    continue;
                }
                if (!in.open(path)) {
                    summary_.unopened.push_back({path, openFailureReason(path)});
                    host_.messages.information("File " + path +
                                               " does not exist or can not be opened");
                    continue;
                }
                // Reading the records being written would never end.
                struct stat st {};
                if (::fstat(in.descriptor(), &st) == 0 && ownResultFile(st) != nullptr) {
                    in.close();
                    host_.messages.information("File " + path +
                                               " is the program's own result file and is skipped");
                    continue;
                }
                ++summary_.files;
                searchFile(in, matcher, path, out);
                noteDecoding(in, path);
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
    const TextFinder matcher(SearchStr, tuning_.legacyEncoding, tuning_.kernel);
    std::unique_ptr<Descriptor> fd;
    TextReader in(tuning_.bufferSize);
    TextWriter out;
    guarded(
        true,
        [&] {
            // The current set is kept: the new one goes to a file of no set
            // before it. A file found replaced ends the refine here.
            StoreFile& input = chain_.current();
            StoreFile* output = nullptr;
            if (!ready(input) || (output = chain_.freeFile(chain_.position() + 1)) == nullptr ||
                !ready(*output) || !in.openStore(input.fd(), input.path()) ||
                (fd = std::make_unique<Descriptor>(output->fd()))->fd < 0 || !output->truncate()) {
                chain_.releaseUnused();
                host_.messages.information(kTempFailure);
                return;
            }
            chain_.push(output, {ResultStep::Kind::Refine, std::string(SearchStr)});
            syncFlag();
            out.attach(fd->fd);
            beginResults(true);
            std::string loc;
            while (!in.atEnd() && !flags_.StopRequested) {
                loc.assign(in.readLine());
                ++summary_.input;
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
bool SearchEngine::refineRecord(TextReader& in, const TextFinder& matcher, const std::string& loc,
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
    const std::size_t keep = matcher.longest() > 0 ? matcher.longest() - 1 : 0;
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

namespace {

// The pieces of a text line being read, after its first one; the window gets
// its turns between them.
class ReaderText : public IRecordText {
  public:
    ReaderText(TextReader& in, std::string_view first, IYield& yield)
        : in_(in), first_(first), yield_(yield) {}
    std::string_view next() override {
        if (!first_.empty()) {
            return std::exchange(first_, {});
        }
        while (!done_) {
            yield_.midLine();
            if (const std::string_view piece = in_.readPiece(done_); !piece.empty()) {
                return piece;
            }
        }
        return {};
    }
    // Reads past what the sink did not take.
    void drain() {
        while (!next().empty()) {
        }
    }

  private:
    TextReader& in_;
    std::string_view first_;
    IYield& yield_;
    bool done_ = false;
};

}  // namespace

void SearchEngine::showSet(std::size_t position) {
    TextReader in(tuning_.bufferSize);
    guarded(
        true,
        [&] {
            StoreFile& store = chain_.at(position);
            if (!ready(store) || !in.openStore(store.fd(), store.path())) {
                host_.messages.information(kTempFailure);
                return;
            }
            chain_.moveTo(position);
            syncFlag();
            beginResults(false);
            summarizing_ = false;  // a set shown again is no search
            std::string loc;
            // Stop has no effect: the views show the whole set or, after
            // the window's closing, nothing further.
            while (!in.atEnd() && !abandoned_) {
                loc.assign(in.readLine());
                bool done = false;
                const std::string_view first = in.readPiece(done);
                ++hits_;
                ++shown_;
                if (done) {
                    host_.results.record(loc, first, hits_);
                } else {
                    // A text longer than the buffer goes to the sink in pieces.
                    ReaderText text(in, first, host_.yield);
                    host_.results.longRecord(loc, text, hits_);
                    text.drain();
                }
                host_.yield.line();
            }
            // As after a search: a Start with records shown refines them.
            flags_.NewSearchPending = false;
        },
        [&](bool) { in.close(); });
}

void SearchEngine::Previous_Results() {
    if (!flags_.SearchInProgress && chain_.canGoBack()) {
        showSet(chain_.position() - 1);
    }
}

void SearchEngine::Next_Results() {
    if (!flags_.SearchInProgress && chain_.canGoForward()) {
        showSet(chain_.position() + 1);
    }
}

namespace {

// "12:/path": a line number as the search writes it (1 or more, no leading
// zero), a colon, and a path.
bool isLocationLine(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
        ++digits;
    }
    return digits > 0 && digits <= 19 && line[0] != '0' && digits + 1 < line.size() &&
           line[digits] == ':';
}

}  // namespace

void SearchEngine::OpenResultsAs(FileDialog& dialog) {
    if (flags_.SearchInProgress) {
        host_.messages.information(kBusy);
        return;
    }
    if (dialog.execute()) {
        OpenResults(dialog.FileName);
    }
}

bool SearchEngine::OpenResults(const std::string& fileName) {
    if (flags_.SearchInProgress) {
        host_.messages.information(kBusy);
        return false;
    }
    TextReader in(tuning_.bufferSize);
    std::unique_ptr<Descriptor> fd;
    TextWriter out;
    bool taken = false;
    guarded(
        false,
        [&] {
            if (!in.open(fileName)) {
                host_.messages.information("File " + fileName +
                                           " does not exist or can not be opened");
                return;
            }
            // The results' own form: a 0x1A is a byte of a path.
            in.setCtrlZEndsFile(false);
            struct stat st {};
            if (::fstat(in.descriptor(), &st) == 0 && ownResultFile(st) != nullptr) {
                host_.messages.information("File " + fileName +
                                           " is the program's own result file and is skipped");
                return;
            }
            // Copied to a file of no set, so that a bad file leaves the
            // chain whole.
            StoreFile* copy = chain_.freeFile(chain_.size());
            if (copy == nullptr || !ready(*copy) ||
                (fd = std::make_unique<Descriptor>(copy->fd()))->fd < 0 || !copy->truncate()) {
                chain_.releaseUnused();
                host_.messages.information(kTempFailure);
                return;
            }
            // Kept while it is filled, whatever runs during the yields.
            chain_.reserve(copy);
            out.attach(fd->fd);
            bool wellFormed = true;
            while (wellFormed && !in.atEnd() && !abandoned_) {
                const std::string loc(in.readLine());
                wellFormed = isLocationLine(loc) && !in.atEnd();
                if (wellFormed) {
                    // The text a piece at a time, whatever its length.
                    out.writeLine(loc);
                    bool done = false;
                    out.write(in.readPiece(done));
                    while (!done) {
                        host_.yield.midLine();
                        out.write(in.readPiece(done));
                    }
                    out.writeLine("");
                }
                host_.yield.line();
            }
            out.close();
            if (!wellFormed) {
                chain_.releaseUnused();
                host_.messages.information("File " + fileName +
                                           " does not hold results saved with file info");
                return;
            }
            if (!abandoned_) {
                chain_.restart(copy, {ResultStep::Kind::Opened, fileName});
                syncFlag();
                taken = true;
            }
        },
        [&](bool) {
            in.close();
            out.close();
            chain_.reserve(nullptr);
            if (!taken) {
                chain_.releaseUnused();
            }
        });
    if (taken) {
        showSet(0);
    }
    return taken;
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
            StoreFile& store = chain_.current();
            if (!ready(store) || !in.openStore(store.fd(), store.path())) {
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
            StoreFile& store = chain_.current();
            if (!ready(store) || !in.openStore(store.fd(), store.path())) {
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
    // The chain goes; the current set stays for a save, as the results
    // always have.
    chain_.dropAllButCurrent();
    syncFlag();
}

void SearchEngine::Stop_Search() {
    flags_.StopRequested = true;
}

void SearchEngine::FormClose() {
    // An operation still running ends at its next yield; it writes through
    // its own copy of the descriptor meanwhile.
    if (flags_.SearchInProgress) {
        Abandon();
    }
    chain_.removeAll();
    syncFlag();
}

}  // namespace kv
