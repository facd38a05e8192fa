#pragma once
// The chain of result sets: the new search's and each refine's, each kept in
// a result file of its own, so that the user can step back to an earlier
// set and forward again. A Start from an earlier set starts a new branch:
// the later sets are dropped.
//
// TempFile1 and TempFile2 are made at start-up and live to the end, as the
// two result files always have; the further sets are stretches of one more
// file, appended one after the other, so the chain holds three descriptors
// whatever its length. A set dropped at the end of that file gives its room
// back to the next one. Every file is unnamed and held by its descriptor
// (StoreFile).

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Interfaces.h"
#include "search/MatchRule.h"
#include "search/StoreFile.h"

namespace kv {

// The program's result files.
struct ResultFiles {
    std::string TempDir;
    StoreFile TempFile1;
    StoreFile TempFile2;
    StoreFile more;  // the sets beyond the first two, one after the other
};

// How a result set came about.
struct ResultStep {
    enum class Kind { None, Search, Refine, Opened };
    Kind kind = Kind::None;
    std::string text;  // the search string, or the path of the file opened
    MatchOptions options{};
    bool exclude = false;  // a refine that kept the records not matching
    // How the search or refine that made the set went, or how many records
    // were opened; none for a set still being made.
    std::optional<SearchSummary> summary = std::nullopt;
};

class ResultChain {
  public:
    ResultChain();
    ResultChain(const ResultChain&) = delete;
    ResultChain& operator=(const ResultChain&) = delete;

    // Makes TempFile1 and TempFile2 in dir. Nothing is checked: a file that
    // could not be made is made when it is needed.
    void startUp(const std::string& dir);
    const ResultFiles& files() const { return files_; }

    std::size_t size() const { return sets_.size(); }
    std::size_t position() const { return pos_; }  // of the current set, from 0
    StoreFile& current() { return *sets_[pos_].file; }
    const StoreFile& current() const { return *sets_[pos_].file; }
    StoreFile& at(std::size_t position) { return *sets_.at(position).file; }
    const ResultStep& step() const { return sets_[pos_].step; }
    const ResultStep& stepAt(std::size_t position) const { return sets_.at(position).step; }
    bool canGoBack() const { return pos_ > 0; }
    bool canGoForward() const { return pos_ + 1 < sets_.size(); }
    void moveTo(std::size_t position);

    // A new search: every set is dropped; the new one is in TempFile1.
    void beginSearch(std::string text, MatchOptions options = {});
    // A file for a new set that leaves the first `keep` sets alone:
    // TempFile2 or TempFile1 when free, else a stretch of the shared file
    // after the sets kept. Null when none can be made. The chain is not
    // changed.
    StoreFile* freeFile(std::size_t keep);
    // The set in file follows the current one and becomes current; the sets
    // after the current one are dropped.
    void push(StoreFile* file, ResultStep step);
    // The set in file is the whole chain.
    void restart(StoreFile* file, ResultStep step);
    // New Search: only the current set stays, as the results a save writes;
    // it is no step of any chain, unless a search still fills it (keepStep):
    // that set keeps its string and, when it ends, its summary.
    void dropAllButCurrent(bool keepStep = false);
    // The summary of the current set, when its search or refine has ended.
    void summarize(const SearchSummary& summary) { sets_[pos_].step.summary = summary; }
    // A file being filled for a set to come, kept by releaseUnused().
    void reserve(StoreFile* file) { reserved_ = file; }
    // Forgets a stretch made for a set that was not taken.
    void releaseUnused();

    // The program's result file that st is, or null.
    const StoreFile* find(const struct stat& st) const;
    // Deletes every file; the chain is empty afterwards.
    void removeAll();

    // "Step 2 of 3: refined by "abc"" ("without "abc"" for an exclusion,
    // and the options in brackets when any is on), or empty when the current set is no
    // step of a chain.
    std::string stepText() const;

  private:
    struct Set {
        StoreFile* file;
        ResultStep step;
        std::unique_ptr<StoreFile> region;  // file, when it is a stretch of `more`
    };
    // Where TempFile1 and TempFile2 are in the chain: kept so that finding a
    // free file costs the same however long the chain is.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    void track();
    std::size_t& whereOf(const StoreFile* f);
    bool inSets(const StoreFile* f, std::size_t count) const;
    // Drops the sets from count on; the room of those in the shared file is
    // given back, except what survivor (a set kept apart) holds.
    void dropAfter(std::size_t count, StoreFile* survivor = nullptr);

    ResultFiles files_;
    std::vector<Set> sets_;
    std::size_t pos_ = 0;
    std::size_t at1_ = kNone;
    std::size_t at2_ = 0;
    std::unique_ptr<StoreFile> pending_;  // a stretch handed out, not yet a set
    StoreFile* reserved_ = nullptr;
};

}  // namespace kv
