#pragma once
// Our own small report system: a page-layout object (TBaseReport) that lays
// out text lines on pages and hands each finished page on, a memo buffer
// (TMemoBuf) that word-wraps a text between two positions, and the run
// (TReportSystem): setup dialog, status window, layout, then delivery to a
// printer, a file or the preview. The dialogs, the text measurement and the
// outputs are interfaces; printing/qt/ReportSystem.h has the Qt ones.
//
// Positions are in the page unit (inch, millimetre or point), measured from
// the paper's left and top edges; the recorded pages hold inches.
//
// A report is laid out page by page: the memo buffer cuts only the lines a
// page needs, and each finished page goes straight to the printer, the file
// or a spool file for the preview, so a long report costs a few pages of
// memory besides its text, and the window's events run between pages.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DisplayFont.h"
#include "platform/FileDescriptor.h"
#include "platform/Interfaces.h"

namespace kv {

enum class ReportUnit { Inch, Millimetre, Point };
double unitsPerInch(ReportUnit unit);

inline constexpr TColor clBlack = 0;

// The printer settings of a report run: unit, margins (in the unit) and the
// run's fixed texts.
struct SystemPrinterSettings {
    ReportUnit unit = ReportUnit::Inch;
    double marginLeft = 0;
    double marginRight = 0;
    double marginTop = 0;
    double marginBottom = 0;
    std::string Title;         // the print job's name
    std::string StatusFormat;  // "%p" is the page number
    double ScaleX = 100;
    double ScaleY = 100;
};

// Printed width of a text in a font, in inches.
class ITextMetric {
  public:
    virtual ~ITextMetric() = default;
    virtual double width(const DisplayFont& font, std::string_view text) const = 0;
};

// One text printed on a page: left edge, line top and line height in inches.
struct ReportItem {
    double x = 0;
    double top = 0;
    double height = 0;
    std::string text;
    DisplayFont font;
    bool operator==(const ReportItem&) const = default;
};

struct ReportPage {
    std::vector<ReportItem> items;
    bool operator==(const ReportPage&) const = default;
};

// The pages of a layout without a page sink (tests and small reports).
struct ReportDocument {
    double paperWidth = 8.5;  // inches
    double paperHeight = 11;
    std::vector<ReportPage> pages;
};

// Thrown by a report operation once the run has been cancelled; the run
// ends without a message.
struct ReportCancelled {};

// A text cut into printed lines, with a read position.
class TMemoBuf {
  public:
    // Lines end at CR LF, CR or LF; a final line end makes no extra line.
    void setText(std::string text);
    void setPrintStart(double x) { PrintStart = x; }
    void setPrintEnd(double x) { PrintEnd = x; }

    double PrintStart = 0;
    double PrintEnd = 0;

  private:
    friend class TBaseReport;
    // One printed line: text bytes [begin, end), and where the next starts.
    struct Piece {
        std::size_t begin;
        std::size_t end;
        std::size_t next;
    };
    struct WrapKey {
        DisplayFont font;
        double start = 0;
        double end = 0;
        double tabs = 0;
        bool operator==(const WrapKey&) const = default;
    };
    std::string text_;
    std::size_t pos_ = 0;  // the read position: where the next printed line starts
    // The end of the text line last looked up, found from lineFrom_: a long
    // line is scanned for its end once, not for every piece.
    std::size_t lineFrom_ = 0;
    std::size_t lineEnd_ = 0;
    bool lineKnown_ = false;
    // Printed lines already cut from the read position on, for one key.
    std::vector<Piece> ahead_;
    std::size_t aheadNext_ = 0;
    WrapKey key_;
};

// Where a layout's finished pages go; number is the page's printed number.
using PageSink = std::function<void(const ReportPage& page, int number)>;

class TBaseReport {
  public:
    // status: called at the start of each new page with its number; it may
    // process events and returns false once the run is to end.
    // sink: gets each page when it is finished (see finish()); without one
    // the pages are kept in document().
    TBaseReport(const ITextMetric& metric, double paperWidthInches, double paperHeightInches,
                const SystemPrinterSettings& printer,
                std::function<bool(int page)> status = nullptr, PageSink sink = nullptr);

    double leftMarginPos() const;
    double rightMarginPos() const;
    double paperWidth() const;
    // Page units in an inch.
    double unitsPerInch() const;

    // Face and size; colour black, every style off.
    void setFont(std::string_view name, int size);
    void setFontColor(TColor color) { font_.color = color; }
    void setFontSize(int size) { font_.size = size; }
    void setFontName(std::string_view name) { font_.name = name; }
    void setBold(bool on) { font_.bold = on; }
    void setItalic(bool on) { font_.italic = on; }
    void setUnderline(bool on) { font_.underline = on; }
    void setStrikeOut(bool on) { font_.strikeOut = on; }
    const DisplayFont& font() const { return font_; }
    // The current line takes the height of the current font.
    void refitLine();

    // Tab stops every distance (page unit) from the start of a memo line;
    // 0 leaves a tab as the font prints it.
    void setTabStops(double distance) { tabStops_ = distance; }

    void printCentred(std::string_view text, double x);
    double textWidth(std::string_view text);
    void setXPos(double x) { xPos_ = x; }
    double xPos() const { return xPos_; }
    void print(std::string_view text);
    void newLine();
    int linesLeft();
    // The next count printed lines of the buffer (all when 0), each on its
    // own line from the buffer's print start; then on to the next line. With
    // printTabs a tab moves on to the next tab stop.
    void printMemo(TMemoBuf& buf, int count, bool printTabs);
    // Printed lines the unread rest makes (with tabs at their stops), counted
    // up to atMost; the read position stays.
    int memoLines(TMemoBuf& buf, int atMost = INT_MAX);
    void newPage();
    int currentPage() const { return page_; }
    // Hands the last page on, when anything was printed on it.
    void finish();

    // Line geometry, in the page unit.
    double lineTop() const { return lineTop_ / factor(); }
    double lineHeight() const { return lineHeight_ / factor(); }

    void cancel() { cancelled_ = true; }
    const ReportDocument& document() const { return doc_; }

  private:
    double factor() const;
    void checkCancel() const;
    void record(double xUnits, std::string_view text);
    double fontHeightInches() const;
    double widthUnits(std::string_view text) const;
    // Width of a memo line, tabs at their stops when tabs > 0.
    double memoWidth(std::string_view text, double tabs) const;
    double nextTabStop(double x, double tabs) const;
    // The printed line that starts at pos.
    TMemoBuf::Piece cutLine(TMemoBuf& buf, std::size_t pos, double tabs) const;
    // Makes the buffer's cut lines fit the current font, span and tabs.
    void keyFor(TMemoBuf& buf, double tabs) const;
    void checkSpan(const TMemoBuf& buf) const;
    // The current page exists from its first print or when it is ended.
    void touchPage();
    void endPage();

    const ITextMetric& metric_;
    SystemPrinterSettings printer_;
    std::function<bool(int)> status_;
    PageSink sink_;
    DisplayFont font_;
    ReportDocument doc_;
    ReportPage current_;
    bool pageStarted_ = false;
    double xPos_ = 0;        // page unit
    double lineTop_ = 0;     // inches
    double lineHeight_ = 0;  // inches
    double tabStops_ = 0;    // page unit
    int page_ = 1;
    bool cancelled_ = false;
};

// The finished pages of a run for the preview, kept in a temporary file that
// is gone once the object is; only the page shown is in memory.
class ReportSpool {
  public:
    ReportSpool(double paperWidthInches, double paperHeightInches);
    ~ReportSpool();
    ReportSpool(const ReportSpool&) = delete;
    ReportSpool& operator=(const ReportSpool&) = delete;

    // Throws Failure("Stream write error") when the file refuses.
    void add(const ReportPage& page, int number);
    std::size_t count() const { return pages_.size(); }
    ReportPage page(std::size_t index) const;
    // The printed number of a page.
    int number(std::size_t index) const { return pages_.at(index).number; }
    double paperWidth() const { return paperWidth_; }
    double paperHeight() const { return paperHeight_; }
    // False when a page range was chosen: the pages are part of a report.
    bool wholeReport() const { return wholeReport_; }
    void setWholeReport(bool whole) { wholeReport_ = whole; }

  private:
    struct Stored {
        std::uint64_t offset;
        std::uint64_t size;
        int number;
    };
    FileDescriptor fd_;
    std::uint64_t end_ = 0;
    std::vector<Stored> pages_;
    double paperWidth_;
    double paperHeight_;
    bool wholeReport_ = true;
};

// A page in bytes and back, as the spool keeps it.
std::string encodePage(const ReportPage& page);
ReportPage decodePage(std::string_view bytes);

// What the user chose in the setup dialog.
struct ReportSetupChoice {
    enum class Destination { Printer, Preview, File };
    Destination destination = Destination::Preview;
    std::string fileName;  // for File
    int fromPage = 0;      // 0: all pages
    int toPage = 0;
    int copies = 1;  // for the printer; a file is written once
    bool collate = true;
    double paperWidth = 8.5;  // inches, of the chosen printer's paper
    double paperHeight = 11;
};

class IReportSetup {
  public:
    virtual ~IReportSetup() = default;
    // Modal; false on Cancel. OK hands the choice to accept, which may
    // complete it (the file name's extension) and returns false when the
    // dialog is to stay open (it has told the user why).
    virtual bool run(const std::string& title, ReportSetupChoice& choice,
                     const std::function<bool(ReportSetupChoice&)>& accept) = 0;
};

class IReportStatus {
  public:
    virtual ~IReportStatus() = default;
    virtual void open(const std::string& title) = 0;
    // Shows the text and processes pending events; false once Cancel was
    // pressed.
    virtual bool update(const std::string& text) = 0;
    virtual void close() = 0;
};

// Pages on their way to a printer or a file.
class IPageWriter {
  public:
    virtual ~IPageWriter() = default;
    virtual void page(const ReportPage& page) = 0;
    // Completes the output. A writer dropped without it abandons its output:
    // the print job is aborted, a file keeps what it held before.
    virtual void finish() = 0;
};

class IReportOutput {
  public:
    virtual ~IReportOutput() = default;
    // Throw Failure when there is no printer or the file cannot be made.
    virtual std::unique_ptr<IPageWriter> printer(const ReportSetupChoice& choice,
                                                 const SystemPrinterSettings& printer) = 0;
    virtual std::unique_ptr<IPageWriter> file(const ReportSetupChoice& choice,
                                              const SystemPrinterSettings& printer) = 0;
};

class IReportPreview {
  public:
    virtual ~IReportPreview() = default;
    // Modal; print sends the pages to the printer and reports a failure
    // itself, so the preview stays open.
    virtual void show(const std::string& title, double zoomPercent, const ReportSpool& pages,
                      const std::function<void()>& print) = 0;
};

struct ReportServices {
    IReportSetup* setup = nullptr;
    IReportStatus* status = nullptr;
    IReportPreview* preview = nullptr;
    IReportOutput* output = nullptr;
    const ITextMetric* metric = nullptr;
    // The program's message boxes: the range and overwrite questions, and a
    // print failure from the preview.
    IMessages* messages = nullptr;
};

class TReportSystem {
  public:
    explicit TReportSystem(ReportServices services) : services_(services) {}

    std::string TitleSetup;
    std::string TitleStatus;
    std::string TitlePreview;
    std::string FilerStatusFormat;  // while generating for the preview
    double PreviewZoomFactor = 100;
    SystemPrinterSettings SystemPrinter;
    std::function<void(TBaseReport&)> OnPrint;

    // The whole run. A failure in the handler ends the run: what was laid out
    // still goes to the printer or the file, the preview is not shown, and
    // the failure is passed on.
    void execute();

    // OK in the setup dialog: refuses a page range that selects nothing,
    // gives a file name without extension ".pdf", asks before an existing
    // file is replaced.
    bool acceptChoice(ReportSetupChoice& choice);

  private:
    void printSpool(const ReportSpool& spool, const ReportSetupChoice& choice);

    ReportServices services_;
};

// The status text for a page: "%p" becomes the page number.
std::string statusText(std::string_view format, int page);

}  // namespace kv
