#pragma once
// Our own small report system: a page-layout object (TBaseReport) that lays
// out text lines on pages and records what it printed, a memo buffer
// (TMemoBuf) that word-wraps a text between two positions, and the run
// (TReportSystem): setup dialog, status window, layout, then delivery to a
// printer, a file or the preview. The dialogs, the text measurement and the
// outputs are interfaces; platform/qt/ReportSystem.h has the Qt ones.
//
// Positions are in the page unit (inch, millimetre or point), measured from
// the paper's left and top edges; the recorded pages hold inches.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/DisplayFont.h"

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
};

struct ReportPage {
    std::vector<ReportItem> items;
};

struct ReportDocument {
    double paperWidth = 8.5;  // inches
    double paperHeight = 11;
    std::vector<ReportPage> pages;
};

// Thrown by a report operation once the user has cancelled the run; the run
// ends without a message.
struct ReportCancelled {};

// A text cut into printed lines, with a read position.
class TMemoBuf {
  public:
    // Lines end at CR LF, CR or LF; a final line end makes no extra line.
    void setText(std::string_view text);
    void setPrintStart(double x) { PrintStart = x; }
    void setPrintEnd(double x) { PrintEnd = x; }

    double PrintStart = 0;
    double PrintEnd = 0;

  private:
    friend class TBaseReport;
    // The printed lines from the read position on, cut for one font and span.
    struct Piece {
        std::string text;
        std::size_t nextLine;
        std::size_t nextColumn;
    };
    struct WrapKey {
        DisplayFont font;
        double start = 0;
        double end = 0;
        bool operator==(const WrapKey&) const = default;
    };
    std::vector<std::string> lines_;
    std::size_t line_ = 0;    // next text line
    std::size_t column_ = 0;  // read position within it
    std::vector<Piece> wrapped_;
    std::size_t wrapNext_ = 0;
    WrapKey wrapKey_;
};

class TBaseReport {
  public:
    // status: called at the start of each new page with its number; it may
    // process events and returns false once the user has cancelled.
    TBaseReport(const ITextMetric& metric, double paperWidthInches, double paperHeightInches,
                const SystemPrinterSettings& printer,
                std::function<bool(int page)> status = nullptr);

    double leftMarginPos() const;
    double rightMarginPos() const;
    double paperWidth() const;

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

    void printCentred(std::string_view text, double x);
    double textWidth(std::string_view text);
    void setXPos(double x) { xPos_ = x; }
    double xPos() const { return xPos_; }
    void print(std::string_view text);
    void newLine();
    int linesLeft();
    // The next count printed lines of the buffer (all when 0), each on its
    // own line from the buffer's print start; then on to the next line.
    void printMemo(TMemoBuf& buf, int count, bool printTabs);
    // Printed lines the unread rest makes; the read position stays.
    int memoLines(TMemoBuf& buf);
    void newPage();
    int currentPage() const { return page_; }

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
    // Cuts the unread rest of the buffer into printed lines, unless that was
    // done already for this font and span.
    void wrap(TMemoBuf& buf) const;
    void checkSpan(const TMemoBuf& buf) const;

    const ITextMetric& metric_;
    SystemPrinterSettings printer_;
    std::function<bool(int)> status_;
    DisplayFont font_;
    ReportDocument doc_;
    double xPos_ = 0;        // page unit
    double lineTop_ = 0;     // inches
    double lineHeight_ = 0;  // inches
    int page_ = 1;
    bool cancelled_ = false;
};

// What the user chose in the setup dialog.
struct ReportSetupChoice {
    enum class Destination { Printer, Preview, File };
    Destination destination = Destination::Preview;
    std::string fileName;  // for File
    int fromPage = 0;      // 0: all pages
    int toPage = 0;
    int copies = 1;
    bool collate = true;
    double paperWidth = 8.5;  // inches, of the chosen printer's paper
    double paperHeight = 11;
};

class IReportSetup {
  public:
    virtual ~IReportSetup() = default;
    // Modal; false on Cancel.
    virtual bool run(const std::string& title, ReportSetupChoice& choice) = 0;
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

class IReportOutput {
  public:
    virtual ~IReportOutput() = default;
    virtual void toPrinter(const ReportDocument& doc, const ReportSetupChoice& choice,
                           const SystemPrinterSettings& printer) = 0;
    // Throws Failure when the file cannot be written; an old file stays whole.
    virtual void toFile(const ReportDocument& doc, const ReportSetupChoice& choice,
                        const SystemPrinterSettings& printer) = 0;
};

class IReportPreview {
  public:
    virtual ~IReportPreview() = default;
    // Modal; print sends the report to the printer.
    virtual void show(const std::string& title, double zoomPercent, const ReportDocument& doc,
                      const std::function<void()>& print) = 0;
};

struct ReportServices {
    IReportSetup* setup = nullptr;
    IReportStatus* status = nullptr;
    IReportPreview* preview = nullptr;
    IReportOutput* output = nullptr;
    const ITextMetric* metric = nullptr;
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

  private:
    ReportServices services_;
};

// The status text for a page: "%p" becomes the page number.
std::string statusText(std::string_view format, int page);

}  // namespace kv
