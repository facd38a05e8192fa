/*
 * Runs a report from setup to delivery and lays its text out on pages held in memory. The
 * handler's printing calls end in record(), which stores each text with its position and font,
 * while newLine() and newPage() move the position on. Memo text is first cut by wrap(), whose
 * pieces stay in the buffer until printMemo() uses them up. Horizontal positions are kept in the
 * page unit and vertical ones in inches, with factor() converting between them. A cancel sets a
 * flag that makes the next checked operation throw, which unwinds the handler back to execute().
 */
#include "Report.h"

#include <algorithm>
#include <cmath>

#include "platform/Failure.h"

namespace kv {

double unitsPerInch(ReportUnit unit) {
    switch (unit) {
        case ReportUnit::Millimetre:
            return 25.4;
        case ReportUnit::Point:
            return 72.0;
        case ReportUnit::Inch:
            break;
    }
    return 1.0;
}

std::string statusText(std::string_view format, int page) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%" without a "p" after it is copied as it stands, and there is no escape: for page 3,
        // "%%p" gives "%3".
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'p') {
            out += std::to_string(page);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

void TMemoBuf::setText(std::string_view text) {
    lines_.clear();
    line_ = 0;
    column_ = 0;
    // An empty list fails the reuse test in wrap(), so the new text is cut afresh even for the
    // same font and span.
    wrapped_.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines_.emplace_back(text.substr(start, i - start));
            // CR LF is one line end, but an empty line between two ends is kept: "a\r\n\r\nb"
            // gives "a", "" and "b".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines_.emplace_back(text.substr(start));
    }
}

TBaseReport::TBaseReport(const ITextMetric& metric, double paperWidthInches,
                         double paperHeightInches, const SystemPrinterSettings& printer,
                         std::function<bool(int)> status)
    : metric_(metric), printer_(printer), status_(std::move(status)) {
    doc_.paperWidth = paperWidthInches;
    doc_.paperHeight = paperHeightInches;
    font_.name = "Arial";
    font_.size = 10;
    font_.color = clBlack;
    lineTop_ = printer_.marginTop / factor();
    // Needs the font set above: 10 points give 10 / 60, a sixth of an inch.
    lineHeight_ = fontHeightInches();
    xPos_ = leftMarginPos();
}

double TBaseReport::factor() const {
    return unitsPerInch(printer_.unit);
}

double TBaseReport::leftMarginPos() const {
    return printer_.marginLeft;
}

double TBaseReport::rightMarginPos() const {
    return paperWidth() - printer_.marginRight;
}

double TBaseReport::paperWidth() const {
    return doc_.paperWidth * factor();
}

// The current line keeps its height; the new size counts from the next newLine() or newPage(), or
// at once after refitLine().
void TBaseReport::setFont(std::string_view name, int size) {
    font_ = DisplayFont{};
    font_.name = name;
    font_.size = size;
    font_.color = clBlack;
}

// 1.2 times the size in points.
double TBaseReport::fontHeightInches() const {
    return font_.size / 60.0;
}

void TBaseReport::refitLine() {
    lineHeight_ = fontHeightInches();
}

void TBaseReport::checkCancel() const {
    if (cancelled_) {
        throw ReportCancelled{};
    }
}

double TBaseReport::widthUnits(std::string_view text) const {
    return metric_.width(font_, text) * factor();
}

void TBaseReport::record(double xUnits, std::string_view text) {
    checkCancel();
    // A page exists once something is printed on it or it has been ended.
    while (doc_.pages.size() < static_cast<std::size_t>(page_)) {
        doc_.pages.emplace_back();
    }
    // No page is ever added beyond page_, so the last one is the current page. In millimetres, an
    // x of 50.8 is stored as 2 inches.
    doc_.pages.back().items.push_back(
        ReportItem{xUnits / factor(), lineTop_, lineHeight_, std::string(text), font_});
}

void TBaseReport::printCentred(std::string_view text, double x) {
    checkCancel();
    // xPos_ stays where it was. In millimetres, a text 2 inches wide centred at 105 starts at 105
    // - 50.8 / 2 = 79.6.
    record(x - widthUnits(text) / 2, text);
}

double TBaseReport::textWidth(std::string_view text) {
    checkCancel();
    return widthUnits(text);
}

void TBaseReport::print(std::string_view text) {
    record(xPos_, text);
    xPos_ += widthUnits(text);
}

void TBaseReport::newLine() {
    // Moves down by the height of the line being left, and only then takes the current font's
    // height for the next one.
    lineTop_ += lineHeight_;
    lineHeight_ = fontHeightInches();
    xPos_ = leftMarginPos();
}

// The current line is included: on 11 inch paper with 1 inch margins and 10 point lines, the first
// line gives (10 - 1) * 6 = 54.
int TBaseReport::linesLeft() {
    const double bottom = doc_.paperHeight - printer_.marginBottom / factor();
    if (lineHeight_ <= 0) {
        return 0;
    }
    // A line that ends exactly on the bottom margin still fits.
    const double n = std::floor((bottom - lineTop_) / lineHeight_ + 1e-9);
    return n > 0 ? static_cast<int>(n) : 0;
}

void TBaseReport::checkSpan(const TMemoBuf& buf) const {
    // The negated test refuses a NaN position too.
    if (!(buf.PrintEnd > buf.PrintStart)) {
        throw Failure("TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart");
    }
}

namespace {

// Offsets where a UTF-8 character starts.
bool charStart(std::string_view s, std::size_t i) {
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

}  // namespace

void TBaseReport::wrap(TMemoBuf& buf) const {
    const TMemoBuf::WrapKey key{font_, buf.PrintStart, buf.PrintEnd};
    // Pieces are reused only while some are unread. Another font or span cuts again from line_ and
    // column_, which printMemo() keeps at the first unprinted text.
    if (buf.wrapNext_ < buf.wrapped_.size() && buf.wrapKey_ == key) {
        return;
    }
    buf.wrapped_.clear();
    buf.wrapNext_ = 0;
    buf.wrapKey_ = key;
    const double span = buf.PrintEnd - buf.PrintStart;
    auto fits = [&](std::string_view s) { return widthUnits(s) <= span + 1e-9; };
    std::size_t line = buf.line_;
    std::size_t column = buf.column_;
    while (line < buf.lines_.size()) {
        const std::string_view rest = std::string_view(buf.lines_[line]).substr(column);
        if (fits(rest)) {
            buf.wrapped_.push_back({std::string(rest), line + 1, 0});
            ++line;
            column = 0;
            continue;
        }
        // The longest run of words that fits, broken at a blank.
        std::vector<std::size_t> blanks;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            // Only the first blank of a run is a candidate, so further blanks do not count towards
            // the width.
            if (rest[i] == ' ' && rest[i - 1] != ' ') {
                blanks.push_back(i);
            }
        }
        // Zero means that not even the first word fits. For "aa bb cc" with room for five equally
        // wide characters, the candidates are 2 and 5; 5 fits, the blank is skipped and the next
        // piece starts at column 6.
        std::size_t cut = 0;
        auto lo = blanks.begin();
        auto hi = blanks.end();
        while (lo < hi) {  // widths grow with the length
            auto mid = lo + (hi - lo) / 2;
            if (fits(rest.substr(0, *mid))) {
                cut = *mid;
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        std::size_t next = cut;
        if (cut == 0) {
            // A word wider than the span: break it between characters, at
            // least one on each line.
            std::vector<std::size_t> stops;
            for (std::size_t i = 1; i <= rest.size(); ++i) {
                if (charStart(rest, i)) {
                    stops.push_back(i);
                }
            }
            // Taken even when it is too wide, so that each pass uses up some text and the outer
            // loop ends.
            cut = stops.front();
            std::size_t a = 0;
            std::size_t b = stops.size();
            while (a < b) {
                const std::size_t mid = a + (b - a) / 2;
                if (fits(rest.substr(0, stops[mid]))) {
                    cut = std::max(cut, stops[mid]);
                    a = mid + 1;
                } else {
                    b = mid;
                }
            }
            next = cut;
        }
        while (next < rest.size() && rest[next] == ' ') {
            ++next;  // the blanks at a break are not carried over
        }
        // With only blanks left, reading goes on to the next text line instead of making an empty
        // printed line.
        if (next >= rest.size()) {
            buf.wrapped_.push_back({std::string(rest.substr(0, cut)), line + 1, 0});
            ++line;
            column = 0;
        } else {
            column += next;
            buf.wrapped_.push_back({std::string(rest.substr(0, cut)), line, column});
        }
    }
}

int TBaseReport::memoLines(TMemoBuf& buf) {
    checkCancel();
    if (!(buf.PrintEnd > buf.PrintStart)) {
        // Counting needs no span; laying the text out does.
        return static_cast<int>(buf.lines_.size() - buf.line_);
    }
    wrap(buf);
    return static_cast<int>(buf.wrapped_.size() - buf.wrapNext_);
}

void TBaseReport::printMemo(TMemoBuf& buf, int count, bool /*printTabs*/) {
    checkCancel();
    checkSpan(buf);
    wrap(buf);
    for (int n = 0; (count <= 0 || n < count) && buf.wrapNext_ < buf.wrapped_.size(); ++n) {
        const TMemoBuf::Piece& piece = buf.wrapped_[buf.wrapNext_];
        record(buf.PrintStart, piece.text);
        // Advanced after each recorded piece, so a memo can be continued on another page, and a
        // cancel thrown by record() leaves the position at the unprinted piece.
        buf.line_ = piece.nextLine;
        buf.column_ = piece.nextColumn;
        ++buf.wrapNext_;
        newLine();
    }
}

void TBaseReport::newPage() {
    checkCancel();
    // With nothing printed yet, two calls leave two blank pages and page_ at 3.
    while (doc_.pages.size() < static_cast<std::size_t>(page_)) {
        doc_.pages.emplace_back();
    }
    ++page_;
    lineTop_ = printer_.marginTop / factor();
    lineHeight_ = fontHeightInches();
    xPos_ = leftMarginPos();
    // A refusal is only noted here: this call returns normally and the next checked one throws.
    if (status_ && !status_(page_)) {
        cancelled_ = true;
    }
}

void TReportSystem::execute() {
    ReportSetupChoice choice;
    if (!services_.setup->run(TitleSetup, choice)) {
        return;
    }
    using Destination = ReportSetupChoice::Destination;
    const bool preview = choice.destination == Destination::Preview;
    const std::string format = preview ? FilerStatusFormat : SystemPrinter.StatusFormat;
    IReportStatus& status = *services_.status;
    status.open(TitleStatus);
    auto update = [&](int page) { return status.update(statusText(format, page)); };
    TBaseReport report(*services_.metric, choice.paperWidth, choice.paperHeight, SystemPrinter,
                       update);
    // Page 1 is announced here, as newPage() reports only the pages after it.
    if (!update(1)) {
        report.cancel();
    }
    // Does nothing for Preview, so the failure path below can call it for every destination.
    auto deliver = [&] {
        if (choice.destination == Destination::Printer) {
            services_.output->toPrinter(report.document(), choice, SystemPrinter);
        } else if (choice.destination == Destination::File) {
            services_.output->toFile(report.document(), choice, SystemPrinter);
        }
    };
    try {
        if (OnPrint) {
            OnPrint(report);
        }
    } catch (const ReportCancelled&) {
        // The exception stops here: nothing is delivered and the caller sees an ordinary return.
        status.close();
        return;
    } catch (...) {
        status.close();
        // If delivery throws as well, its failure leaves execute() in place of the handler's.
        deliver();
        throw;
    }
    status.close();
    if (preview) {
        // The print callback refers to locals of this call, so it is valid only until execute()
        // returns.
        services_.preview->show(TitlePreview, PreviewZoomFactor, report.document(), [&] {
            services_.output->toPrinter(report.document(), choice, SystemPrinter);
        });
    } else {
        deliver();
    }
}

}  // namespace kv
