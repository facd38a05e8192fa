#include "SearchEngine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"
#include "platform/SaveFile.h"
#include "platform/TempFiles.h"
#include "search/LegacyMatch.h"
#include "search/Location.h"
#include "search/MatchRule.h"
#include "search/ReadAhead.h"
#include "search/SearchWorkers.h"
#include "search/TextFile.h"

namespace kv {

std::string damagedFileText(std::string_view path, std::string_view why) {
    return "File " + std::string(path) + " is damaged (" + std::string(why) +
           "); the records found before the damage are kept";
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
    if (!openRegularFile(path, st).valid()) {
        return std::strerror(errno);
    }
    return "Could not be opened";
}

constexpr std::string_view kTempFailure = "TemporaryFile can not be opened";
// Helpers a search lends to large UTF-16 files, in all.
constexpr std::size_t kMostDecodeHelpers = 4;
constexpr std::string_view kBusy = "Search still in progress. Try again later.";
constexpr std::string_view kNotAgain = "&Do not show this again in this search";

// The time a search waits at one of its boxes, which is not search time.
class Waiting {
  public:
    explicit Waiting(std::chrono::steady_clock::duration& waited) : waited_(waited) {}
    ~Waiting() { waited_ += std::chrono::steady_clock::now() - from_; }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    Waiting(Waiting&&) = delete;
    Waiting& operator=(Waiting&&) = delete;

  private:
    std::chrono::steady_clock::duration& waited_;
    std::chrono::steady_clock::time_point from_ = std::chrono::steady_clock::now();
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
            summary_.stopped = flags_.StopRequested && !abandoned_;
            summary_.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started_ - waited_)
                    .count();
            chain_.summarize(summary_);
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
    waited_ = {};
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

bool SearchEngine::skippedAsOwnResultFile(const struct stat& st, const std::string& path) {
    // Reading the records being written would never end.
    if (ownResultFile(st) == nullptr) {
        return false;
    }
    const Waiting waiting{waited_};
    host_.messages.information("File " + path + " is the program's own result file and is skipped");
    return true;
}

void SearchEngine::syncFlag() {
    flags_.ResultsInTemp1 = &chain_.current() == &chain_.files().TempFile1;
}

bool SearchEngine::ready(StoreFile& store) {
    // The files have no name, so nothing can replace them: only one that
    // start-up could not make is made now.
    return store.valid() || store.make(chain_.files().TempDir);
}

bool SearchEngine::refusedWhileBusy() {
    if (flags_.SearchInProgress) {
        host_.messages.information(kBusy);
        return true;
    }
    return false;
}

bool SearchEngine::openOutput(StoreFile& store, FileDescriptor& fd, TextWriter& out) {
    if (!ready(store) || !(fd = FileDescriptor::duplicate(store.fd())).valid() ||
        !store.truncate()) {
        return false;
    }
    out.attach(fd.get());
    return true;
}

bool SearchEngine::openInput(StoreFile& store, TextReader& in) {
    return ready(store) && in.openStore(store.fd(), store.path(), store.begin(), store.end());
}

void SearchEngine::copyText(TextReader& in, const std::function<void(std::string_view)>& write) {
    bool done = false;
    write(in.readPiece(done));
    while (!done && !abandoned_) {
        host_.yield.midLine();
        write(in.readPiece(done));
    }
}

void SearchEngine::Start_Search(std::string_view SearchStr, MatchOptions options) {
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
        Start_NewSearch(SearchStr, options);
    } else {
        Start_ContSearch(SearchStr, options);
    }
}

void SearchEngine::Start_Excluding(std::string_view SearchStr, MatchOptions options) {
    if (flags_.SearchInProgress) {
        return;
    }
    if (shown_ == 0 || flags_.NewSearchPending) {
        host_.messages.information(
            "There are no results to refine: Start Excluding keeps the results that do not "
            "match, so search first");
        return;
    }
    Start_ContSearch(SearchStr, options, true);
}

bool SearchEngine::valid(const TextFinder& matcher) {
    if (matcher.error().empty()) {
        return true;
    }
    host_.messages.information(matcher.error());
    return false;
}

void SearchEngine::record(std::string_view loc, std::string_view text, TextWriter& out) {
    if (tuning_.storeRecords) {
        out.writeLine(loc);
        out.writeLine(text);
    }
    ++hits_;
    ++shown_;
    host_.results.record(loc, text, hits_);
}

// A record whose text is too long to hold: the copy reads the text again from
// its file, and it goes to the store and the sink a piece at a time. Once
// begun the record is completed (Stop acts after it); the window still gets
// its turns.
void SearchEngine::recordLong(std::string_view loc, LineCopy& copy, TextWriter& out) {
    // A decoded file is decoded again up to the line: that may take long.
    while (copy.seek()) {
        host_.yield.midLine();
    }
    TextWriter* const store = tuning_.storeRecords ? &out : nullptr;
    if (store != nullptr) {
        store->writeLine(loc);
    }
    struct Text : IRecordText {
        LineCopy& copy;
        TextWriter* store;
        IYield& yield;
        bool started = false;
        Text(LineCopy& c, TextWriter* s, IYield& y) : copy(c), store(s), yield(y) {}
        std::string_view next() override {
            if (started) {
                yield.midLine();
            }
            started = true;
            const std::string_view piece = copy.next();
            if (store != nullptr) {
                store->write(piece);
            }
            return piece;
        }
    } text(copy, store, host_.yield);
    ++hits_;
    ++shown_;
    host_.results.longRecord(loc, text, hits_);
    if (store != nullptr) {
        // What the sink did not take is stored all the same.
        while (!text.next().empty()) {
        }
        store->writeLine("");
    }
}

namespace {

// The lines a scan passes, handed to the host's yield in turns of its
// budget. Stop can only be set inside a yield, so it is tested before the
// first line of each turn.
class LineTurns {
  public:
    LineTurns(IYield& yield, const SearchFlags& flags) : yield_(yield), flags_(flags) {}

    // Before each line: false once a yield asked for Stop.
    bool next() {
        if (pending_ == 0) {
            if (flags_.StopRequested) {
                return false;
            }
            budget_ = yield_.lineBudget();
        }
        return true;
    }
    void pass(std::uint64_t n) {
        line_ += static_cast<std::int64_t>(n);
        pending_ += n;
        if (pending_ == budget_) {
            handOver();
        }
    }
    void handOver() {
        if (pending_ > 0) {
            yield_.passLines(pending_);
            pending_ = 0;
        }
    }
    // Lines that may still pass in this turn.
    std::uint64_t room() const { return budget_ - pending_; }
    // The lines passed so far.
    std::int64_t line() const { return line_; }

  private:
    IYield& yield_;
    const SearchFlags& flags_;
    std::int64_t line_ = 0;
    std::uint64_t pending_ = 0;  // lines passed since the last yield
    std::uint64_t budget_ = 0;
};

}  // namespace

// The lines of one file, a buffer of whole lines at a time: the string is
// looked for in the whole buffer and lines are counted only up to each
// match. The host's budget bounds how many lines pass between two yields,
// so a command it runs sees exactly what a line-by-line search would have
// done by then; Stop can only be set inside a yield, so it is tested after
// each one. A line longer than the buffer comes in pieces: only where it
// starts and whether it matched are kept, and a matching one is read again
// for its record. Each path through a block is a method of its own: the
// lines of a block of whole lines, a piece of a long line, the end of a
// long line, and the end of the file.
class SearchEngine::FileScan {
  public:
    FileScan(SearchEngine& engine, LineBlocks& in, const TextFinder& matcher,
             const std::string& path, TextWriter& out)
        : e_(engine), in_(in), matcher_(matcher), path_(path), out_(out) {}

    void run() {
        for (LineBlocks::Block block = in_.next(); !block.bytes.empty(); block = in_.next()) {
            // A piece of a long line starts with bytes of the piece before.
            e_.summary_.bytes += block.offset + block.bytes.size() - counted_;
            counted_ = block.offset + block.bytes.size();
            if (block.open) {
                if (!longPiece(block)) {
                    return;
                }
                continue;
            }
            const char* cur = block.bytes.data();
            const char* const end = cur + block.bytes.size();
            if (inLong_ && !longLineEnds(block, cur)) {
                return;
            }
            if (!wholeLines(cur, end)) {
                return;
            }
            turns_.handOver();
        }
        endOfFile();
    }

  private:
    // A piece of a line longer than the buffer; false when Stop ends the search.
    bool longPiece(const LineBlocks::Block& block) {
        const char* cur = block.bytes.data();
        const char* const end = cur + block.bytes.size();
        if (!inLong_) {
            inLong_ = true;
            longMatched_ = false;
            longStart_ = block.offset;
        }
        longMatched_ =
            longMatched_ ||
            matcher_.find(cur, end, {.start = block.offset == longStart_, .end = false}) != end;
        longEnd_ = block.offset + block.bytes.size();
        // Inside a huge line the host still gets its turns, and Stop ends it.
        e_.host_.yield.midLine();
        return !e_.flags_.StopRequested;
    }

    // The block starts with the rest of the long line; cur moves past it.
    bool longLineEnds(const LineBlocks::Block& block, const char*& cur) {
        if (!turns_.next()) {
            return false;
        }
        const char* const end = block.bytes.data() + block.bytes.size();
        const char* lineEnd = findLineEnd(cur, end, e_.tuning_.kernel);
        longMatched_ =
            longMatched_ || matcher_.find(cur, lineEnd, {.start = false, .end = true}) != lineEnd;
        longEnd_ = block.offset + static_cast<std::uint64_t>(lineEnd - cur);
        endLong();
        cur = lineEnd < end ? pastLineEnd(lineEnd, end) : end;
        return true;
    }

    void endLong() {
        inLong_ = false;
        if (longMatched_) {
            LineCopy copy(in_, longStart_, longEnd_);
            e_.recordLong(Location::text(turns_.line() + 1, path_), copy, out_);
        }
        turns_.pass(1);
    }

    // The whole lines in [cur, end); false when Stop ends the search.
    bool wholeLines(const char* cur, const char* const end) {
        const Kernel kernel = e_.tuning_.kernel;
        const char* match = nullptr;  // next occurrence at or after cur
        while (cur < end) {
            if (!turns_.next()) {
                return false;
            }
            const std::uint64_t room = turns_.room();
            if (match == nullptr || match < cur) {
                match = matcher_.find(cur, end);
            }
            const char* to = match == end ? end : lineStartBefore(cur, match, kernel);
            std::uint64_t passed = 0;
            const char* after = passLineEnds(cur, to, room, passed, kernel);
            if (passed == room) {
                cur = after;
                turns_.pass(passed);
                continue;
            }
            if (match == end) {
                // The last line of the file may have no line end.
                if (end[-1] != '\r' && end[-1] != '\n') {
                    ++passed;
                }
                cur = end;
                turns_.pass(passed);
                continue;
            }
            turns_.pass(passed);
            // A pass yields only when the budget is used up, and it is not.
            const char* lineEnd = findLineEnd(match + matcher_.size(), end, kernel);
            const std::string_view text(to, static_cast<std::size_t>(lineEnd - to));
            e_.record(Location::text(turns_.line() + 1, path_), text, out_);
            cur = lineEnd < end ? pastLineEnd(lineEnd, end) : end;
            turns_.pass(1);
        }
        return true;
    }

    // The file may have ended inside a long line.
    void endOfFile() {
        if (inLong_ && turns_.next()) {
            endLong();
            turns_.handOver();
        }
    }

    SearchEngine& e_;
    LineBlocks& in_;
    const TextFinder& matcher_;
    const std::string& path_;
    TextWriter& out_;
    LineTurns turns_{e_.host_.yield, e_.flags_};
    bool inLong_ = false;  // a long line runs on from the blocks before
    bool longMatched_ = false;
    std::uint64_t longStart_ = 0;
    std::uint64_t longEnd_ = 0;
    std::uint64_t counted_ = 0;  // bytes of the file read, for the summary
};

// A file a worker read, replayed: its lines pass and its records are
// written and shown with the same turns of the window, and the same tests of
// Stop, as FileScan gives them.
class SearchEngine::ScanReplay {
  public:
    ScanReplay(SearchEngine& engine, const FileScanResult& scan, const std::string& path,
               TextWriter& out)
        : e_(engine), scan_(scan), path_(path), out_(out) {}

    void run() {
        const char* text = scan_.texts.data();
        for (const ScanStep& step : scan_.steps) {
            switch (step.kind()) {
                case ScanStep::Kind::Bytes:
                    e_.summary_.bytes += step.value();
                    break;
                case ScanStep::Kind::Lines:
                    for (std::uint64_t n = step.value(); n > 0;) {
                        if (!turns_.next()) {
                            return;
                        }
                        const std::uint64_t k = std::min(n, turns_.room());
                        turns_.pass(k);
                        n -= k;
                    }
                    break;
                case ScanStep::Kind::Record: {
                    if (!turns_.next()) {
                        return;
                    }
                    const std::string_view line(text, static_cast<std::size_t>(step.value()));
                    text += step.value();
                    e_.record(Location::text(turns_.line() + 1, path_), line, out_);
                    turns_.pass(1);
                    break;
                }
                case ScanStep::Kind::BlockEnd:
                    turns_.handOver();
                    e_.summary_.bytes += step.value();
                    break;
            }
        }
    }

  private:
    SearchEngine& e_;
    const FileScanResult& scan_;
    const std::string& path_;
    TextWriter& out_;
    LineTurns turns_{e_.host_.yield, e_.flags_};
};

// The entries handed to the workers: those ahead of the search's position,
// up to a window, in list order. An entry changed or removed during a yield
// shows as a job whose path is not the entry's: everything handed out is
// then given up and handed out again from there.
class SearchEngine::AheadJobs {
  public:
    AheadJobs(SearchWorkers& workers, const SearchList& list, std::size_t countAtStart)
        : workers_(workers),
          list_(list),
          countAtStart_(countAtStart),
          window_(std::max<std::size_t>(32, 8 * workers.threads())) {}
    ~AheadJobs() {
        dropAll();
        workers_.end();
    }
    AheadJobs(const AheadJobs&) = delete;
    AheadJobs& operator=(const AheadJobs&) = delete;

    // The job for the entry at position, if one was handed out, and more
    // handed out behind it.
    std::shared_ptr<FileJob> take(std::size_t position, const std::string& path) {
        next_ = std::max(next_, position);
        // Handed out in batches: one hand-over for many files.
        if (jobs_.size() <= window_ / 2) {
            topUp();
        }
        if (jobs_.empty() || jobs_.front()->position() > position) {
            return nullptr;
        }
        if (jobs_.front()->position() == position && jobs_.front()->path() == path) {
            std::shared_ptr<FileJob> job = std::move(jobs_.front());
            jobs_.pop_front();
            return job;
        }
        restart(position + 1);
        topUp();
        return nullptr;
    }
    void release(const std::shared_ptr<FileJob>& job) { workers_.release(*job); }
    // The list changed: nothing handed out holds; hand out again from `from`.
    void restart(std::size_t from) {
        dropAll();
        next_ = from;
    }

  private:
    void dropAll() {
        for (const std::shared_ptr<FileJob>& job : jobs_) {
            workers_.release(*job);
        }
        jobs_.clear();
    }
    void topUp() {
        std::vector<std::shared_ptr<FileJob>> batch;
        const std::size_t end = std::min(countAtStart_, list_.count());
        for (; jobs_.size() + batch.size() < window_ && next_ < end; ++next_) {
            const std::string& entry = list_.entry(next_);
            if (entry.empty()) {
                continue;
            }
            std::string path = EntryFilePath(entry);
            if (holdsLineEnd(path)) {
                continue;
            }
            batch.push_back(std::make_shared<FileJob>(next_, std::move(path)));
        }
        workers_.submit(batch);
        jobs_.insert(jobs_.end(), batch.begin(), batch.end());
    }

    SearchWorkers& workers_;
    const SearchList& list_;
    std::size_t countAtStart_;
    std::size_t window_;
    std::size_t next_ = 0;
    std::deque<std::shared_ptr<FileJob>> jobs_;
};

bool SearchEngine::waitFor(const FileJob& job) {
    // A file not ready when asked for gives the window its turn at once, then
    // after every short wait, so that Stop is seen however soon it is done.
    if (job.done()) {
        return true;
    }
    do {
        host_.yield.waiting();
        if (flags_.StopRequested) {
            return false;
        }
    } while (!workers_->wait(job, std::chrono::milliseconds(2)));
    return true;
}

void SearchEngine::searchFile(LineBlocks& in, const TextFinder& matcher, const std::string& path,
                              TextWriter& out) {
    FileScan(*this, in, matcher, path, out).run();
}

namespace {

// The bytes of a store up to its last whole record: each record is two
// lines, each ending in CR LF, and no line holds a CR or an LF of its own.
std::uint64_t wholeRecordsEnd(const StoreFile& store, std::uint64_t& records) {
    records = 0;
    struct stat st {};
    if (::fstat(store.fd(), &st) != 0) {
        return store.begin();
    }
    const std::uint64_t end =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), store.end());
    std::uint64_t whole = store.begin();
    std::uint64_t lines = 0;
    std::vector<char> buf(64 * 1024);
    for (std::uint64_t at = store.begin(); at < end;) {
        const ssize_t n =
            ::pread(store.fd(), buf.data(), std::min<std::uint64_t>(buf.size(), end - at),
                    static_cast<off_t>(at));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        const char* p = buf.data();
        const char* const stop = p + n;
        while ((p = static_cast<const char*>(
                    std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) != nullptr) {
            ++p;
            if (++lines % 2 == 0) {
                whole = at + static_cast<std::uint64_t>(p - buf.data());
            }
        }
        at += static_cast<std::uint64_t>(n);
    }
    records = lines / 2;
    return whole;
}

}  // namespace

void SearchEngine::closeStore(TextWriter& out, bool failed, StoreFile* store) {
    std::exception_ptr late;
    keepFirstFailure(late, [&] { out.close(); });
    // A write that failed (a full temporary folder) may have left half a
    // record: the store is cut back to its last whole one, and the summary
    // says how many it keeps.
    if ((failed || late) && store != nullptr && store->valid() && tuning_.storeRecords) {
        std::uint64_t records = 0;
        const std::uint64_t whole = wholeRecordsEnd(*store, records);
        // The failure itself is reported; a store that cannot be cut too
        // only keeps its half record.
        [[maybe_unused]] const int cut = ::ftruncate(store->fd(), static_cast<off_t>(whole));
        if (records < hits_) {
            summary_.stored = records;
            summary_.storeCut = true;
        }
    }
    if (late) {
        std::rethrow_exception(late);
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
        const Waiting waiting{waited_};
        host_.messages.information(damagedFileText(path, decoded->damage()));
    }
}

void SearchEngine::Start_NewSearch(std::string_view SearchStr, MatchOptions options) {
    if (flags_.SearchInProgress) {
        return;
    }
    const TextFinder matcher(SearchStr, options, tuning_.legacyEncoding, tuning_.kernel);
    if (!valid(matcher)) {
        return;
    }
    // Every set of the chain is dropped; the new one is in TempFile1.
    chain_.beginSearch(std::string(SearchStr), options);
    syncFlag();
    StoreFile& store = chain_.current();
    // A copy of the result file's descriptor for this operation: closing the
    // window during it closes the file's own descriptor, never this one, so a
    // write can never reach another file that took the number.
    FileDescriptor fd;
    TextWriter out;
    // Of a long line without a match only what may begin one is kept.
    LineBlocks in(tuning_.kernel, tuning_.bufferSize, matcher.overlap());
    guarded(
        true,
        [&] {
            if (!openOutput(store, fd, out)) {
                host_.messages.information(kTempFailure);
                return;
            }
            beginResults(false);
            summary_.options = options.text();
            const std::size_t countAtStart = list_.count();
            // Several threads read ahead, or the kernel is asked to.
            // Under an address-space limit the workers must leave the
            // search what it needs for itself.
            rlimit space{};
            const std::uint64_t spaceLimit =
                ::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY
                    ? static_cast<std::uint64_t>(space.rlim_cur)
                    : UINT64_MAX;
            const std::uint64_t memory = std::min(tuning_.aheadMemory, spaceLimit / 8);
            const std::size_t spaceFor = workersWithinAddressSpace(spaceLimit);
            const std::size_t threads =
                std::min({searchThreads(tuning_.threads), workersWithin(memory, tuning_.bufferSize),
                          spaceFor});
            // A large UTF-16 file costs more to decode than to read: with
            // cores to spare, helpers decode it ahead of whoever reads it.
            const std::size_t helpers =
                threads > 1 ? std::min({kMostDecodeHelpers, threads - 1, spaceFor - threads}) : 0;
            decodeHelpers_.setMost(helpers);
            DecodeOptions decode = tuning_.decode;
            decode.helpers = helpers > 0 ? &decodeHelpers_ : nullptr;
            in.setDecoding(decode);
            std::optional<ReadAhead> ahead;
            std::optional<AheadJobs> jobs;
            if (threads > 1 && (!workers_ || workers_->asked() != threads)) {
                workers_.reset();
                workers_ = std::make_unique<SearchWorkers>(threads);
            }
            if (threads > 1 && workers_->threads() > 0) {
                workers_->begin(matcher, {.bufferSize = tuning_.bufferSize,
                                          .kernel = tuning_.kernel,
                                          .decode = decode,
                                          .memory = memory});
                jobs.emplace(*workers_, list_, countAtStart);
            } else {
                ahead.emplace(list_, countAtStart, tuning_.readAhead, tuning_.readAheadRequest);
            }
            // Ticked in a box: the further files that cannot be opened are
            // only listed in the summary.
            bool quiet = false;
            // The list may shrink during a yield: never read past its end.
            for (std::size_t i = 0; i < countAtStart && i < list_.count(); ++i) {
                if (ahead) {
                    ahead->at(i);
                }
                std::string entry = list_.entry(i);
                if (entry.empty()) {
                    continue;
                }
                std::string path = EntryFilePath(entry);
                std::shared_ptr<FileJob> job;
                if (jobs) {
                    job = jobs->take(i, path);
                    if (job && !waitFor(*job)) {
                        break;
                    }
                    // The list may have changed while the search waited.
                    if (job && (i >= list_.count() || list_.entry(i) != entry)) {
                        jobs->release(job);
                        job.reset();
                        jobs->restart(i + 1);
                        if (i >= list_.count()) {
                            break;
                        }
                        entry = list_.entry(i);
                        if (entry.empty()) {
                            continue;
                        }
                        path = EntryFilePath(entry);
                    }
                }
                host_.results.file(path);
                if (holdsLineEnd(path)) {
                    const Waiting waiting{waited_};
                    host_.messages.information("File " + path +
                                               " has a line end in its name and is skipped");
                    continue;
                }
                if (job && job->scanned()) {
                    struct stat st {};
                    st.st_dev = job->result().device;
                    st.st_ino = job->result().inode;
                    if (skippedAsOwnResultFile(st, path)) {
                        jobs->release(job);
                        continue;
                    }
                    ++summary_.files;
                    ScanReplay(*this, job->result(), path, out).run();
                    summary_.utf16 += job->result().utf16 ? 1 : 0;
                    summary_.decompressed += job->result().decompressed ? 1 : 0;
                    jobs->release(job);
                    if (flags_.StopRequested) {
                        break;
                    }
                    host_.yield.fileDone();
                    continue;
                }
                if (job) {
                    jobs->release(job);
                }
                bool opened = in.open(path);
                if (!opened && jobs && (errno == EMFILE || errno == ENFILE)) {
                    // The workers hold the last descriptors: they give them
                    // back, and the search reads the rest of the list alone.
                    jobs.reset();
                    opened = in.open(path);
                }
                if (!opened) {
                    summary_.unopened.push_back({path, openFailureReason(path)});
                    if (!quiet) {
                        const Waiting waiting{waited_};
                        quiet = host_.messages.informationWithCheck(
                            "File " + path + " does not exist or can not be opened", kNotAgain);
                    }
                    // Thousands of them in a row still let Stop through.
                    host_.yield.fileDone();
                    if (flags_.StopRequested) {
                        break;
                    }
                    continue;
                }
                if (skippedAsOwnResultFile(in.status(), path)) {
                    in.close();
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
        [&](bool failed) {
            in.close();
            closeStore(out, failed, &store);
        });
}

void SearchEngine::Start_ContSearch(std::string_view SearchStr, MatchOptions options,
                                    bool exclude) {
    if (flags_.SearchInProgress) {
        return;
    }
    const TextFinder matcher(SearchStr, options, tuning_.legacyEncoding, tuning_.kernel);
    if (!valid(matcher)) {
        return;
    }
    // This operation's own copy of the result file's descriptor.
    FileDescriptor fd;
    TextReader in(tuning_.kernel, tuning_.bufferSize);
    TextWriter out;
    StoreFile* output = nullptr;
    guarded(
        true,
        [&] {
            // The current set is kept: the new one goes to a file of no set
            // before it. A file found replaced ends the refine here.
            StoreFile& input = chain_.current();
            if (!ready(input) || (output = chain_.freeFile(chain_.position() + 1)) == nullptr ||
                !ready(*output) || !openInput(input, in) || !openOutput(*output, fd, out)) {
                chain_.releaseUnused();
                host_.messages.information(kTempFailure);
                return;
            }
            chain_.push(output,
                        {ResultStep::Kind::Refine, std::string(SearchStr), options, exclude});
            syncFlag();
            beginResults(true);
            summary_.options = options.text();
            summary_.exclude = exclude;
            std::string loc;
            while (!in.atEnd() && !flags_.StopRequested) {
                loc.assign(in.readLine());
                ++summary_.input;
                if (!refineRecord(in, matcher, exclude, loc, out)) {
                    break;
                }
                host_.yield.line();
            }
        },
        [&](bool failed) {
            in.close();
            closeStore(out, failed, out.isOpen() ? output : nullptr);
        });
}

// The text line of one stored record, kept when it matches. A text longer
// than the buffer is read in pieces: held up to the buffer's size, then only
// its last (string length - 1) bytes, and a matching one is read again for
// the new record. An exclusion keeps the texts that do not match. False when
// Stop came inside such a text.
bool SearchEngine::refineRecord(TextReader& in, const TextFinder& matcher, bool exclude,
                                const std::string& loc, TextWriter& out) {
    const std::uint64_t from = in.lineOffset();
    bool done = false;
    std::string_view piece = in.readPiece(done);
    if (done) {
        if (matcher.matches(piece) != exclude) {
            record(loc, piece, out);
        }
        return true;
    }
    const std::size_t keep = matcher.overlap();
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
            matched = matcher.matches(held, {.start = whole, .end = false});
            whole = false;
            held.erase(0, held.size() - keep);
        }
    }
    matched = matched || matcher.matches(held, {.start = whole, .end = true});
    if (matched == exclude) {
        return true;
    }
    if (whole) {
        record(loc, held, out);
    } else {
        LineCopy copy(in.descriptor(), in.path(), from, from + size, in.bufferSize(),
                      tuning_.kernel);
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
    TextReader in(tuning_.kernel, tuning_.bufferSize);
    guarded(
        true,
        [&] {
            StoreFile& store = chain_.at(position);
            if (!openInput(store, in)) {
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

// A location line is a number, ":" and a path; a path any file can be
// opened by is far shorter.
constexpr std::size_t kMaxLocation = 64 * 1024;

}  // namespace

void SearchEngine::OpenResultsAs(FileDialog& dialog) {
    if (refusedWhileBusy()) {
        return;
    }
    if (dialog.execute()) {
        OpenResults(dialog.FileName);
    }
}

bool SearchEngine::OpenResults(const std::string& fileName) {
    if (refusedWhileBusy()) {
        return false;
    }
    TextReader in(tuning_.kernel, tuning_.bufferSize);
    // This operation's own copy of the result file's descriptor.
    FileDescriptor fd;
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
            if (copy == nullptr || !openOutput(*copy, fd, out)) {
                chain_.releaseUnused();
                host_.messages.information(kTempFailure);
                return;
            }
            // Kept while it is filled, whatever runs during the yields.
            chain_.reserve(copy);
            bool wellFormed = true;
            // Stop ends the reading; what was read is taken, as a search
            // stopped keeps what it found.
            flags_.StopRequested = false;
            std::string loc;
            // The set has a summary as a searched one has, for Previous and Next.
            SearchSummary opened;
            opened.opened = true;
            const auto began = std::chrono::steady_clock::now();
            while (wellFormed && !in.atEnd() && !abandoned_ && !flags_.StopRequested) {
                // Held a piece at a time up to the longest a location line
                // can be, never whole whatever its length.
                bool whole = false;
                loc.assign(in.readPiece(whole));
                while (!whole && loc.size() <= kMaxLocation) {
                    host_.yield.midLine();
                    loc.append(in.readPiece(whole));
                }
                wellFormed =
                    whole && loc.size() <= kMaxLocation && Location::isLocation(loc) && !in.atEnd();
                if (wellFormed) {
                    // The text a piece at a time, whatever its length.
                    out.writeLine(loc);
                    copyText(in, [&](std::string_view bytes) { out.write(bytes); });
                    out.writeLine("");
                    ++opened.records;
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
                opened.stopped = flags_.StopRequested;
                opened.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                chain_.restart(
                    copy, {.kind = ResultStep::Kind::Opened, .text = fileName, .summary = opened});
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

namespace {

// The text line of a stored record for a writer: a piece at a time from the
// store as the export reads on, and again from its start through the
// descriptor when the writer asks.
class StoreText : public RecordText {
  public:
    StoreText(TextReader& in, IYield& yield, const bool& abandoned)
        : in_(in), yield_(yield), abandoned_(abandoned), start_(in.lineOffset()) {}
    std::string_view next() override {
        if (abandoned_) {
            return {};
        }
        return again_ ? reread() : read();
    }
    void rewind() override {
        drain();
        again_ = true;
        at_ = 0;
    }
    // What the writer did not take is passed, so the next record follows.
    void drain() {
        while (!done_ && !abandoned_) {
            read();
        }
    }

  private:
    std::string_view read() {
        if (done_) {
            return {};
        }
        if (started_) {
            yield_.midLine();
        }
        started_ = true;
        const std::string_view piece = in_.readPiece(done_);
        length_ += piece.size();
        return piece;
    }
    std::string_view reread() {
        if (at_ >= length_) {
            return {};
        }
        yield_.midLine();
        buf_.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(in_.bufferSize(), length_ - at_)));
        const ssize_t n =
            ::pread(in_.descriptor(), buf_.data(), buf_.size(), static_cast<off_t>(start_ + at_));
        if (n <= 0) {
            throw Failure("Cannot read file " + in_.path() + ": " +
                          std::strerror(n < 0 ? errno : EIO));
        }
        at_ += static_cast<std::uint64_t>(n);
        return {buf_.data(), static_cast<std::size_t>(n)};
    }

    TextReader& in_;
    IYield& yield_;
    const bool& abandoned_;
    std::uint64_t start_;
    std::uint64_t length_ = 0;
    std::uint64_t at_ = 0;
    bool started_ = false;
    bool done_ = false;
    bool again_ = false;
    std::vector<char> buf_;
};

}  // namespace

// The records of the store through a writer, one yield per record, a long
// text line a piece at a time; Stop has no effect, only the window's closing
// ends it early.
void SearchEngine::exportRecords(TextReader& in, ResultsWriter& writer, const ExportOut& write) {
    writer.begin(write);
    while (!in.atEnd() && !abandoned_) {
        const std::string loc(in.readLine());
        StoreText text(in, host_.yield, abandoned_);
        writer.record(loc, text, write);
        text.drain();
        host_.yield.line();
    }
    if (!abandoned_) {
        writer.end(write);
    }
}

void SearchEngine::SaveResultsAs(FileDialog& dialog, ResultsWriter& writer) {
    if (refusedWhileBusy()) {
        return;
    }
    if (dialog.execute()) {
        SaveResults(dialog.FileName, writer);
    }
}

void SearchEngine::SaveResults(const std::string& fileName, ResultsWriter& writer) {
    if (refusedWhileBusy()) {
        return;
    }
    TextReader in(tuning_.kernel, tuning_.bufferSize);
    // Written beside the target and renamed over it only when complete.
    SaveFile out(fileName);
    bool complete = false;
    guarded(
        false,
        [&] {
            StoreFile& store = chain_.current();
            if (!openInput(store, in)) {
                host_.messages.information(kTempFailure);
            } else if (!out.open()) {
                host_.messages.information("File " + fileName + " can not be opened");
            } else {
                exportRecords(in, writer, [&](std::string_view bytes) { out.write(bytes); });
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

void SearchEngine::SaveResultsTo(int fd, ResultsWriter& writer) {
    if (refusedWhileBusy()) {
        return;
    }
    TextReader in(tuning_.kernel, tuning_.bufferSize);
    TextWriter out;
    guarded(
        false,
        [&] {
            StoreFile& store = chain_.current();
            if (!openInput(store, in)) {
                host_.messages.information(kTempFailure);
                return;
            }
            out.attach(fd);
            exportRecords(in, writer, [&](std::string_view bytes) { out.write(bytes); });
        },
        [&](bool) {
            in.close();
            out.close();
        });
}

void SearchEngine::SaveResultsAs(FileDialog& dialog, bool withFileInfo) {
    TextFormWriter text(withFileInfo);
    SaveResultsAs(dialog, text);
}

void SearchEngine::SaveResults(const std::string& fileName, bool withFileInfo) {
    TextFormWriter text(withFileInfo);
    SaveResults(fileName, text);
}

void SearchEngine::SaveResultsTo(int fd, bool withFileInfo) {
    TextFormWriter text(withFileInfo);
    SaveResultsTo(fd, text);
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
    // always have. A search still running keeps its string: the records
    // still to come are its own.
    chain_.dropAllButCurrent(summarizing_);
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
