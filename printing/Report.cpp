/*
 * Lays text out on pages and carries finished pages to a printer, a file or a preview. Printing
 * calls record items, in inches, on the current page; ending a page hands it to a sink if there is
 * one, else it stays in a document in memory. Memo text is cut into lines on demand, and lines
 * counted ahead are kept for the printing that follows. A run opens its destination before layout,
 * and for a preview stores encoded pages in a temporary file. Cancelling sets a flag that later
 * report calls turn into an exception.
 */
#include "Report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <unistd.h>

#include "platform/Failure.h"
#include "platform/FileDialog.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"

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

// Replaces each "%p" with the page number and copies everything else, a lone or final "%"
// included: "Page %p" with page 3 gives "Page 3".
std::string statusText(std::string_view format, int page) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'p') {
            out += std::to_string(page);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The pieces kept ahead and the cached line end are offsets into the old text, so they must go
// with it.
void TMemoBuf::setText(std::string text) {
    text_ = std::move(text);
    pos_ = 0;
    lineKnown_ = false;
    ahead_.clear();
    aheadNext_ = 0;
}

TBaseReport::TBaseReport(const ITextMetric& metric, double paperWidthInches,
                         double paperHeightInches, const SystemPrinterSettings& printer,
                         std::function<bool(int)> status, PageSink sink)
    : metric_(metric), printer_(printer), status_(std::move(status)), sink_(std::move(sink)) {
    doc_.paperWidth = paperWidthInches;
    doc_.paperHeight = paperHeightInches;
    font_.name = "Arial";
    font_.size = 10;
    font_.color = clBlack;
    // Vertical positions are held in inches but xPos_ in the report's unit, so only the top margin
    // is divided here.
    lineTop_ = printer_.marginTop / factor();
    lineHeight_ = fontHeightInches();
    xPos_ = leftMarginPos();
}

double TBaseReport::factor() const {
    return kv::unitsPerInch(printer_.unit);
}

double TBaseReport::unitsPerInch() const {
    return factor();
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

// Starts from a fresh DisplayFont, so styles set on the previous font do not carry over. The
// current line keeps its height until refitLine or newLine.
void TBaseReport::setFont(std::string_view name, int size) {
    font_ = DisplayFont{};
    font_.name = name;
    font_.size = size;
    font_.color = clBlack;
}

// 1.2 times the size in points.
double TBaseReport::fontHeightInches() const {
    // A 10-point font gives 10/60 inch, which is 12 points.
    return font_.size / 60.0;
}

void TBaseReport::refitLine() {
    lineHeight_ = fontHeightInches();
}

// The flag alone stops nothing; layout ends at the next report call that comes through here.
void TBaseReport::checkCancel() const {
    if (cancelled_) {
        throw ReportCancelled{};
    }
}

double TBaseReport::widthUnits(std::string_view text) const {
    return metric_.width(font_, text) * factor();
}

// With a sink, only the page being built is held, and this marks it as begun. Without one, the
// document grows up to page_, so its last page is the current one.
void TBaseReport::touchPage() {
    if (sink_) {
        pageStarted_ = true;
        return;
    }
    while (doc_.pages.size() < static_cast<std::size_t>(page_)) {
        doc_.pages.emplace_back();
    }
}

void TBaseReport::endPage() {
    touchPage();
    if (sink_) {
        // The page is moved out and the state reset before the sink runs, so if the sink throws, a
        // later finish() does not deliver the same page again.
        ReportPage done = std::move(current_);
        current_ = ReportPage{};
        pageStarted_ = false;
        sink_(done, page_);
    }
}

void TBaseReport::record(double xUnits, std::string_view text) {
    checkCancel();
    // A page exists once something is printed on it or it has been ended.
    touchPage();
    ReportPage& page = sink_ ? current_ : doc_.pages.back();
    page.items.push_back(
        ReportItem{xUnits / factor(), lineTop_, lineHeight_, std::string(text), font_});
}

// x is the centre in the report's unit. The print position stays where it was, unlike after
// print().
void TBaseReport::printCentred(std::string_view text, double x) {
    checkCancel();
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
    // Moves down by the height of the line being left; only then does the next line take its
    // height from the current font.
    lineTop_ += lineHeight_;
    lineHeight_ = fontHeightInches();
    xPos_ = leftMarginPos();
}

int TBaseReport::linesLeft() {
    const double bottom = doc_.paperHeight - printer_.marginBottom / factor();
    if (lineHeight_ <= 0) {
        return 0;
    }
    // A line that ends exactly on the bottom margin still fits.
    const double n = std::floor((bottom - lineTop_) / lineHeight_ + 1e-9);
    // Capped before the cast, since converting a double beyond the range of int is undefined.
    return n > 0 ? static_cast<int>(std::min<double>(n, INT_MAX)) : 0;
}

void TBaseReport::checkSpan(const TMemoBuf& buf) const {
    // Written as a negation so that a NaN at either end is refused too.
    if (!(buf.PrintEnd > buf.PrintStart)) {
        throw Failure("TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart");
    }
}

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Lines up to this length are first measured whole; longer ones are cut by
// measuring growing prefixes only, so a huge line costs its pieces, not its
// length for every piece.
constexpr std::size_t kMeasureWhole = 2048;
// Printed lines kept ahead of the read position; a count past them is
// counted, not kept.
constexpr std::size_t kKeepAhead = 1024;

// Offsets where a UTF-8 character starts.
bool charStart(std::string_view s, std::size_t i) {
    return i >= s.size() || !isUtf8Continuation(s[i]);
}

// The largest k whose candidate at(k) fits, or -1; fits must not turn true
// again once false, at(k) is kNone past the last candidate. Gallops first,
// so only the prefixes near the answer are measured.
template <typename At, typename Fits>
long long lastFitting(At at, Fits fits) {
    // Probes candidates 0, 1, 3, 7 and so on. If 3 fits and 7 does not, the answer lies in 3 to 6
    // and the second loop halves that range. When candidate 0 fails, the range is empty and the
    // result is -1.
    long long good = -1;
    std::size_t probe = 0;
    std::size_t step = 1;
    std::size_t bad = 0;
    for (;;) {
        const std::size_t p = at(probe);
        if (p == kNone || !fits(p)) {
            bad = probe;
            break;
        }
        good = static_cast<long long>(probe);
        probe += step;
        step *= 2;
    }
    auto lo = static_cast<std::size_t>(good + 1);
    std::size_t hi = bad;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::size_t p = at(mid);
        if (p != kNone && fits(p)) {
            good = static_cast<long long>(mid);
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return good;
}

}  // namespace

double TBaseReport::nextTabStop(double x, double tabs) const {
    return (std::floor(x / tabs + 1e-9) + 1) * tabs;
}

// Tab stops are counted from the start of the text given, so this is right only for text beginning
// at PrintStart. A final tab widens the text up to its stop.
double TBaseReport::memoWidth(std::string_view text, double tabs) const {
    if (tabs <= 0 || text.find('\t') == std::string_view::npos) {
        return widthUnits(text);
    }
    double x = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find('\t', start);
        x += widthUnits(text.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return x;
        }
        x = nextTabStop(x, tabs);
        start = tab + 1;
    }
}

// Cuts one printed line starting at pos. The piece holds the range to print and the offset where
// the next line starts, past the line break or the blanks dropped at a wrap. Blanks are the only
// places to wrap between words; a tab is not one.
TMemoBuf::Piece TBaseReport::cutLine(TMemoBuf& buf, std::size_t pos, double tabs) const {
    const std::string_view text = buf.text_;
    // The end of the source line is remembered between calls, so a huge line cut into many pieces
    // is searched for its line break once rather than once per piece.
    if (!buf.lineKnown_ || pos < buf.lineFrom_ || pos > buf.lineEnd_) {
        const std::size_t found = text.find_first_of("\r\n", pos);
        buf.lineFrom_ = pos;
        buf.lineEnd_ = found == std::string_view::npos ? text.size() : found;
        buf.lineKnown_ = true;
    }
    const std::size_t end = buf.lineEnd_;
    std::size_t after = text.size();
    if (end < text.size()) {
        after = end + 1;
        // "\r\n" counts as one break; taken as two it would add an empty line after each source
        // line.
        if (text[end] == '\r' && after < text.size() && text[after] == '\n') {
            ++after;
        }
    }
    const std::string_view rest = text.substr(pos, end - pos);
    const double span = buf.PrintEnd - buf.PrintStart;
    // The tolerance lets text exactly as wide as the span fit despite rounding.
    auto fits = [&](std::size_t n) { return memoWidth(rest.substr(0, n), tabs) <= span + 1e-9; };
    if (rest.size() <= kMeasureWhole && fits(rest.size())) {
        return {pos, end, after};
    }
    // A prefix too wide for the span, found by doubling: no break past it
    // can fit, so neither the search for blanks nor a measure goes further.
    // A line without blanks then costs its pieces, not its rest per piece.
    auto nextChar = [&](std::size_t at) {
        while (at < rest.size() && !charStart(rest, at)) {
            ++at;
        }
        return std::min(at, rest.size());
    };
    // Tries 64 bytes, then about 128, 256 and so on, moved up to a character boundary so that no
    // character is measured in part. If 64 fit and 128 do not, nothing beyond 128 is looked at.
    std::size_t reach = nextChar(std::min<std::size_t>(rest.size(), 64));
    while (reach < rest.size() && fits(reach)) {
        reach = nextChar(reach * 2);
    }
    // The longest run of words that fits, broken at a blank; the whole line
    // is the last candidate.
    std::vector<std::size_t> ends;
    // Starts at 1 because a break at 0 would make an empty piece. Leading blanks therefore stay
    // with the first word.
    std::size_t scanned = 1;
    // Finds candidates only as far as the search asks. In "ab  cd" they are 2 and 6: the first
    // blank of a run ends a word, the second does not.
    auto wordEnd = [&](std::size_t k) {
        while (ends.size() <= k && scanned <= reach) {
            if (scanned == rest.size() || (rest[scanned] == ' ' && rest[scanned - 1] != ' ')) {
                ends.push_back(scanned);
            }
            ++scanned;
        }
        return k < ends.size() ? ends[k] : kNone;
    };
    const long long word = lastFitting(wordEnd, fits);
    std::size_t cut = 0;
    if (word >= 0) {
        cut = ends[static_cast<std::size_t>(word)];
        if (cut == rest.size()) {
            return {pos, end, after};
        }
    } else {
        // A word wider than the span: break it between characters, at least
        // one on each line.
        auto charEnd = [&](std::size_t k) {
            std::size_t at = 0;
            for (std::size_t n = 0; n <= k; ++n) {
                if (at >= reach) {
                    return kNone;
                }
                ++at;
                while (!charStart(rest, at)) {
                    ++at;
                }
            }
            return at;
        };
        // Characters are counted from the start for each probe: a word is
        // measured in a few probes, and its bytes are few next to a width.
        const long long chars = lastFitting(charEnd, fits);
        // When not even the first character fits, it is taken all the same; an empty piece would
        // leave the position unchanged and the loops over pieces would not end.
        cut = charEnd(chars < 0 ? 0 : static_cast<std::size_t>(chars));
    }
    std::size_t next = cut;
    while (next < rest.size() && rest[next] == ' ') {
        ++next;  // the blanks at a break are not carried over
    }
    // Only blanks were left, so the source line is finished here instead of giving one more,
    // blank, printed line.
    if (next >= rest.size()) {
        return {pos, pos + cut, after};
    }
    return {pos, pos + cut, pos + next};
}

// Makes the kept pieces fit the current settings. Pieces cut for another font, span or tab stop
// are dropped. Otherwise the used ones at the front are erased once they are at least half, so 500
// used out of 1000 go in one move rather than one at a time.
void TBaseReport::keyFor(TMemoBuf& buf, double tabs) const {
    const TMemoBuf::WrapKey key{font_, buf.PrintStart, buf.PrintEnd, tabs};
    if (!(buf.key_ == key)) {
        buf.ahead_.clear();
        buf.aheadNext_ = 0;
        buf.key_ = key;
    } else if (buf.aheadNext_ > 0 && buf.aheadNext_ * 2 >= buf.ahead_.size()) {
        buf.ahead_.erase(buf.ahead_.begin(),
                         buf.ahead_.begin() + static_cast<std::ptrdiff_t>(buf.aheadNext_));
        buf.aheadNext_ = 0;
    }
}

// Counts printed lines from the read position without moving it, and stops laying out once it has
// atMost. The pieces it cuts are kept, so a printMemo with the same settings does not measure them
// again.
int TBaseReport::memoLines(TMemoBuf& buf, int atMost) {
    checkCancel();
    if (atMost <= 0) {
        return 0;
    }
    const std::string_view text = buf.text_;
    const auto limit = static_cast<std::size_t>(atMost);
    std::size_t have = 0;
    if (!(buf.PrintEnd > buf.PrintStart)) {
        // Counting needs no span; laying the text out does.
        for (std::size_t pos = buf.pos_; pos < text.size() && have < limit; ++have) {
            pos = text.find_first_of("\r\n", pos);
            if (pos == std::string_view::npos) {
                pos = text.size();
            } else if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
                pos += 2;
            } else {
                ++pos;
            }
        }
        return static_cast<int>(have);
    }
    keyFor(buf, tabStops_);
    have = buf.ahead_.size() - buf.aheadNext_;
    // Cutting resumes after the last kept piece, or at the read position when none is kept.
    std::size_t pos = have > 0 ? buf.ahead_.back().next : buf.pos_;
    while (have < limit && pos < text.size()) {
        const TMemoBuf::Piece piece = cutLine(buf, pos, tabStops_);
        // Keeps a piece only while all those counted before it are kept. A gap would make
        // printMemo skip text, as it takes them in sequence.
        if (buf.ahead_.size() - buf.aheadNext_ == have && have < kKeepAhead) {
            buf.ahead_.push_back(piece);
        }
        pos = piece.next;
        ++have;
    }
    return static_cast<int>(have);
}

// Prints count lines from the read position, or all the rest when count is zero or less. It does
// not start a new page, so the caller has to bound count, by linesLeft() for instance.
void TBaseReport::printMemo(TMemoBuf& buf, int count, bool printTabs) {
    checkCancel();
    checkSpan(buf);
    // Without tab printing the stop is 0, which differs from the key memoLines uses when tabStops_
    // is set; pieces it counted are then dropped and cut again.
    const double tabs = printTabs ? tabStops_ : 0;
    keyFor(buf, tabs);
    const std::string_view text = buf.text_;
    for (int n = 0; (count <= 0 || n < count) && buf.pos_ < text.size(); ++n) {
        TMemoBuf::Piece piece{};
        if (buf.aheadNext_ < buf.ahead_.size()) {
            piece = buf.ahead_[buf.aheadNext_++];
        } else {
            piece = cutLine(buf, buf.pos_, tabs);
        }
        const std::string_view line = text.substr(piece.begin, piece.end - piece.begin);
        if (tabs <= 0 || line.find('\t') == std::string_view::npos) {
            record(buf.PrintStart, line);
        } else {
            // Each run between tabs starts at its stop.
            double x = 0;
            std::size_t start = 0;
            bool printed = false;
            for (;;) {
                const std::size_t tab = line.find('\t', start);
                const std::string_view run =
                    line.substr(start, tab == std::string_view::npos ? tab : tab - start);
                if (!run.empty()) {
                    record(buf.PrintStart + x, run);
                    printed = true;
                }
                if (tab == std::string_view::npos) {
                    break;
                }
                // The next run starts at the first stop after this one: with stops every 1.0, a
                // run from 0 that is 1.3 wide puts the next at 2.0.
                x = nextTabStop(x + widthUnits(run), tabs);
                start = tab + 1;
            }
            // A line of nothing but tabs still records an empty item, as an empty line does, so
            // its page counts as begun.
            if (!printed) {
                record(buf.PrintStart, "");
            }
        }
        buf.pos_ = piece.next;
        newLine();
    }
    if (buf.aheadNext_ >= buf.ahead_.size()) {
        buf.ahead_.clear();
        buf.aheadNext_ = 0;
    }
}

// The finished page is delivered before the status callback hears of the next one, so a refusal
// there does not lose it. Nothing is thrown here; the next checked call does that.
void TBaseReport::newPage() {
    checkCancel();
    endPage();
    ++page_;
    lineTop_ = printer_.marginTop / factor();
    lineHeight_ = fontHeightInches();
    xPos_ = leftMarginPos();
    if (status_ && !status_(page_)) {
        cancelled_ = true;
    }
}

void TBaseReport::finish() {
    // Delivers a last page that has content but was not ended. After a newPage() with nothing
    // printed since, there is none, so no blank page is added at the end.
    if (sink_ && pageStarted_) {
        endPage();
    }
}

// The spool.

namespace {

// Writes the value's bytes in the machine's own order and size. That is enough for a spool which
// only this process reads back.
template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

void putText(std::string& out, std::string_view text) {
    put(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Takes values off the front of the bytes, checking before each read that enough remain, so a
// short page fails instead of reading past the end.
struct Reader {
    std::string_view bytes;
    template <typename T>
    T get() {
        T value{};
        if (bytes.size() < sizeof(T)) {
            throw Failure("Stream read error");
        }
        std::memcpy(&value, bytes.data(), sizeof(T));
        bytes.remove_prefix(sizeof(T));
        return value;
    }
    std::string getText() {
        const auto n = get<std::uint32_t>();
        if (bytes.size() < n) {
            throw Failure("Stream read error");
        }
        std::string text(bytes.substr(0, n));
        bytes.remove_prefix(n);
        return text;
    }
};

}  // namespace

// decodePage must read the same fields in the same order. Here the width written follows from each
// field's type, while decodePage names the types itself, so a changed field type has to be changed
// there too.
std::string encodePage(const ReportPage& page) {
    std::string out;
    put(out, static_cast<std::uint32_t>(page.items.size()));
    for (const ReportItem& item : page.items) {
        put(out, item.x);
        put(out, item.top);
        put(out, item.height);
        putText(out, item.text);
        putText(out, item.font.name);
        put(out, item.font.size);
        put(out, item.font.color);
        // One bit per style: bold and underline together give 5.
        put(out, static_cast<std::uint8_t>((item.font.bold ? 1 : 0) | (item.font.italic ? 2 : 0) |
                                           (item.font.underline ? 4 : 0) |
                                           (item.font.strikeOut ? 8 : 0)));
    }
    return out;
}

ReportPage decodePage(std::string_view bytes) {
    Reader in{bytes};
    ReportPage page;
    const auto count = in.get<std::uint32_t>();
    // An item takes more than one byte, so the byte count bounds what is reserved even if the
    // stored count is wrong.
    page.items.reserve(std::min<std::size_t>(count, bytes.size()));
    for (std::uint32_t i = 0; i < count; ++i) {
        ReportItem item;
        item.x = in.get<double>();
        item.top = in.get<double>();
        item.height = in.get<double>();
        item.text = in.getText();
        item.font.name = in.getText();
        item.font.size = in.get<std::int32_t>();
        item.font.color = in.get<TColor>();
        const auto flags = in.get<std::uint8_t>();
        item.font.bold = (flags & 1) != 0;
        item.font.italic = (flags & 2) != 0;
        item.font.underline = (flags & 4) != 0;
        item.font.strikeOut = (flags & 8) != 0;
        page.items.push_back(std::move(item));
    }
    return page;
}

ReportSpool::ReportSpool(double paperWidthInches, double paperHeightInches)
    : paperWidth_(paperWidthInches), paperHeight_(paperHeightInches) {
    const std::string pattern = systemTempDir() + "KVPXXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_.reset(::mkstemp(name.data()));  // mode 0600
    if (!fd_.valid()) {
        throw Failure("Cannot create file " + pattern);
    }
    // Nobody else needs its name: it goes when the descriptor is closed.
    ::unlink(name.data());
}

ReportSpool::~ReportSpool() = default;

void ReportSpool::add(const ReportPage& page, int number) {
    const std::string bytes = encodePage(page);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(end_ + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Failure("Stream write error");
        }
        done += static_cast<std::size_t>(n);
    }
    // The index and the end offset change only after the whole page is written. If a write fails,
    // the spool still holds its earlier pages and the next add starts at the same offset.
    pages_.push_back({end_, bytes.size(), number});
    end_ += bytes.size();
}

// Reads at the stored offset, independent of any file position, so pages can be fetched in any
// order and repeatedly. Reaching the end of the file early counts as an error.
ReportPage ReportSpool::page(std::size_t index) const {
    const Stored& at = pages_.at(index);
    std::string bytes(at.size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_.get(), bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(at.offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Failure("Stream read error");
        }
        done += static_cast<std::size_t>(n);
    }
    return decodePage(bytes);
}

// The run.

bool TReportSystem::acceptChoice(ReportSetupChoice& choice) {
    using Destination = ReportSetupChoice::Destination;
    // Only a range with both ends given can be refused; zero or less means that end is open.
    if (choice.fromPage > 0 && choice.toPage > 0 && choice.fromPage > choice.toPage) {
        services_.messages->warning("Pages from " + std::to_string(choice.fromPage) + " to " +
                                    std::to_string(choice.toPage) +
                                    " select no page: the first page comes after the last.");
        return false;
    }
    if (choice.destination == Destination::File) {
        // The extension is added before the check for an existing file, so the question is about
        // the name that will be written.
        choice.fileName = withDefaultExtension(choice.fileName, "pdf");
        choice.copies = 1;
        std::error_code ec;
        // Looks at the name itself without following a link, so a link whose target is gone also
        // counts as existing.
        if (std::filesystem::exists(std::filesystem::symlink_status(choice.fileName, ec))) {
            // As the save dialog asks; No and Cancel go back to the setup.
            return services_.messages->confirmYesNoCancel(choice.fileName +
                                                          " already exists.\nDo you want to "
                                                          "replace it?") == Answer::Yes;
        }
    }
    return true;
}

// Opens a new printer writer on each call, so one spool can be printed repeatedly. It sends what
// the spool holds, which is already limited to the chosen pages.
void TReportSystem::printSpool(const ReportSpool& spool, const ReportSetupChoice& choice) {
    try {
        const std::unique_ptr<IPageWriter> writer =
            services_.output->printer(choice, SystemPrinter);
        for (std::size_t i = 0; i < spool.count(); ++i) {
            writer->page(spool.page(i));
        }
        writer->finish();
    } catch (const Failure& e) {
        // The preview stays open.
        services_.messages->errorReport(e.what());
    }
}

void TReportSystem::execute() {
    using Destination = ReportSetupChoice::Destination;
    ReportSetupChoice choice;
    std::unique_ptr<IPageWriter> writer;
    // A file that cannot be made (a folder that is not there, one not
    // writable) is said while the setup is still open, for another name.
    auto accept = [this, &writer](ReportSetupChoice& c) {
        // Asks about the range and replacing first, because the writer for the file is made right
        // after.
        if (!acceptChoice(c)) {
            return false;
        }
        if (c.destination == Destination::File) {
            try {
                writer = services_.output->file(c, SystemPrinter);
            } catch (const Failure& e) {
                services_.messages->errorReport(e.what());
                return false;
            }
        }
        return true;
    };
    if (!services_.setup->run(TitleSetup, choice, accept)) {
        return;
    }
    const bool preview = choice.destination == Destination::Preview;
    // Pages 3 to 0 mean from 3 on. With no first page the last one is ignored, so 0 to 5 gives the
    // whole report.
    const int first = choice.fromPage > 0 ? choice.fromPage : 1;
    const int last = choice.fromPage > 0 && choice.toPage > 0 ? choice.toPage : INT_MAX;

    // The destination is opened first: no printer or no file is said before
    // any layout.
    std::unique_ptr<ReportSpool> spool;
    if (choice.destination == Destination::Printer) {
        writer = services_.output->printer(choice, SystemPrinter);
    } else if (choice.destination == Destination::File) {
        // Opened when the setup was accepted.
    } else {
        spool = std::make_unique<ReportSpool>(choice.paperWidth, choice.paperHeight);
        spool->setWholeReport(choice.fromPage <= 0);
    }

    const std::string format = preview ? FilerStatusFormat : SystemPrinter.StatusFormat;
    IReportStatus& status = *services_.status;
    status.open(TitleStatus);
    // Closes the status window once, on whichever way out comes first; the destructor covers the
    // early returns and exceptions.
    struct Closer {
        IReportStatus& status;
        bool open = true;
        void close() {
            if (open) {
                open = false;
                status.close();
            }
        }
        ~Closer() { close(); }
    } closer{status};

    bool rangeDone = false;
    bool outputFailed = false;
    std::size_t delivered = 0;
    int laidOut = 0;
    auto sink = [&](const ReportPage& page, int number) {
        // Noted before the range check, so pages outside the range are counted too; the message
        // about an empty selection needs that total.
        laidOut = number;
        if (number < first || number > last) {
            return;
        }
        try {
            if (writer) {
                writer->page(page);
            } else {
                spool->add(page, number);
            }
        } catch (...) {
            // Tells a failing destination from a failing report: after the first, nothing more may
            // be sent to the writer.
            outputFailed = true;
            throw;
        }
        ++delivered;
    };
    auto update = [&](int page) {
        // Ends layout early. For pages 2 to 3, newPage() delivers page 3 and then asks about 4;
        // the refusal raises ReportCancelled, and rangeDone shows that it was not the user.
        if (page > last) {
            rangeDone = true;  // the pages asked for are done
            return false;
        }
        return status.update(statusText(format, page));
    };
    TBaseReport report(*services_.metric, choice.paperWidth, choice.paperHeight, SystemPrinter,
                       update, sink);
    // newPage() announces only the pages after the first, so page 1 is announced here.
    if (!update(1)) {
        report.cancel();
    }
    try {
        if (OnPrint) {
            OnPrint(report);
        }
        report.finish();
    } catch (const ReportCancelled&) {
        // Returning without finish() on the writer leaves the output unfinished; a completed range
        // goes on below as a normal end.
        if (!rangeDone) {
            return;  // the user's Cancel: nothing more is output
        }
    } catch (...) {
        // When the report itself failed, the pages laid out so far, the begun one included, still
        // go to the printer or file before the failure is passed on.
        if (writer && !outputFailed) {
            try {
                report.finish();
                writer->finish();
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    // Closed by hand here so that the status is gone before a message or the preview appears.
    closer.close();
    // A 4-page report asked for pages 6 to 8 lays out all 4, delivers none and ends here with a
    // message instead of an empty result.
    if (delivered == 0 && choice.fromPage > 0) {
        const std::string pages = laidOut == 0   ? "no pages"
                                  : laidOut == 1 ? "1 page"
                                                 : std::to_string(laidOut) + " pages";
        const std::string range =
            std::to_string(first) + (last == INT_MAX ? "" : " to " + std::to_string(last));
        services_.messages->information("The report has " + pages + "; pages from " + range +
                                        " select none of them.");
        return;
    }
    if (writer) {
        writer->finish();
        return;
    }
    // The spool and everything the print callback refers to are locals of this call, so the
    // preview must be done with both when show returns.
    services_.preview->show(TitlePreview, PreviewZoomFactor, *spool,
                            [&] { printSpool(*spool, choice); });
}

}  // namespace kv
