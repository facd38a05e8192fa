#pragma once
// The chain of result sets: the new search's and each refine's, each kept in
// a result file of its own, so that the user can step back to an earlier
// set and forward again. A Start from an earlier set starts a new branch:
// the later sets are dropped.
//
// TempFile1 and TempFile2 are made at start-up and live to the end, as the
// two result files always have; further files are made as refines need
// them and deleted as soon as their sets are dropped. Every file is held by
// its descriptor (StoreFile).

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Interfaces.h"
#include "search/StoreFile.h"

namespace kv {

// The program's result files.
struct ResultFiles {
    std::string TempDir;
    StoreFile TempFile1;
    StoreFile TempFile2;
    std::vector<std::unique_ptr<StoreFile>> more;  // for sets beyond the first two
};

// How a result set came about.
struct ResultStep {
    enum class Kind { None, Search, Refine, Opened };
    Kind kind = Kind::None;
    std::string text;  // the search string, or the path of the file opened
    // How the search or refine that made the set went; none for a set opened
    // or one still being made.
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
    void beginSearch(std::string text);
    // A file for a new set that leaves the first `keep` sets alone:
    // TempFile2 or TempFile1 when free, else one made now. Null when none
    // can be made. The chain is not changed.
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
    // Deletes the files beyond the first two that hold no set.
    void releaseUnused();

    // The program's result file that st is, or null.
    const StoreFile* find(const struct stat& st) const;
    // Deletes every file; the chain is empty afterwards.
    void removeAll();

    // "Step 2 of 3: refined by "abc"", or empty when the current set is no
    // step of a chain.
    std::string stepText() const;

  private:
    struct Set {
        StoreFile* file;
        ResultStep step;
    };
    bool inSets(const StoreFile* f, std::size_t count) const;

    ResultFiles files_;
    std::vector<Set> sets_;
    std::size_t pos_ = 0;
    StoreFile* reserved_ = nullptr;
};

}  // namespace kv
