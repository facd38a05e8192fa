/*
 * Gives a report run its Qt parts: text measurement, the setup dialog, the status window, the
 * preview and the page writers. Text is measured at the resolution the PDF is written with, and
 * PDF, printer and preview all draw through paintPage, so a page differs between them only in
 * scale. The setup dialog, and the printer dialog it opens, put their settings into the one
 * QPrinter that the printer output later prints with. Both page writers start painting late, not
 * in their constructors, and need finish() at the end; dropped before that, they give the output
 * up. The status window is kept from run to run, while the dialogs are built anew for each call.
 */
#include "ReportSystem.h"

#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <climits>
#include <functional>

#include "platform/Failure.h"
#include "platform/SaveFile.h"
#include "platform/qt/QtFont.h"
#include "platform/qt/QtViews.h"

namespace kv::qt {

namespace {

// Shared by the measuring device and the PDF writer, so a line cut to fit by its measured width
// has that same width in the file. Font sizes are rounded to whole pixels, which at this density
// is off by at most 1/2400 inch.
constexpr int kMeasureDpi = 1200;

// Sizes are points on paper, whatever the device's own resolution.
int pixelSize(int points, double dotsPerInch) {
    // 10 points give 167 pixels at 1200 dots per inch and 13 at 96. The lower limit of 1 is for
    // small preview zooms: 4 points at 5 percent of 96 dots per inch come to 0.27, which would
    // round to 0, a size QFont refuses.
    return std::max(1, static_cast<int>(std::lround(points * dotsPerInch / 72.0)));
}

}  // namespace

// Hands out a function instead of a list, so the printers are asked for at each use and one added
// while the program runs can turn up.
PrinterNames installedPrinters() {
    return [] { return QPrinterInfo::availablePrinterNames(); };
}

// Joins a letter and its combining mark into one character where Unicode has one, because
// paperFont asks for no shaping and a separate mark could land beside its letter. Measuring and
// drawing must both go through here, or the widths would part.
QString paperText(std::string_view text) {
    return fromBytes(text).normalized(QString::NormalizationForm_C);
}

// The font for paper, without a size fit for any device: each caller sets the pixel size for its
// own resolution. Unhinted glyphs keep their widths in proportion at different sizes, so a line
// measured at 1200 dots per inch still fits when drawn on a screen or printer.
QFont paperFont(const DisplayFont& font) {
    QFont f = toQFont(font);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// A cache of one entry. Font and metrics are replaced together, so the metrics belong to the font
// stored beside them.
struct TextMetric::Cached {
    DisplayFont font;
    QFontMetricsF metrics;
};

// The one-pixel image is not drawn on; it only serves as the paint device the metrics are made
// for. QImage keeps its resolution in dots per metre: 1200 / 0.0254 is 47244.09, rounded to 47244.
TextMetric::TextMetric() : device_(1, 1, QImage::Format_RGB32) {
    const int dpm = static_cast<int>(std::lround(kMeasureDpi / 0.0254));
    device_.setDotsPerMeterX(dpm);
    device_.setDotsPerMeterY(dpm);
}

// Wrapping a memo measures many texts in one font, so new metrics are built only when the font
// differs from the last one. The cache changes inside a const method, so two threads must not
// measure through the same object at once.
double TextMetric::width(const DisplayFont& font, std::string_view text) const {
    if (!cached_ || !(cached_->font == font)) {
        // The same font and pixel size as the PDF is drawn with.
        QFont f = paperFont(font);
        f.setPixelSize(pixelSize(font.size, kMeasureDpi));
        cached_ = std::make_shared<Cached>(Cached{font, QFontMetricsF(f, &device_)});
    }
    // From pixels back to inches: an advance of 600 is 0.5 inch.
    return cached_->metrics.horizontalAdvance(paperText(text)) / kMeasureDpi;
}

// Draws the items in their recorded order, turning inches into device pixels with a factor for
// each axis. The painter must be active, and it keeps the last item's font and pen afterwards.
void paintPage(QPainter& painter, const ReportPage& page, double dotsPerInchX,
               double dotsPerInchY) {
    const QPalette palette = QGuiApplication::palette();
    // Points into page.items, which does not change during the loop. Null makes the first item set
    // the font and fill in ascent and textHeight.
    const DisplayFont* last = nullptr;
    double ascent = 0;
    double textHeight = 0;
    for (const ReportItem& item : page.items) {
        if (last == nullptr || !(*last == item.font)) {
            QFont font = paperFont(item.font);
            // The font size follows the vertical resolution. Where the two axes differ, the glyphs
            // are sized by Y alone and only their starting points follow X.
            font.setPixelSize(pixelSize(item.font.size, dotsPerInchY));
            painter.setFont(font);
            painter.setPen(toQColor(item.font.color, palette));
            const QFontMetricsF metrics(font, painter.device());
            ascent = metrics.ascent();
            textHeight = metrics.ascent() + metrics.descent();
            last = &item.font;
        }
        // Centred in the line's height, on one line, as the text is: a
        // line separator or a tab is no break here.
        const double baseline =
            item.top * dotsPerInchY + (item.height * dotsPerInchY - textHeight) / 2 + ascent;
        // drawText with a point takes the baseline, not the top edge. At 100 dots per inch, a line
        // with top 1 and height 0.2 and a text 16 pixels high with ascent 12 gets 100 + (20 - 16)
        // / 2 + 12 = 114.
        painter.drawText(QPointF(item.x * dotsPerInchX, baseline), paperText(item.text));
    }
}

namespace {

// The PDF writer's bytes into a safe save. Exceptions stay out of Qt: a
// refused write is remembered and thrown after the page.
class SaveFileDevice : public QIODevice {
  public:
    // Keeps only a reference, so the SaveFile must outlive the device. Committing it stays with
    // the owner.
    explicit SaveFileDevice(SaveFile& file) : file_(file) {}
    bool failed() const { return failed_; }

  protected:
    qint64 readData(char* /*data*/, qint64 /*maxSize*/) override { return -1; }
    // Takes the whole block or reports failure; returning size tells Qt that nothing is left to
    // write.
    qint64 writeData(const char* data, qint64 size) override {
        try {
            file_.write(std::string_view(data, static_cast<std::size_t>(size)));
            return size;
        } catch (const Failure&) {
            // Not reset by later successful writes: once a block is lost the PDF is incomplete, so
            // every later check() has to fail too.
            failed_ = true;
            return -1;
        }
    }

  private:
    SaveFile& file_;
    bool failed_ = false;
};

// Writes the pages as a PDF. The order matters: painting begins with the first page, newPage()
// comes before each further one, then the painter ends, and the file is committed last, when all
// bytes are in it.
class PdfPageWriter : public IPageWriter {
  public:
    PdfPageWriter(const ReportSetupChoice& choice, const SystemPrinterSettings& printer)
        : file_(choice.fileName), device_(file_) {
        // Opened before any Qt object is made, so a path that cannot be used is reported from the
        // constructor and not halfway through the pages.
        if (!file_.open()) {
            throw Failure("Cannot create file " + choice.fileName);
        }
        // QPdfWriter needs a device that is open for writing. This touches no file, since the base
        // class only records the mode; the real file was opened above.
        device_.open(QIODevice::WriteOnly);
        pdf_ = std::make_unique<QPdfWriter>(&device_);
        pdf_->setTitle(fromBytes(printer.Title));
        pdf_->setCreator(QCoreApplication::applicationName());
        // With the resolution used by TextMetric, pixelSize rounds a font to the same number of
        // pixels here as when the lines were cut.
        pdf_->setResolution(kMeasureDpi);
        pdf_->setPageSize(
            QPageSize(QSizeF(choice.paperWidth, choice.paperHeight), QPageSize::Inch));
        // The recorded positions count from the paper's edges. Any margin here would move the
        // painter's origin and with it every line.
        pdf_->setPageMargins(QMarginsF(0, 0, 0, 0));
    }
    // Painting is still active when the writer is dropped before finish(), as after a cancel or a
    // refused write. Ending it makes Qt write the closing part of the PDF, so device_ and file_
    // must still exist at this point.
    ~PdfPageWriter() override {
        if (painter_.isActive()) {
            painter_.end();  // into the unsaved file, which then goes
        }
    }
    PdfPageWriter(const PdfPageWriter&) = delete;
    PdfPageWriter& operator=(const PdfPageWriter&) = delete;

    void page(const ReportPage& page) override {
        start();
        // begin() already provides the first page, so newPage() is left out for it; otherwise a
        // blank page would lead the file. Three pages call newPage() twice.
        if (pages_++ > 0) {
            pdf_->newPage();
        }
        paintPage(painter_, page, pdf_->resolution(), pdf_->resolution());
        check();
    }
    void finish() override {
        start();  // a report without pages is one blank page
        // Writes the tables that close a PDF; a file committed without them could not be read.
        painter_.end();
        // Checked again because Qt may hold bytes back until end(), so a full disk can show up
        // only now. The throw skips the commit.
        check();
        file_.commit();
    }

  private:
    // Does nothing while painting is active, so page() and finish() can both call it. It waits
    // until after the constructor because title, resolution and page size have to be set before
    // begin().
    void start() {
        if (!painter_.isActive() && !painter_.begin(pdf_.get())) {
            throw Failure("Stream write error");
        }
    }
    void check() const {
        if (device_.failed()) {
            throw Failure("Stream write error");
        }
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // painter goes before the PDF writer, the writer before its device, and the device before the
    // file it refers to.
    SaveFile file_;
    SaveFileDevice device_;
    std::unique_ptr<QPdfWriter> pdf_;
    QPainter painter_;
    int pages_ = 0;
};

// Prints on the QPrinter it is lent and changes that object's settings in place. Whether the
// painter is active also tells whether a job has been started, so no separate flag is kept.
class PrinterPageWriter : public IPageWriter {
  public:
    PrinterPageWriter(QPrinter& printer, const ReportSetupChoice& choice,
                      const SystemPrinterSettings& settings, const QStringList& installed)
        : printer_(printer), paperWidth_(choice.paperWidth), paperHeight_(choice.paperHeight) {
        // Comes first because installed.front() below needs at least one name.
        if (installed.isEmpty()) {
            throw Failure("No printer is installed.");
        }
        QString name = printer_.printerName();
        // The printer set may be gone since it was chosen. The system's default takes its place
        // when it is in the list, otherwise the first name listed.
        if (!installed.contains(name)) {
            const QString fallback = QPrinterInfo::defaultPrinterName();
            name = installed.contains(fallback) ? fallback : installed.front();
            printer_.setPrinterName(name);
        }
        name_ = toBytes(name);
        printer_.setDocName(fromBytes(settings.Title));
        // Each page is drawn once; repeating and collating the copies is left to the print system.
        printer_.setCopyCount(choice.copies);
        printer_.setCollateCopies(choice.collate);
        printer_.setFullPage(true);  // positions are from the paper's edges
        // An empty name makes QPrinter print to the printer, even if an output file was set on the
        // shared object before.
        printer_.setOutputFileName(QString());
    }
    ~PrinterPageWriter() override {
        if (painter_.isActive()) {
            // abort() has to come before end(), because ending the painter normally completes the
            // job and sends the pages drawn so far.
            printer_.abort();
            painter_.end();
        }
    }
    PrinterPageWriter(const PrinterPageWriter&) = delete;
    PrinterPageWriter& operator=(const PrinterPageWriter&) = delete;

    void page(const ReportPage& page) override {
        if (!painter_.isActive()) {
            // begin() starts the job together with its first page, so only later pages go through
            // newPage().
            if (!painter_.begin(&printer_)) {
                throw Failure("Cannot print to " + name_);
            }
        } else {
            printer_.newPage();
        }
        // Dots per inch are taken from the sheet itself: 5100 pixels across 8.5 inches give 600.
        // If the printer's paper is not the size the report was laid out for, the page is scaled
        // to the sheet instead of being cut off.
        const QRectF paper = printer_.paperRect(QPrinter::DevicePixel);
        paintPage(painter_, page, paper.width() / paperWidth_, paper.height() / paperHeight_);
    }
    void finish() override {
        // Nothing laid out: no blank sheet.
        if (painter_.isActive()) {
            painter_.end();
        }
    }

  private:
    QPrinter& printer_;
    std::string name_;
    double paperWidth_;
    double paperHeight_;
    QPainter painter_;
};

}  // namespace

std::unique_ptr<IPageWriter> ReportOutput::file(const ReportSetupChoice& choice,
                                                const SystemPrinterSettings& printer) {
    return std::make_unique<PdfPageWriter>(choice, printer);
}

std::unique_ptr<IPageWriter> ReportOutput::printer(const ReportSetupChoice& choice,
                                                   const SystemPrinterSettings& printer) {
    // The names are fetched for each job, so the writer judges the printers there are now, not
    // those the setup dialog listed.
    return std::make_unique<PrinterPageWriter>(printer_, choice, printer, printers_());
}

// Fills its boxes from the printer and writes back only after OK, so Cancel returns false and
// leaves the printer as it was.
bool runPrinterSetup(QWidget* parent, QPrinter& printer, const QStringList& printers) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PrinterSetup"));
    dialog.setWindowTitle(QStringLiteral("Printer Setup"));
    auto* form = new QFormLayout(&dialog);
    auto* name = new QComboBox(&dialog);
    name->setObjectName(QStringLiteral("PrinterName"));
    name->addItems(printers);
    auto* where = new QLabel(&dialog);
    auto* paper = new QComboBox(&dialog);
    paper->setObjectName(QStringLiteral("Paper"));
    auto* portrait = new QRadioButton(QStringLiteral("P&ortrait"), &dialog);
    auto* landscape = new QRadioButton(QStringLiteral("&Landscape"), &dialog);
    auto* orientation = new QHBoxLayout;
    orientation->addWidget(portrait);
    orientation->addWidget(landscape);
    auto* duplex = new QComboBox(&dialog);
    duplex->setObjectName(QStringLiteral("TwoSided"));
    form->addRow(QStringLiteral("&Printer:"), name);
    form->addRow(QString(), where);
    form->addRow(QStringLiteral("Paper &size:"), paper);
    form->addRow(QStringLiteral("Orientation:"), orientation);
    form->addRow(QStringLiteral("&Two-sided:"), duplex);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The paper set when the dialog opens. Every refill looks for it again, so picking another
    // printer keeps this paper if that printer lists it.
    const QPageSize current = printer.pageLayout().pageSize();
    // Paper sizes and two-sided modes belong to a printer, so both boxes are emptied and rebuilt
    // for the name now chosen.
    auto fill = [&] {
        const QPrinterInfo info = QPrinterInfo::printerInfo(name->currentText());
        QStringList about;
        if (!info.description().isEmpty()) {
            about << info.description();
        }
        if (!info.location().isEmpty()) {
            about << info.location();
        }
        where->setText(about.join(QStringLiteral(", ")));
        QList<QPageSize> sizes = info.supportedPageSizes();
        // A driver may report no sizes. The common ones stand in, so the box has entries and OK
        // has a size to set.
        if (sizes.isEmpty()) {
            sizes = {QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter),
                     QPageSize(QPageSize::Legal), QPageSize(QPageSize::A3),
                     QPageSize(QPageSize::A5)};
        }
        paper->clear();
        for (const QPageSize& size : sizes) {
            // The size itself travels as the item's data, so OK reads back a QPageSize and need
            // not look one up by its name.
            paper->addItem(size.name(), QVariant::fromValue(size));
        }
        int at = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            // Compares dimensions and ignores names, so the same paper under another name is
            // found. With several matches the last one wins; with none the first entry is chosen.
            if (sizes.at(i).isEquivalentTo(current)) {
                at = i;
            }
        }
        paper->setCurrentIndex(at);
        duplex->clear();
        // Added for every printer, so the box has a valid mode to read on OK even when no other
        // mode is supported.
        duplex->addItem(QStringLiteral("Off"), QPrinter::DuplexNone);
        const QList<QPrinter::DuplexMode> modes = info.supportedDuplexModes();
        if (modes.contains(QPrinter::DuplexLongSide)) {
            duplex->addItem(QStringLiteral("Long side"), QPrinter::DuplexLongSide);
        }
        if (modes.contains(QPrinter::DuplexShortSide)) {
            duplex->addItem(QStringLiteral("Short side"), QPrinter::DuplexShortSide);
        }
        duplex->setEnabled(duplex->count() > 1);
        // A mode that is not in the box, such as DuplexAuto or one the new printer lacks, gives -1
        // and falls back to Off.
        const int d = duplex->findData(printer.duplex());
        duplex->setCurrentIndex(d < 0 ? 0 : d);
    };
    const int at = static_cast<int>(printers.indexOf(printer.printerName()));
    name->setCurrentIndex(at < 0 ? 0 : at);
    // Called by hand before the signal is connected, so choosing the starting printer above does
    // not fill the boxes twice.
    fill();
    QObject::connect(name, &QComboBox::currentIndexChanged, &dialog, [&] { fill(); });
    (printer.pageLayout().orientation() == QPageLayout::Landscape ? landscape : portrait)
        ->setChecked(true);

    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    if (!name->currentText().isEmpty()) {
        // The name goes first, so that paper, orientation and two-sided mode are applied to the
        // new printer and not to the one before.
        printer.setPrinterName(name->currentText());
    }
    if (paper->currentIndex() >= 0) {
        printer.setPageSize(paper->currentData().value<QPageSize>());
    }
    printer.setPageOrientation(landscape->isChecked() ? QPageLayout::Landscape
                                                      : QPageLayout::Portrait);
    printer.setDuplex(static_cast<QPrinter::DuplexMode>(duplex->currentData().toInt()));
    return true;
}

// Shows the dialog with the last accepted choice. choice and last_ change only after OK, so Cancel
// keeps both. Changes made through Printer Setup go straight into printer_ and stay even if this
// dialog is then cancelled.
bool ReportSetupDialog::run(const std::string& title, ReportSetupChoice& choice,
                            const std::function<bool(ReportSetupChoice&)>& accept) {
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("ReportSetup"));
    dialog.setWindowTitle(fromBytes(title));
    auto* column = new QVBoxLayout(&dialog);
    // One list for the whole dialog, so the enabled buttons, the fallback printer and the Printer
    // Setup box agree with each other.
    const QStringList printers = printers_();
    const bool havePrinter = !printers.isEmpty();

    auto* dest = new QGroupBox(QStringLiteral("Destination"), &dialog);
    auto* destGrid = new QGridLayout(dest);
    auto* toPrinter = new QRadioButton(QStringLiteral("&Printer"), dest);
    auto* toPreview = new QRadioButton(QStringLiteral("Pre&view"), dest);
    auto* toFile = new QRadioButton(QStringLiteral("&File"), dest);
    auto* fileName = new QLineEdit(fromBytes(last_.fileName), dest);
    fileName->setObjectName(QStringLiteral("FileName"));
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), dest);
    browse->setObjectName(QStringLiteral("Browse"));
    auto* printerName = new QLabel(dest);
    printerName->setObjectName(QStringLiteral("PrinterName"));
    auto* printerSetup = new QPushButton(QStringLiteral("Printer &Setup..."), dest);
    printerSetup->setObjectName(QStringLiteral("PrinterSetup"));
    toPrinter->setObjectName(QStringLiteral("Printer"));
    toPreview->setObjectName(QStringLiteral("Preview"));
    toFile->setObjectName(QStringLiteral("File"));
    destGrid->addWidget(toPrinter, 0, 0);
    destGrid->addWidget(printerName, 0, 1);
    destGrid->addWidget(printerSetup, 0, 2);
    destGrid->addWidget(toPreview, 1, 0);
    destGrid->addWidget(toFile, 2, 0);
    destGrid->addWidget(fileName, 2, 1);
    destGrid->addWidget(browse, 2, 2);
    column->addWidget(dest);
    // Without a printer both controls are off, while preview and file still work: they need only a
    // paper size.
    toPrinter->setEnabled(havePrinter);
    printerSetup->setEnabled(havePrinter);
    using Destination = ReportSetupChoice::Destination;
    switch (last_.destination) {
        case Destination::Printer:
            (havePrinter ? toPrinter : toPreview)->setChecked(true);
            break;
        case Destination::File:
            toFile->setChecked(true);
            break;
        case Destination::Preview:
            toPreview->setChecked(true);
            break;
    }
    // Settles on an installed printer before its name is shown and its paper is read. The test of
    // havePrinter comes first because front() needs a list that is not empty.
    if (havePrinter && !printers.contains(printer_.printerName())) {
        const QString fallback = QPrinterInfo::defaultPrinterName();
        printer_.setPrinterName(printers.contains(fallback) ? fallback : printers.front());
    }
    auto showPrinter = [&] {
        printerName->setText(havePrinter ? printer_.printerName()
                                         : QStringLiteral("(no printer installed)"));
    };
    showPrinter();

    auto* range = new QGroupBox(QStringLiteral("Pages"), &dialog);
    auto* rangeRow = new QHBoxLayout(range);
    auto* all = new QRadioButton(QStringLiteral("&All"), range);
    auto* some = new QRadioButton(QStringLiteral("Pa&ges from"), range);
    auto* from = new QSpinBox(range);
    auto* to = new QSpinBox(range);
    all->setObjectName(QStringLiteral("AllPages"));
    some->setObjectName(QStringLiteral("SomePages"));
    from->setObjectName(QStringLiteral("FromPage"));
    to->setObjectName(QStringLiteral("ToPage"));
    // Set before the value, because a new spin box runs from 0 to 99 and would turn a remembered
    // page 120 into 99.
    from->setRange(1, 99999);
    to->setRange(1, 99999);
    // "All pages" is remembered as 0, which lies outside the box's range, so 1 is shown instead.
    from->setValue(std::max(1, last_.fromPage));
    to->setValue(std::max(1, last_.toPage));
    (last_.fromPage > 0 ? some : all)->setChecked(true);
    rangeRow->addWidget(all);
    rangeRow->addWidget(some);
    rangeRow->addWidget(from);
    rangeRow->addWidget(new QLabel(QStringLiteral("to"), range));
    rangeRow->addWidget(to);
    column->addWidget(range);
    // Typing a page picks the range.
    for (QSpinBox* box : {from, to}) {
        QObject::connect(box, &QSpinBox::valueChanged, &dialog, [some] { some->setChecked(true); });
    }

    auto* copiesBox = new QGroupBox(QStringLiteral("Copies"), &dialog);
    auto* copiesRow = new QHBoxLayout(copiesBox);
    auto* copies = new QSpinBox(copiesBox);
    copies->setObjectName(QStringLiteral("Copies"));
    copies->setRange(1, 999);
    copies->setValue(last_.copies);
    auto* collate = new QCheckBox(QStringLiteral("C&ollate"), copiesBox);
    collate->setObjectName(QStringLiteral("Collate"));
    collate->setChecked(last_.collate);
    copiesRow->addWidget(new QLabel(QStringLiteral("Number of copies"), copiesBox));
    copiesRow->addWidget(copies);
    copiesRow->addWidget(collate);
    column->addWidget(copiesBox);
    // A file is written once; copies are the printer's.
    auto fileChosen = [=] { copiesBox->setEnabled(!toFile->isChecked()); };
    // The button was set before the signal is connected, so the starting state needs this one
    // call; otherwise the copies box would stay enabled for a remembered file.
    fileChosen();
    QObject::connect(toFile, &QRadioButton::toggled, &dialog, fileChosen);

    // Reads the widgets into a fresh choice. The paper comes from printer_ for all three
    // destinations, so Printer Setup also decides the page size of the preview and the PDF.
    auto gather = [&] {
        ReportSetupChoice c;
        c.destination = toPrinter->isChecked() ? Destination::Printer
                        : toFile->isChecked()  ? Destination::File
                                               : Destination::Preview;
        c.fileName = toBytes(fileName->text());
        c.fromPage = some->isChecked() ? from->value() : 0;
        c.toPage = some->isChecked() ? to->value() : 0;
        // The box is merely disabled for a file and may still hold 3, so its value is overruled
        // here.
        c.copies = c.destination == Destination::File ? 1 : copies->value();
        c.collate = collate->isChecked();
        // The full rectangle follows the orientation: Letter gives 8.5 by 11 inches upright and 11
        // by 8.5 in landscape.
        const QRectF paper = printer_.pageLayout().fullRect(QPageLayout::Inch);
        c.paperWidth = paper.width();
        c.paperHeight = paper.height();
        return c;
    };
    // Filled by the OK handler alone, then copied out once the dialog has closed.
    ReportSetupChoice chosen;
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("&Help"));
    buttons->button(QDialogButtonBox::Help)->setObjectName(QStringLiteral("Help"));
    column->addWidget(buttons);
    auto showHelp = [this] {
        // Without a help object, the button and F1 do nothing.
        if (help_ != nullptr) {
            help_->keywordSearch("Report Setup");
        }
    };
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, &dialog, showHelp);
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_F1), &dialog), &QShortcut::activated,
                     &dialog, showHelp);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (toFile->isChecked() && fileName->text().isEmpty()) {
            fileName->setFocus();  // a file needs a name
            return;
        }
        ReportSetupChoice c = gather();
        // Works on the local copy, so a refusal leaves chosen untouched. An empty accept counts as
        // consent.
        if (accept && !accept(c)) {
            // The check may have completed the name before refusing, so "out" can come back as
            // "out.pdf"; the box shows the name that the question was about.
            fileName->setText(fromBytes(c.fileName));
            return;  // told why; the dialog stays open
        }
        chosen = c;
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        // In the folder of the last file, or at home: never wherever the
        // program happened to be started.
        QString start = fileName->text();
        if (start.isEmpty()) {
            start = QDir::homePath();
        } else if (QFileInfo(start).isRelative()) {
            // Only the last part of a relative name is kept: "sub/out.pdf" starts in the home
            // folder as "out.pdf".
            start = QDir::home().filePath(QFileInfo(start).fileName());
        }
        QFileDialog files(&dialog, QStringLiteral("Print to File"), start,
                          QStringLiteral("PDF files (*.pdf);;All files (*)"));
        files.setAcceptMode(QFileDialog::AcceptSave);
        files.setDefaultSuffix(QStringLiteral("pdf"));
        // Replacing is asked on OK, once.
        files.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
            fileName->setText(files.selectedFiles().constFirst());
            // Picking a file also picks the destination, as setting the text alone would leave
            // Printer or Preview selected.
            toFile->setChecked(true);
        }
    });
    QObject::connect(printerSetup, &QPushButton::clicked, &dialog, [&] {
        // Writes into printer_ directly. Only the label needs refreshing, because gather() reads
        // the paper when OK is pressed.
        if (runPrinterSetup(&dialog, printer_, printers)) {
            showPrinter();
        }
    });

    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    choice = chosen;
    last_ = chosen;
    return true;
}

ReportStatusWindow::~ReportStatusWindow() {
    delete window_;
}

void ReportStatusWindow::setParent(QWidget* parent) {
    if (parent != parent_) {
        delete window_;
        // The label is a child of the window and is deleted with it. Left set, it would have
        // update() write to a dead widget.
        label_ = nullptr;
        parent_ = parent;
    }
}

// Builds the window on first use and afterwards only resets and shows it again.
void ReportStatusWindow::open(const std::string& title) {
    if (window_ == nullptr) {
        window_ = new QDialog(parent_);
        window_->setObjectName(QStringLiteral("ReportStatus"));
        // The run goes on inside the command that started it: no other
        // command may start meanwhile, but every window repaints and the
        // Cancel button answers.
        window_->setWindowModality(Qt::ApplicationModal);
        auto* column = new QVBoxLayout(window_);
        label_ = new QLabel(window_);
        label_->setMinimumWidth(220);
        label_->setAlignment(Qt::AlignCenter);
        column->addWidget(label_);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), window_);
        cancel->setObjectName(QStringLiteral("Cancel"));
        column->addWidget(cancel, 0, Qt::AlignHCenter);
        // Sets a flag and nothing more. The click is handled during processEvents() in update(),
        // which then returns false, and the run ends from there.
        QObject::connect(cancel, &QPushButton::clicked, window_, [this] { cancelled_ = true; });
        // Closing the window cancels too.
        QObject::connect(window_, &QDialog::rejected, window_, [this] { cancelled_ = true; });
    }
    // The window is reused, so a cancel of the run before would otherwise end this one at its
    // first update().
    cancelled_ = false;
    window_->setWindowTitle(fromBytes(title));
    label_->clear();
    // show() returns at once and the layout goes on; exec() would wait here until the window was
    // closed.
    window_->show();
}

bool ReportStatusWindow::update(const std::string& text) {
    if (label_ != nullptr) {
        label_->setText(fromBytes(text));
    }
    // Repaints and clicks on Cancel are handled here, so the window answers only as often as the
    // run calls update(). The flag is read afterwards, so a click just handled already counts.
    QCoreApplication::processEvents();
    return !cancelled_;
}

void ReportStatusWindow::close() {
    if (window_ != nullptr) {
        // Only hidden, so the next open() can use it again.
        window_->hide();
    }
}

namespace {

// The zoom steps of the preview, in percent.
constexpr std::array<double, 15> kZoomSteps = {10,  15,  25,  33,  50,  67,  75, 100,
                                               125, 150, 200, 300, 400, 600, 800};
// Lies below the smallest step, so zooming out from 10 percent still goes to 5, and a large sheet
// can be fitted into a small window.
constexpr double kZoomMin = 5;
constexpr double kZoomMax = 800;

// A page of the preview, drawn at the zoom.
class PageView : public QWidget {
  public:
    PageView(double paperWidth, double paperHeight, QWidget* parent)
        : QWidget(parent), paperWidth_(paperWidth), paperHeight_(paperHeight) {
        setObjectName(QStringLiteral("PageView"));
    }
    void setPage(ReportPage page) {
        page_ = std::move(page);
        update();
    }
    // zoom_ is stored first because dpiX() and dpiY() use it. The fixed size lets the scroll area
    // decide on its bars: 8.5 inches at 96 dots per inch and 50 percent are 408 pixels.
    void setZoom(double zoom) {
        zoom_ = zoom;
        setFixedSize(static_cast<int>(std::lround(paperWidth_ * dpiX())),
                     static_cast<int>(std::lround(paperHeight_ * dpiY())));
        update();
    }
    double zoom() const { return zoom_; }
    // The page's size in pixels at 100 percent.
    QSizeF fullSize() const { return {paperWidth_ * logicalDpiX(), paperHeight_ * logicalDpiY()}; }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::gray);
        // An outline reaches one pixel past the rectangle's width and height, so one is taken off
        // to keep the right and bottom edges visible.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        // The zoom goes in as a resolution, not as a painter scale, so each font is drawn at its
        // own pixel size.
        paintPage(painter, page_, dpiX(), dpiY());
    }

  private:
    double dpiX() const { return logicalDpiX() * zoom_ / 100.0; }
    double dpiY() const { return logicalDpiY() * zoom_ / 100.0; }

    double paperWidth_;
    double paperHeight_;
    double zoom_ = 100;
    ReportPage page_;
};

// Ctrl with the wheel zooms.
class WheelZoom : public QObject {
  public:
    WheelZoom(QObject* parent, std::function<void(bool in)> zoom)
        : QObject(parent), zoom_(std::move(zoom)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // Only the direction counts: an event is one zoom step, however far the wheel was
                // turned.
                const int delta = wheel->angleDelta().y();
                if (delta != 0) {
                    zoom_(delta > 0);
                }
                // Swallows the event, even one without vertical movement, so the page does not
                // scroll while it is being zoomed.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void(bool)> zoom_;
};

// Page Up, Page Down, Home and End on the pages turn them.
class PageKeys : public QObject {
  public:
    PageKeys(QObject* parent, std::function<void(int key)> turn)
        : QObject(parent), turn_(std::move(turn)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Keys of the number pad carry KeypadModifier and are accepted as well. With Ctrl,
            // Shift or Alt the key goes on to the scroll area.
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
                switch (key->key()) {
                    case Qt::Key_PageUp:
                    case Qt::Key_PageDown:
                    case Qt::Key_Home:
                    case Qt::Key_End:
                        turn_(key->key());
                        // Swallowed, or the scroll area would also scroll the page that has just
                        // been turned.
                        return true;
                    default:
                        break;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void(int)> turn_;
};

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text,
                        const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(false);
    return b;
}

}  // namespace

// The handlers refer to this function's local variables. That holds because exec() returns only
// when the dialog is done, and the connections end with the dialog. Only the page shown is read
// from the spool.
void ReportPreviewWindow::show(const std::string& title, double zoomPercent,
                               const ReportSpool& pages, const std::function<void()>& print) {
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("ReportPreview"));
    dialog.setWindowTitle(fromBytes(title));
    auto* column = new QVBoxLayout(&dialog);
    auto* row = new QHBoxLayout;
    auto* printBtn = new QPushButton(QStringLiteral("&Print"), &dialog);
    printBtn->setObjectName(QStringLiteral("Print"));
    auto* prev = new QPushButton(QStringLiteral("P&revious"), &dialog);
    prev->setObjectName(QStringLiteral("Previous"));
    auto* next = new QPushButton(QStringLiteral("&Next"), &dialog);
    next->setObjectName(QStringLiteral("Next"));
    auto* where = new QLabel(&dialog);
    where->setObjectName(QStringLiteral("Where"));
    auto* goTo = new QSpinBox(&dialog);
    goTo->setObjectName(QStringLiteral("PageNumber"));
    goTo->setToolTip(QStringLiteral("Go to page"));
    auto* goToLabel = new QLabel(QStringLiteral("&Go to:"), &dialog);
    goToLabel->setBuddy(goTo);
    auto* zoomOut = toolButton(&dialog, "ZoomOut", QStringLiteral("Zoom &Out"),
                               QStringLiteral("Zoom out (Ctrl+-)"));
    auto* zoomIn = toolButton(&dialog, "ZoomIn", QStringLiteral("Zoom &In"),
                              QStringLiteral("Zoom in (Ctrl++)"));
    auto* wholePage = toolButton(&dialog, "WholePage", QStringLiteral("&Whole Page"),
                                 QStringLiteral("The whole page (Ctrl+0)"));
    auto* pageWidth = toolButton(&dialog, "PageWidth", QStringLiteral("Page Wi&dth"),
                                 QStringLiteral("The page's width (Ctrl+2)"));
    auto* zoomText = new QLabel(&dialog);
    zoomText->setObjectName(QStringLiteral("Zoom"));
    // Room for the widest text, so the label need not change its width when the zoom goes from 75
    // to 100.
    zoomText->setMinimumWidth(zoomText->fontMetrics().horizontalAdvance(QStringLiteral("8888 %")));
    auto* closeBtn = new QPushButton(QStringLiteral("&Close"), &dialog);
    closeBtn->setObjectName(QStringLiteral("Close"));
    row->addWidget(printBtn);
    row->addWidget(prev);
    row->addWidget(next);
    row->addWidget(where);
    row->addWidget(goToLabel);
    row->addWidget(goTo);
    row->addSpacing(12);
    row->addWidget(zoomOut);
    row->addWidget(zoomIn);
    row->addWidget(wholePage);
    row->addWidget(pageWidth);
    row->addWidget(zoomText);
    row->addStretch();
    row->addWidget(closeBtn);
    column->addLayout(row);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setObjectName(QStringLiteral("Pages"));
    scroll->setBackgroundRole(QPalette::Dark);
    scroll->setAlignment(Qt::AlignCenter);
    auto* view = new PageView(pages.paperWidth(), pages.paperHeight(), scroll);
    scroll->setWidget(view);
    column->addWidget(scroll, 1);

    // Every zoom change ends here, which keeps the view, the label and the two buttons in step.
    // The label is rounded but the view keeps the fraction: 63.4 is shown as 63.
    auto setZoom = [&](double zoom) {
        zoom = std::clamp(zoom, kZoomMin, kZoomMax);
        view->setZoom(zoom);
        zoomText->setText(QStringLiteral("%1 %").arg(std::lround(zoom)));
        zoomOut->setEnabled(zoom > kZoomMin + 0.01);
        zoomIn->setEnabled(zoom < kZoomMax - 0.01);
    };
    // Goes to the next step of the table, also from a fitted zoom between two: from 63.4, in gives
    // 67 and out gives 50. The searches take the first hit from either end, so the table must stay
    // in ascending order. The 0.01 keeps a tiny rounding difference from counting as a step.
    auto step = [&](bool in) {
        const double now = view->zoom();
        double to = now;
        if (in) {
            auto it = std::find_if(kZoomSteps.begin(), kZoomSteps.end(),
                                   [&](double z) { return z > now + 0.01; });
            to = it == kZoomSteps.end() ? kZoomMax : *it;
        } else {
            auto it = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(),
                                   [&](double z) { return z < now - 0.01; });
            to = it == kZoomSteps.rend() ? kZoomMin : *it;
        }
        setZoom(to);
    };
    // Room for the page in the scroll area, less a small border.
    auto room = [&] {
        // The viewport as it would be without scroll bars, so the answer does not depend on
        // whether the present zoom shows any. The lower limit of 1 keeps the fitted zoom above
        // zero in a very small window.
        const QSize full = scroll->maximumViewportSize();
        return QSizeF(std::max(1, full.width() - 8), std::max(1, full.height() - 8));
    };
    auto fitPage = [&] {
        const QSizeF r = room();
        const QSizeF page = view->fullSize();
        // The tighter side decides. Letter at 96 dots per inch is 816 by 1056 pixels; in a room of
        // 900 by 660 that is the smaller of 110.3 and 62.5 percent.
        setZoom(100.0 * std::min(r.width() / page.width(), r.height() / page.height()));
    };
    auto fitWidth = [&] {
        const QSizeF r = room();
        const QSizeF page = view->fullSize();
        double zoom = 100.0 * r.width() / page.width();
        if (page.height() * zoom / 100.0 > r.height()) {
            // Taller than the room: the vertical scroll bar takes its part.
            const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            // With the same page and room, 110.3 percent would make the page 1165 pixels high, so
            // a bar is needed. If it is 16 pixels wide, the zoom becomes 884 / 816, or 108.3
            // percent.
            zoom = 100.0 * (r.width() - bar) / page.width();
        }
        setZoom(zoom);
    };
    QObject::connect(zoomIn, &QToolButton::clicked, &dialog, [&] { step(true); });
    QObject::connect(zoomOut, &QToolButton::clicked, &dialog, [&] { step(false); });
    QObject::connect(wholePage, &QToolButton::clicked, &dialog, fitPage);
    QObject::connect(pageWidth, &QToolButton::clicked, &dialog, fitWidth);
    auto shortcut = [&](const QKeySequence& keys, const std::function<void()>& act) {
        auto* s = new QShortcut(keys, &dialog);
        QObject::connect(s, &QShortcut::activated, &dialog, act);
    };
    shortcut(QKeySequence::ZoomIn, [&] { step(true); });
    // Many keyboards have plus on the shifted equals key, so Ctrl with that key zooms in without
    // Shift as well.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [&] { step(true); });
    shortcut(QKeySequence::ZoomOut, [&] { step(false); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), fitPage);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_1), [&] { setZoom(100); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_2), fitWidth);
    // Wheel events reach the viewport before the scroll area handles them, so the filter sits
    // there. The dialog owns it.
    scroll->viewport()->installEventFilter(new WheelZoom(&dialog, step));
    setZoom(zoomPercent);

    // An empty report counts as one blank page, which keeps count - 1 and the range of the page
    // box valid.
    const std::size_t count = std::max<std::size_t>(1, pages.count());
    std::size_t page = 0;
    // Brings the view, the text, the buttons and the page box in line with page, which counts from
    // 0 while the box counts from 1. Whoever changes page must call this afterwards.
    auto showPage = [&] {
        if (page < pages.count()) {
            view->setPage(pages.page(page));
        }
        // The count is tested first because number(0) throws on an empty spool. If pages 3 to 5
        // were chosen, the second one reads "Page 4 (pages 3 to 5)" while the page box shows 2.
        if (pages.count() == 0 || pages.wholeReport()) {
            where->setText(QStringLiteral("Page %1 of %2").arg(page + 1).arg(count));
        } else {
            // The chosen pages, numbered as printed.
            where->setText(QStringLiteral("Page %1 (pages %2 to %3)")
                               .arg(pages.number(page))
                               .arg(pages.number(0))
                               .arg(pages.number(pages.count() - 1)));
        }
        prev->setEnabled(page > 0);
        next->setEnabled(page + 1 < count);
        // Without it, setValue would emit valueChanged and run showPage() again from inside
        // itself.
        const QSignalBlocker quiet(goTo);
        goTo->setValue(static_cast<int>(page) + 1);
    };
    goTo->setRange(1, static_cast<int>(std::min<std::size_t>(count, INT_MAX)));
    showPage();
    QObject::connect(goTo, &QSpinBox::valueChanged, &dialog, [&](int n) {
        page = static_cast<std::size_t>(std::clamp<int>(n, 1, static_cast<int>(count)) - 1);
        showPage();
    });
    // Installed on the scroll area itself, since that has the focus and gets the keys. The last
    // branch is Page Down; at either end the page stays.
    scroll->installEventFilter(new PageKeys(&dialog, [&](int key) {
        if (key == Qt::Key_Home) {
            page = 0;
        } else if (key == Qt::Key_End) {
            page = count - 1;
        } else if (key == Qt::Key_PageUp) {
            page = page > 0 ? page - 1 : 0;
        } else if (page + 1 < count) {
            ++page;
        }
        showPage();
    }));
    // A stray Enter must not send the whole report to the printer: no
    // button is the default, and the focus starts on the pages.
    for (QPushButton* b : {printBtn, prev, next, closeBtn}) {
        // Push buttons in a dialog are auto-default unless told otherwise, so clearing the default
        // alone would not be enough.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    scroll->setFocusPolicy(Qt::StrongFocus);
    scroll->setFocus();
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [&] { dialog.accept(); });
    shortcut(QKeySequence(Qt::Key_F1), [this] {
        if (help_ != nullptr) {
            help_->keywordSearch("Preview");
        }
    });
    QObject::connect(prev, &QPushButton::clicked, &dialog, [&] {
        // Needs no check: showPage() disables the button on the first page, so the unsigned number
        // cannot drop below 0. Next relies on the same rule at the last page.
        --page;
        showPage();
    });
    QObject::connect(next, &QPushButton::clicked, &dialog, [&] {
        ++page;
        showPage();
    });
    QObject::connect(closeBtn, &QPushButton::clicked, &dialog, &QDialog::accept);
    // A failure is reported by print itself; the preview stays open.
    QObject::connect(printBtn, &QPushButton::clicked, &dialog, [&] { print(); });
    // Follows the zoom set above, since the view's width depends on it: 816 pixels give a window
    // 876 wide, and anything beyond 840 stops at 900.
    dialog.resize(std::min(view->width() + 60, 900), 700);
    dialog.exec();
}

// The setup dialog and the output are given the same printer_, so what the user sets is what the
// job prints with.
ReportServicesQt::ReportServicesQt(QWidget* parent, const PrinterNames& printers)
    : printer_(QPrinter::HighResolution),
      setup_(parent, printer_, printers),
      status_(parent),
      preview_(parent),
      output_(printer_, printers) {}

void ReportServicesQt::setParent(QWidget* parent) {
    setup_.setParent(parent);
    status_.setParent(parent);
    preview_.setParent(parent);
}

void ReportServicesQt::setHelp(IHelp* help) {
    setup_.setHelp(help);
    preview_.setHelp(help);
}

// The pointers lead into this object, which must therefore outlive every run that uses them. The
// last one, messages, stays null for the caller to fill in.
ReportServices ReportServicesQt::services() {
    return ReportServices{&setup_, &status_, &preview_, &output_, &metric_, nullptr};
}

}  // namespace kv::qt
