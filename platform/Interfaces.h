#pragma once
// The small interfaces through which the parts reach the user interface.
// platform/qt/ implements them on Qt widgets; tests use recording fakes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A read-only multi-line results view.
class ILinesView {
  public:
    virtual ~ILinesView() = default;
    virtual void clear() = 0;
    virtual void appendLine(std::string_view line) = 0;
    virtual bool hasLines() const = 0;
    // Caret at the very start of the text, nothing selected.
    virtual void caretToStart() = 0;
};

// A single-line edit box.
class ITextBox {
  public:
    virtual ~ITextBox() = default;
    virtual std::string text() const = 0;
    virtual void setText(std::string_view text) = 0;
    virtual void setFocus() = 0;
};

// The status bar's one simple text.
class IStatusText {
  public:
    virtual ~IStatusText() = default;
    virtual void setText(std::string_view text) = 0;
};

// Lets the user interface process its pending events. A long operation calls
// line() between every two lines or records; the host decides when events are
// really processed. fileDone() is called after each data file.
//
// A fast search passes many lines at once: lineBudget() says how many lines
// may pass before the host needs a real yield (the yields after all but the
// last of them would run nothing), and passLines(n), n <= budget, stands for n
// calls of line() in a row. The budget is asked again after every passLines().
class IYield {
  public:
    static constexpr std::uint64_t kUnlimited = UINT64_MAX;

    virtual ~IYield() = default;
    virtual void line() = 0;
    virtual void fileDone() = 0;
    virtual std::uint64_t lineBudget() { return 1; }
    virtual void passLines(std::uint64_t n) {
        for (; n > 0; --n) {
            line();
        }
    }
    // One long line is still being read; no line has passed. The host may
    // process events, so that Stop reaches a search inside a huge line.
    virtual void midLine() {}
    // The search waits for a file that is read ahead of it; the host may
    // process events meanwhile, as inside a long line.
    virtual void waiting() { midLine(); }
};

// The text line of a record too long to hold at once, read a piece at a time.
class IRecordText {
  public:
    virtual ~IRecordText() = default;
    // The next piece; empty when the text is complete.
    virtual std::string_view next() = 0;
};

// How a new search or a refine went, told to the sink when it ends.
struct SearchSummary {
    bool refine = false;
    bool opened = false;        // results read from a file by Open Results
    std::uint64_t records = 0;  // found, kept by a refine, or opened
    std::uint64_t files = 0;    // data files read (a new search)
    std::uint64_t bytes = 0;    // bytes of them read
    std::uint64_t input = 0;    // records a refine read
    bool exclude = false;       // the refine kept the records not matching
    std::string options;        // the match options on, as MatchOptions::text() says
    // Of the files read: decoded from UTF-16, and decompressed.
    std::uint64_t utf16 = 0;
    std::uint64_t decompressed = 0;
    double seconds = 0;    // without the time its own message boxes waited
    bool stopped = false;  // ended by Stop
    struct Unopened {
        std::string path;
        std::string reason;
    };
    std::vector<Unopened> unopened;  // entries that could not be opened
    // The temporary folder was full: the store holds only the first
    // `stored` records (the views may show more).
    bool storeCut = false;
    std::uint64_t stored = 0;
};

// Where a search puts what it finds: the records of one result set, in
// order, and the file it is reading. The window shows them in its views and
// the count; a headless host only counts; tests record them.
class IResultsSink {
  public:
    virtual ~IResultsSink() = default;
    // The current results are dropped: a new set begins, or there is none.
    virtual void clear() = 0;
    // The data file now being read.
    virtual void file(std::string_view path) = 0;
    // One record: "number:path", the matching line, and the count of records
    // since the search or refine started, this one included.
    virtual void record(std::string_view location, std::string_view text, std::uint64_t count) = 0;
    // The same for a text line longer than the engine holds: the sink takes
    // the pieces it needs. By default they are joined and given to record().
    virtual void longRecord(std::string_view location, IRecordText& text, std::uint64_t count) {
        std::string joined;
        for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
            joined.append(piece);
        }
        record(location, joined, count);
    }
    // The search or refine has ended, however it ended.
    virtual void finished() = 0;
    // Just before finished(), when the search or refine ran.
    virtual void summarized(const SearchSummary& /*summary*/) {}
};

// Hands every callback on to another sink, a long text as its pieces. A
// wrapper derives from it and overrides only what it adds, so that it cannot
// drop a callback.
class ForwardingSink : public IResultsSink {
  public:
    explicit ForwardingSink(IResultsSink& to) : to_(to) {}
    void clear() override { to_.clear(); }
    void file(std::string_view path) override { to_.file(path); }
    void record(std::string_view location, std::string_view text, std::uint64_t count) override {
        to_.record(location, text, count);
    }
    void longRecord(std::string_view location, IRecordText& text, std::uint64_t count) override {
        to_.longRecord(location, text, count);
    }
    void finished() override { to_.finished(); }
    void summarized(const SearchSummary& summary) override { to_.summarized(summary); }

  private:
    IResultsSink& to_;
};

enum class Answer { Yes, No, Cancel };

// Modal message boxes of the four kinds, and the standard error report.
class IMessages {
  public:
    virtual ~IMessages() = default;
    virtual void information(std::string_view text) = 0;
    // The information box with a check box captioned `check` below the text;
    // true when the user ticked it. A host without such a box shows the
    // plain one.
    virtual bool informationWithCheck(std::string_view text, std::string_view /*check*/) {
        information(text);
        return false;
    }
    virtual void warning(std::string_view text) = 0;
    // Confirmation box with Yes, No and Cancel.
    virtual Answer confirmYesNoCancel(std::string_view text) = 0;
    // The standard error report: an error box titled with the application
    // title, showing the text as errorReportText() forms it.
    virtual void errorReport(std::string_view message) = 0;
};

// The help viewer.
class IHelp {
  public:
    virtual ~IHelp() = default;
    virtual void contents() = 0;
    // Opens the keyword index with the keyword typed; empty shows the index.
    virtual void keywordSearch(std::string_view keyword) = 0;
};

// Starts programs detached from this one, each word of the command line
// passed as one argument, never through a shell.
class IProcessStarter {
  public:
    virtual ~IProcessStarter() = default;
    // False when the program cannot be started.
    virtual bool startDetached(const std::vector<std::string>& words) = 0;
    // Whether a program of that name is found on PATH.
    virtual bool onPath(std::string_view program) = 0;
};

// Opens a file or web address with the desktop's registered handler (for a
// web address, the browser). A failure is not reported.
class ILinkOpener {
  public:
    virtual ~ILinkOpener() = default;
    virtual void openLink(std::string_view address) = 0;
};

}  // namespace kv
