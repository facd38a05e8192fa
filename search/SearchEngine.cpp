#include "SearchEngine.h"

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

SearchEngine::SearchEngine(SearchControls controls, const SearchList& FilesLst)
    : c_(controls), list_(FilesLst) {}

void SearchEngine::startUp() {
    store_.TempDir = systemTempDir();
    store_.TempFile1 = makeTempFile(store_.TempDir, "KVN");
    store_.TempFile2 = makeTempFile(store_.TempDir, "KVN");
    flags_.NewSearchPending = true;
    flags_.SearchInProgress = false;
}

const std::string& SearchEngine::currentStore() const {
    return flags_.ResultsInTemp1 ? store_.TempFile1 : store_.TempFile2;
}

void SearchEngine::Start_Search() {
    if (!c_.DisplayMmo.hasLines()) {
        flags_.NewSearchPending = true;
    }
    // Cleared when the search returns, however it ends.
    struct ClearPending {
        bool& flag;
        ~ClearPending() { flag = false; }
    } clearPending{flags_.NewSearchPending};
    if (flags_.NewSearchPending) {
        Start_NewSearch();
    } else {
        Start_ContSearch();
    }
}

void SearchEngine::showHit() {
    ++hits_;
    c_.NumHitsEdt.setText(std::to_string(hits_));
}

void SearchEngine::record(std::string_view loc, std::string_view text, TextWriter& out) {
    c_.Displaymmo2.appendLine(loc);
    c_.Displaymmo2.appendLine(text);
    c_.DisplayMmo.appendLine(text);
    out.writeLine(loc);
    out.writeLine(text);
    showHit();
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
            c_.yield.passLines(pending);
            pending = 0;
        }
    };
    // Inside a huge line the host still gets its turns, and Stop ends it.
    const auto keepReading = [this] {
        c_.yield.midLine();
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
                budget = c_.yield.lineBudget();
            }
            const std::uint64_t room = budget - pending;
            if (match == nullptr || match < cur) {
                match = matcher.find(cur, end);
            }
            const char* to = match == end ? end : lineStartBefore(cur, match);
            std::uint64_t passed = 0;
            const char* after = passLineEnds(cur, to, room, passed);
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
            c_.yield.passLines(pending);
            pending = 0;
        }
    }
}

void SearchEngine::Start_NewSearch() {
    if (flags_.SearchInProgress) {
        return;
    }
    flags_.SearchInProgress = true;
    flags_.ResultsInTemp1 = true;
    const Matcher matcher(c_.SearchStrEdt.text());

    TextWriter out;
    LineBlocks in;
    std::exception_ptr failure;
    try {
        if (!out.open(store_.TempFile1)) {
            c_.messages.information("TemporaryFile can not be opened");
        } else {
            flags_.StopRequested = false;
            hits_ = 0;
            c_.DisplayMmo.clear();
            c_.Displaymmo2.clear();
            c_.NumHitsEdt.setText("");
            const std::size_t countAtStart = list_.count();
            // The list may shrink during a yield: never read past its end.
            for (std::size_t i = 0; i < countAtStart && i < list_.count(); ++i) {
                const std::string entry = list_.entry(i);
                if (entry.empty()) {
                    continue;
                }
                const std::string path = EntryFilePath(entry);
                c_.Statuspnl.setText(path);
                if (!in.open(path)) {
                    c_.messages.information("File " + path +
                                            " does not exist or can not be opened");
                    continue;
                }
                searchFile(in, matcher, path, out);
                in.close();
                if (flags_.StopRequested) {
                    break;
                }
                c_.yield.fileDone();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    in.close();
    try {
        out.close();
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    c_.Statuspnl.setText("");
    c_.DisplayMmo.caretToStart();
    c_.Displaymmo2.caretToStart();
    flags_.SearchInProgress = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

namespace {

constexpr std::string_view kTempFailure = "TemporaryFile can not be opened";
constexpr std::string_view kBusy = "Search still in progress. Try again later.";

// Keeps the first failure of a clean-up step that may fail itself.
template <typename Step>
void cleanUpStep(std::exception_ptr& failure, Step step) {
    try {
        step();
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
}

}  // namespace

void SearchEngine::Start_ContSearch() {
    if (flags_.SearchInProgress) {
        return;
    }
    flags_.SearchInProgress = true;
    const Matcher matcher(c_.SearchStrEdt.text());
    // The flag is turned over before either file is opened.
    const std::string& input = flags_.ResultsInTemp1 ? store_.TempFile1 : store_.TempFile2;
    const std::string& output = flags_.ResultsInTemp1 ? store_.TempFile2 : store_.TempFile1;
    flags_.ResultsInTemp1 = !flags_.ResultsInTemp1;

    TextReader in;
    TextWriter out;
    std::exception_ptr failure;
    try {
        if (!in.open(input) || !out.open(output)) {
            c_.messages.information(kTempFailure);
        } else {
            flags_.StopRequested = false;
            hits_ = 0;
            c_.DisplayMmo.clear();
            c_.Displaymmo2.clear();
            c_.NumHitsEdt.setText("");
            std::string loc;
            while (!in.atEnd() && !flags_.StopRequested) {
                loc.assign(in.readLine());
                const std::string_view text = in.readLine();
                if (matcher.matches(text)) {
                    record(loc, text, out);
                }
                c_.yield.line();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    flags_.SearchInProgress = false;
    in.close();
    cleanUpStep(failure, [&] { out.close(); });
    c_.Statuspnl.setText("");
    c_.DisplayMmo.caretToStart();
    c_.Displaymmo2.caretToStart();
    if (failure) {
        std::rethrow_exception(failure);
    }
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
        c_.yield.line();
    }
}

void SearchEngine::SaveResultsAs(FileDialog& dialog, bool withFileInfo) {
    if (flags_.SearchInProgress) {
        c_.messages.information(kBusy);
        return;
    }
    if (dialog.execute()) {
        SaveResults(dialog.FileName, withFileInfo);
    }
}

void SearchEngine::SaveResults(const std::string& fileName, bool withFileInfo) {
    if (flags_.SearchInProgress) {
        c_.messages.information(kBusy);
        return;
    }
    flags_.SearchInProgress = true;
    TextReader in;
    // Written beside the target and renamed over it only when complete.
    SaveFile out(fileName);
    bool complete = false;
    std::exception_ptr failure;
    try {
        if (!in.open(currentStore())) {
            c_.messages.information(kTempFailure);
        } else if (!out.open()) {
            c_.messages.information("File " + fileName + " can not be opened");
        } else {
            exportRecords(in, withFileInfo, [&](std::string_view line) {
                out.write(line);
                out.write("\r\n");
            });
            complete = !abandoned_;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    flags_.SearchInProgress = false;
    in.close();
    if (complete && !failure) {
        cleanUpStep(failure, [&] { out.commit(); });
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SearchEngine::SaveResultsTo(int fd, bool withFileInfo) {
    if (flags_.SearchInProgress) {
        c_.messages.information(kBusy);
        return;
    }
    flags_.SearchInProgress = true;
    TextReader in;
    TextWriter out;
    std::exception_ptr failure;
    try {
        if (!in.open(currentStore())) {
            c_.messages.information(kTempFailure);
        } else {
            out.attach(fd);
            exportRecords(in, withFileInfo, [&](std::string_view line) { out.writeLine(line); });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    flags_.SearchInProgress = false;
    in.close();
    cleanUpStep(failure, [&] { out.close(); });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SearchEngine::Abandon() {
    abandoned_ = true;
    flags_.StopRequested = true;
}

void SearchEngine::New_Search() {
    c_.DisplayMmo.clear();
    c_.Displaymmo2.clear();
    c_.SearchStrEdt.setText("");
    c_.SearchStrEdt.setFocus();
    c_.NumHitsEdt.setText("");
    flags_.NewSearchPending = true;
}

void SearchEngine::Stop_Search() {
    flags_.StopRequested = true;
}

void SearchEngine::FormClose() {
    removeFile(store_.TempFile1);
    removeFile(store_.TempFile2);
    store_.TempFile1.clear();
    store_.TempFile2.clear();
}

}  // namespace kv
