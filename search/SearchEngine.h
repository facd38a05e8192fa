#pragma once
// The search engine: the search state flags, the result files and their
// chain of result sets, the new search and refine, the Start, New Search and
// Stop commands, the export and Open Results. It runs on the
// user-interface thread and yields between every two lines; commands run
// during a yield reach it only through the flags.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lists/SearchList.h"
#include "platform/FileDescriptor.h"
#include "platform/FileDialog.h"
#include "platform/Interfaces.h"
#include "platform/SaveFile.h"
#include "search/DecodedInput.h"
#include "search/ExportForms.h"
#include "search/Kernel.h"
#include "search/LegacyMatch.h"
#include "search/MatchRule.h"
#include "search/ReadAhead.h"
#include "search/ResultChain.h"
#include "search/SearchWorkers.h"
#include "search/StoreFile.h"
#include "search/TextFile.h"

namespace kv {

// What the engine talks to: where its records go, the yield, the messages.
struct SearchHost {
    IResultsSink& results;
    IYield& yield;
    IMessages& messages;
};

// How the engine reads; tests choose small buffers and the narrow kernel to
// reach every path.
struct SearchTuning {
    std::size_t bufferSize = 256 * 1024;
    Kernel kernel = bestKernel();
    // The files of the next entries asked for while one is searched; the
    // requests go to the kernel, from a thread of their own, unless another
    // receiver is given.
    ReadAheadLimits readAhead{};
    const ReadAheadRequest* readAheadRequest = nullptr;
    // UTF-16 with a BOM and compressed files are read as their text.
    DecodeOptions decode{};
    // A string outside ASCII is also found in this form in lines that are
    // no UTF-8; empty: only as typed.
    std::string legacyEncoding{kDefaultLegacyEncoding};
    // False: the records of a search or refine go to the sink only, and the
    // store stays empty, so nothing can be refined, shown again or saved
    // after it. For a sink that writes them out itself, once.
    bool storeRecords = true;
    // Threads that read and match the files ahead of a new search: 1 reads
    // every file on the search's own thread, 0 is one per core.
    unsigned threads = 1;
    // The records and read buffers those threads hold at most, in all.
    std::uint64_t aheadMemory = std::uint64_t{64} << 20;
};

struct SearchFlags {
    bool SearchInProgress = false;
    bool StopRequested = false;
    bool NewSearchPending = false;
    bool ResultsInTemp1 = false;  // false: the current results are in TempFile2
};

// The message for a compressed file whose stream breaks off.
std::string damagedFileText(std::string_view path, std::string_view why);

class SearchEngine {
  public:
    SearchEngine(SearchHost host, const SearchList& FilesLst, SearchTuning tuning = {});

    // Obtains the temporary directory and creates both result files. Nothing
    // is checked: a file that could not be made is made by the first
    // operation that needs it, or reported there.
    void startUp();
    // Start: a new search over the list's files, or a refine of the current
    // results, for the string given with its options.
    void Start_Search(std::string_view SearchStr, MatchOptions options = {});
    void Start_NewSearch(std::string_view SearchStr, MatchOptions options = {});
    // A refine; one that excludes keeps the records that do not match.
    void Start_ContSearch(std::string_view SearchStr, MatchOptions options = {},
                          bool exclude = false);
    // Start Excluding: the refine that excludes; with no results to refine
    // it says so and does nothing.
    void Start_Excluding(std::string_view SearchStr, MatchOptions options = {});
    // Drops the results; the next Start is a new search.
    void New_Search();
    void Stop_Search();
    // The two menu commands that save the results: refused while anything
    // runs, otherwise the dialog, then SaveResults.
    // Both through TextFormWriter.
    void SaveResultsAs(FileDialog& dialog, bool withFileInfo);
    // Writes the current results to fileName, with or without location lines.
    void SaveResults(const std::string& fileName, bool withFileInfo);
    // The set before the current one of the chain, and the one after it:
    // the views are refilled from its file. Nothing happens while anything
    // runs or when there is no such set.
    void Previous_Results();
    void Next_Results();
    // Open Results: refused while anything runs, otherwise the dialog, then
    // OpenResults.
    void OpenResultsAs(FileDialog& dialog);
    // Results saved with file info become the current results, as if a
    // search had found them. A file that is not in that form changes
    // nothing. True when the results were taken.
    bool OpenResults(const std::string& fileName);
    // The same export to a descriptor the caller keeps open, such as
    // standard output.
    void SaveResultsTo(int fd, bool withFileInfo);
    // The same three in another form (JSON, CSV, the files found).
    void SaveResultsAs(FileDialog& dialog, ResultsWriter& writer);
    void SaveResults(const std::string& fileName, ResultsWriter& writer);
    void SaveResultsTo(int fd, ResultsWriter& writer);
    // The window is closing: whatever runs ends at its next yield; an export
    // then leaves no file behind.
    void Abandon();
    // Deletes both result files; a failed deletion is ignored.
    void FormClose();

    // How files are decoded and strings matched, from the next search on.
    void setDecoding(const DecodeOptions& decode) { tuning_.decode = decode; }
    void setLegacyEncoding(const std::string& encoding) { tuning_.legacyEncoding = encoding; }
    void setThreads(unsigned threads) { tuning_.threads = threads; }
    // The threads of the last search that read ahead, or null.
    const SearchWorkers* workers() const { return workers_.get(); }
    const SearchTuning& tuning() const { return tuning_; }

    SearchFlags& flags() { return flags_; }
    const SearchFlags& flags() const { return flags_; }
    const ResultFiles& resultFiles() const { return chain_.files(); }
    const ResultChain& chain() const { return chain_; }
    // The path of the one of the two that holds the current results.
    const std::string& currentResultsFile() const;
    // The one of the program's result files that st is, or null.
    const StoreFile* ownResultFile(const struct stat& st) const;
    std::uint64_t hitCount() const { return hits_; }

  private:
    // Runs one operation with SearchInProgress set: the body, then close(failed)
    // however the body ended, then for a search the sink's finished(); the
    // first failure is thrown again after all of them.
    template <typename Body, typename Close>
    void guarded(bool search, Body body, Close close);
    // A new result set begins.
    void beginResults(bool refine);
    // Shows the set at that position of the chain, from its file.
    void showSet(std::size_t position);
    // The flag follows the chain: whether the current set is in TempFile1.
    void syncFlag();
    // A result file an operation is about to use: made now when start-up
    // could not make it (false when it still cannot be).
    bool ready(StoreFile& store);
    // The frame every operation shares. refusedWhileBusy: true, and the
    // user told, while a search runs. openOutput: the store emptied and out
    // writing to this operation's own copy of its descriptor. openInput: in
    // reading the store from its first record. copyText: the text line of a
    // record, a piece at a time with the window's turns between them.
    bool refusedWhileBusy();
    bool openOutput(StoreFile& store, FileDescriptor& fd, TextWriter& out);
    bool openInput(StoreFile& store, TextReader& in);
    void copyText(TextReader& in, const std::function<void(std::string_view)>& write);
    // Closes the writer of a new set; after a failure its store keeps only
    // whole records.
    void closeStore(TextWriter& out, bool failed, StoreFile* store);
    void exportRecords(TextReader& in, ResultsWriter& writer, const ExportOut& write);
    void record(std::string_view loc, std::string_view text, TextWriter& out);
    void recordLong(std::string_view loc, LineCopy& copy, TextWriter& out);
    // An invalid pattern is reported and nothing is searched: false.
    bool valid(const TextFinder& matcher);
    bool refineRecord(TextReader& in, const TextFinder& matcher, bool exclude,
                      const std::string& loc, TextWriter& out);
    void searchFile(LineBlocks& in, const TextFinder& matcher, const std::string& path,
                    TextWriter& out);
    // The scan of one file by searchFile.
    class FileScan;
    // The same for a file a worker read: its steps, with the window's turns.
    class ScanReplay;
    // The files handed to the workers, in list order.
    class AheadJobs;
    // Waits, yielding, for the job; false when Stop came first.
    bool waitFor(const FileJob& job);
    void noteDecoding(const LineBlocks& in, const std::string& path);
    // A file of the list that is one of the program's result files is said
    // and skipped: true.
    bool skippedAsOwnResultFile(const struct stat& st, const std::string& path);

    SearchHost host_;
    const SearchList& list_;
    SearchTuning tuning_;
    SearchFlags flags_;
    ResultChain chain_;
    std::uint64_t hits_ = 0;   // records since the operation started; never wraps
    std::uint64_t shown_ = 0;  // records the views hold
    SearchSummary summary_;
    bool summarizing_ = false;  // the running search has begun its results
    std::chrono::steady_clock::time_point started_;
    // Spent at the running search's message boxes: not counted in its time.
    std::chrono::steady_clock::duration waited_{};
    bool abandoned_ = false;
    // Made at the first search that uses them, and kept for the next.
    // Before the workers: a file they have open gives its helpers back.
    DecodeHelpers decodeHelpers_;
    std::unique_ptr<SearchWorkers> workers_;
};

}  // namespace kv
