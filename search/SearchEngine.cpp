#include "SearchEngine.h"

#include <array>
#include <charconv>
#include <exception>
#include <functional>

#include "platform/SaveFile.h"
#include "platform/TempFiles.h"
#include "search/MatchRule.h"
#include "search/ReadAhead.h"
#include "search/TextFile.h"

namespace kv {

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

// The lines of one file, a buffer of whole lines at a time: the string is
// looked for in the whole buffer and lines are counted only up to each
// match. The host's budget bounds how many lines pass between two yields,
// so a command it runs sees exactly what a line-by-line search would have
// done by then; Stop can only be set inside a yield, so it is tested after
// each one.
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
    // Inside a huge line the host still gets its turns, and Stop ends it.
    const auto keepReading = [this] {
        host_.yield.midLine();
        return !flags_.StopRequested;
    };
    for (std::string_view block = in.next(keepReading); !block.empty();
         block = in.next(keepReading)) {
        const char* cur = block.data();
        const char* const end = cur + block.size();
        const char* match = nullptr;  // next occurrence at or after cur
        while (cur < end) {
            if (pending == 0) {
                if (flags_.StopRequested) {
                    return;
                }
                budget = host_.yield.lineBudget();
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
}

void SearchEngine::Start_NewSearch(std::string_view SearchStr) {
    if (flags_.SearchInProgress) {
        return;
    }
    flags_.ResultsInTemp1 = true;
    const Matcher matcher(SearchStr, tuning_.kernel);
    TextWriter out;
    LineBlocks in(tuning_.bufferSize);
    guarded(
        true,
        [&] {
            if (!out.open(files_.TempFile1)) {
                host_.messages.information(kTempFailure);
                return;
            }
            beginResults();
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
                const std::string_view text = in.readLine();
                if (matcher.matches(text)) {
                    record(loc, text, out);
                }
                host_.yield.line();
            }
        },
        [&](bool) {
            in.close();
            out.close();
        });
}

// The records of the store as the export writes them, one yield per record;
// Stop has no effect, only the window's closing ends it early.
void SearchEngine::exportRecords(TextReader& in, bool withFileInfo,
                                 const std::function<void(std::string_view)>& writeLine) {
    while (!in.atEnd() && !abandoned_) {
        const std::string_view loc = in.readLine();
        if (withFileInfo) {
            writeLine(loc);
        }
        writeLine(in.readLine());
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
                exportRecords(in, withFileInfo, [&](std::string_view line) {
                    out.write(line);
                    out.write("\r\n");
                });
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
            exportRecords(in, withFileInfo, [&](std::string_view line) { out.writeLine(line); });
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
