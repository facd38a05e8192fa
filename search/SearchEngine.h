#pragma once
// The search engine: the search state flags, the two temporary result files,
// the new search and the Start, New Search and Stop commands. It runs on the
// user-interface thread and yields between every two lines; commands run
// during a yield reach it only through the flags.

#include <cstdint>
#include <functional>
#include <string>

#include "lists/SearchList.h"
#include "platform/FileDialog.h"
#include "platform/Interfaces.h"
#include "search/MatchRule.h"
#include "search/TextFile.h"

namespace kv {

// The controls the engine reads and writes.
struct SearchControls {
    ILinesView& DisplayMmo;   // text lines only
    ILinesView& Displaymmo2;  // location line and text line per record
    ITextBox& SearchStrEdt;
    ITextBox& NumHitsEdt;
    IStatusText& Statuspnl;
    IYield& yield;
    IMessages& messages;
};

struct SearchFlags {
    bool SearchInProgress = false;
    bool StopRequested = false;
    bool NewSearchPending = false;
    bool ResultsInTemp1 = false;  // false: the current results are in TempFile2
};

struct ResultStore {
    std::string TempDir;
    std::string TempFile1;
    std::string TempFile2;
};

// "12:/home/a.txt": the line number, ":" and the path as the entry gave it.
std::string locationLine(std::int64_t lineNumber, std::string_view path);

class SearchEngine {
  public:
    SearchEngine(SearchControls controls, const SearchList& FilesLst);

    // Obtains the temporary directory and creates both result files. Nothing
    // is checked: a missing file is reported by the first search.
    void startUp();
    void Start_Search();
    void Start_NewSearch();
    void Start_ContSearch();
    void New_Search();
    void Stop_Search();
    // The two menu commands that save the results: refused while anything
    // runs, otherwise the dialog, then SaveResults.
    void SaveResultsAs(FileDialog& dialog, bool withFileInfo);
    // Writes the current results to fileName, with or without location lines.
    void SaveResults(const std::string& fileName, bool withFileInfo);
    // The same export to a descriptor the caller keeps open, such as
    // standard output.
    void SaveResultsTo(int fd, bool withFileInfo);
    // The window is closing: whatever runs ends at its next yield; an export
    // then leaves no file behind.
    void Abandon();
    // Deletes both result files; a failed deletion is ignored.
    void FormClose();

    SearchFlags& flags() { return flags_; }
    const SearchFlags& flags() const { return flags_; }
    ResultStore& store() { return store_; }
    const ResultStore& store() const { return store_; }
    // The file that holds the current results.
    const std::string& currentStore() const;
    std::uint64_t hitCount() const { return hits_; }

  private:
    void showHit();
    void exportRecords(TextReader& in, bool withFileInfo,
                       const std::function<void(std::string_view)>& writeLine);
    void record(std::string_view loc, std::string_view text, TextWriter& out);
    void searchFile(LineBlocks& in, const Matcher& matcher, const std::string& path,
                    TextWriter& out);

    SearchControls c_;
    const SearchList& list_;
    SearchFlags flags_;
    ResultStore store_;
    std::uint64_t hits_ = 0;  // the true count: it never wraps
    bool abandoned_ = false;
};

}  // namespace kv
