/*
 * Measures, draws and delivers a laid-out report. Item positions are inches from the paper's
 * corner, and paintPage() turns them into device dots for the preview, the PDF and the printer
 * alike, so all three show the same layout. The setup dialog fills a choice with destination, page
 * range and paper size, and both outputs read the range through pageRange(). Setup and printing
 * share one QPrinter, so the printer picked in the dialog is the one printed on. A print that
 * fails from the preview is thrown on after the preview's dialog has closed.
 */
#include "ReportSystem.h"

#include <cmath>

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Failure.h"
#include "platform/SaveFile.h"
#include "platform/qt/QtFont.h"
#include "platform/qt/QtViews.h"

namespace kv::qt {

namespace {

// Dots per inch, used both for measuring text and for the PDF. At this resolution rounding to
// whole dots hardly shows in a width.
constexpr int kMeasureDpi = 1200;

// Measuring and painting both take their font from here. Hinting would fit glyphs to the pixels of
// one device, and widths measured at 1200 dpi would then not hold on a coarse screen.
QFont paperFont(const DisplayFont& font) {
    QFont f = toQFont(font);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The pages the choice asks for, as indexes.
std::pair<std::size_t, std::size_t> pageRange(const ReportDocument& doc,
                                              const ReportSetupChoice& choice) {
    // A half-open range, counted from 0, where a page number of 0 in the choice means no limit.
    // Pages 3 to 5 of 10 give {2, 5}, that is indexes 2, 3 and 4.
    std::size_t from = 0;
    std::size_t to = doc.pages.size();
    if (choice.fromPage > 0) {
        from = std::min(doc.pages.size(), static_cast<std::size_t>(choice.fromPage - 1));
    }
    if (choice.toPage > 0) {
        to = std::min(to, static_cast<std::size_t>(choice.toPage));
    }
    // Keeps the range from running backwards: from page 5 to page 3 gives {4, 4}, which is empty.
    // A first page past the end also gives an empty range.
    return {from, std::max(from, to)};
}

// A page widget of the preview, drawn at the zoom.
class PageView : public QWidget {
  public:
    // The widget has the size of the whole sheet, and the scroll area around it shows a part.
    // Paper 8.5 inches wide at 96 dpi and a zoom of 50 is 8.5 * 48 = 408 pixels wide.
    PageView(const ReportDocument& doc, double zoom, QWidget* parent)
        : QWidget(parent), doc_(doc), zoom_(zoom) {
        const double dpi = logicalDpiX() * zoom_ / 100.0;
        setFixedSize(static_cast<int>(doc_.paperWidth * dpi),
                     static_cast<int>(doc_.paperHeight * logicalDpiY() * zoom_ / 100.0));
        (void)dpi;
    }
    void setPage(std::size_t page) {
        page_ = page;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::gray);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        // A document without pages leaves page_ at 0, which is out of range here: just the white
        // sheet and its border are drawn.
        if (page_ < doc_.pages.size()) {
            paintPage(painter, doc_.pages[page_], logicalDpiX() * zoom_ / 100.0,
                      logicalDpiY() * zoom_ / 100.0);
        }
    }

  private:
    // A reference, not a copy: the document must outlive the widget.
    const ReportDocument& doc_;
    double zoom_;
    std::size_t page_ = 0;
};

}  // namespace

// The one-pixel image is not drawn on; it lends its resolution to the font metrics. Images state
// it in dots per metre: 1200 / 0.0254 rounds to 47244, which reads back as 1200 dpi.
TextMetric::TextMetric() : device_(1, 1, QImage::Format_RGB32) {
    const int dpm = static_cast<int>(std::lround(kMeasureDpi / 0.0254));
    device_.setDotsPerMeterX(dpm);
    device_.setDotsPerMeterY(dpm);
}

// The advance comes in dots of the measuring device, and dividing by its dpi gives inches: 600
// dots are 0.5 inch. Layout in inches fits whatever device paints it later.
double TextMetric::width(const DisplayFont& font, std::string_view text) const {
    const QFontMetricsF metrics(paperFont(font), &device_);
    return metrics.horizontalAdvance(fromBytes(text)) / device_.logicalDpiX();
}

// The caller gives the scale, so the painter's origin must be the corner of the paper and its
// units device dots. The two directions have their own scale, as a device may differ between them.
void paintPage(QPainter& painter, const ReportPage& page, double dotsPerInchX,
               double dotsPerInchY) {
    const QPalette palette = QGuiApplication::palette();
    for (const ReportItem& item : page.items) {
        QFont font = paperFont(item.font);
        // Sizes are points on paper, whatever the device's own resolution.
        font.setPixelSize(
            std::max(1, static_cast<int>(std::lround(item.font.size * dotsPerInchY / 72.0))));
        // The pixel size set above replaces the point size, so the device's own dpi has no say: 12
        // points at 96 dots per inch are 16 pixels. The lower bound of 1 is there because QFont
        // takes no pixel size of 0.
        painter.setFont(font);
        painter.setPen(toQColor(item.font.color, palette));
        // The rectangle is far wider than any paper, so the width does not limit the text; the
        // item's height serves to centre it vertically.
        const QRectF line(item.x * dotsPerInchX, item.top * dotsPerInchY, 1e6,
                          item.height * dotsPerInchY);
        painter.drawText(line,
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip | Qt::TextSingleLine,
                         fromBytes(item.text));
    }
}

// Renders the chosen pages into memory. Of the choice just the page range is used: copies and
// collation do not apply here.
QByteArray pdfBytes(const ReportDocument& doc, const ReportSetupChoice& choice,
                    const SystemPrinterSettings& printer) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The block ends the painter and then the writer before the bytes are returned. The PDF is
        // complete only once painting has ended.
        QPdfWriter pdf(&buffer);
        pdf.setTitle(fromBytes(printer.Title));
        pdf.setCreator(QCoreApplication::applicationName());
        pdf.setResolution(kMeasureDpi);
        pdf.setPageSize(QPageSize(QSizeF(doc.paperWidth, doc.paperHeight), QPageSize::Inch));
        // Without margins the painter's origin is the corner of the paper, which the item
        // positions count from.
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&pdf);
        const auto [from, to] = pageRange(doc, choice);
        for (std::size_t i = from; i < to; ++i) {
            // Painting starts on a first page that is already there, so a new one is asked for
            // only before the later pages.
            if (i > from) {
                pdf.newPage();
            }
            paintPage(painter, doc.pages[i], pdf.resolution(), pdf.resolution());
        }
    }
    return bytes;
}

void ReportOutput::toFile(const ReportDocument& doc, const ReportSetupChoice& choice,
                          const SystemPrinterSettings& printer) {
    // The whole PDF is made before the file is opened, so an error while rendering leaves the
    // target untouched.
    const QByteArray bytes = pdfBytes(doc, choice, printer);
    // Written beside the target and renamed over it when complete.
    SaveFile file(choice.fileName);
    if (!file.open()) {
        throw Failure("Cannot create file " + choice.fileName);
    }
    file.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    file.commit();
}

// Draws straight onto the shared printer. The job settings are made before begin(), since the
// painter starts the print job with them.
void ReportOutput::toPrinter(const ReportDocument& doc, const ReportSetupChoice& choice,
                             const SystemPrinterSettings& printer) {
    const auto [from, to] = pageRange(doc, choice);
    if (from >= to) {
        return;  // nothing laid out: no blank sheet
    }
    printer_.setDocName(fromBytes(printer.Title));
    printer_.setCopyCount(choice.copies);
    printer_.setCollateCopies(choice.collate);
    printer_.setFullPage(true);  // positions are from the paper's edges
    printer_.setOutputFileName(QString());
    QPainter painter;
    if (!painter.begin(&printer_)) {
        throw Failure("Cannot print to " + toBytes(printer_.printerName()));
    }
    const QRectF paper = printer_.paperRect(QPrinter::DevicePixel);
    // The scale comes from the sheet the printer really has, not from its nominal dpi: 5100 dots
    // across a document 8.5 inches wide give 600 per inch. If the paper differs from the one laid
    // out for, the page is stretched or shrunk to it.
    const double dpiX = paper.width() / doc.paperWidth;
    const double dpiY = paper.height() / doc.paperHeight;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) {
            printer_.newPage();
        }
        paintPage(painter, doc.pages[i], dpiX, dpiY);
    }
    painter.end();
}

// Shows the dialog filled from the last accepted choice and blocks until it is closed. On cancel
// it gives false, with choice and last_ unchanged. The child widgets belong to the dialog and go
// with it, so none is deleted by hand.
bool ReportSetupDialog::run(const std::string& title, ReportSetupChoice& choice) {
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("ReportSetup"));
    dialog.setWindowTitle(fromBytes(title));
    auto* column = new QVBoxLayout(&dialog);

    auto* dest = new QGroupBox(QStringLiteral("Destination"), &dialog);
    auto* destGrid = new QGridLayout(dest);
    auto* toPrinter = new QRadioButton(QStringLiteral("&Printer"), dest);
    auto* toPreview = new QRadioButton(QStringLiteral("Pre&view"), dest);
    auto* toFile = new QRadioButton(QStringLiteral("&File"), dest);
    auto* fileName = new QLineEdit(fromBytes(last_.fileName), dest);
    fileName->setObjectName(QStringLiteral("FileName"));
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), dest);
    auto* printerName = new QLabel(dest);
    auto* printerSetup = new QPushButton(QStringLiteral("Printer &Setup..."), dest);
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
    using Destination = ReportSetupChoice::Destination;
    switch (last_.destination) {
        case Destination::Printer:
            toPrinter->setChecked(true);
            break;
        case Destination::File:
            toFile->setChecked(true);
            break;
        case Destination::Preview:
            toPreview->setChecked(true);
            break;
    }
    // Called again after the printer dialog, as the printer may have changed. Capturing by
    // reference works here because exec() returns before these locals end.
    auto showPrinter = [&] {
        printerName->setText(printer_.printerName().isEmpty() ? QStringLiteral("(no printer)")
                                                              : printer_.printerName());
    };
    showPrinter();

    auto* range = new QGroupBox(QStringLiteral("Pages"), &dialog);
    auto* rangeRow = new QHBoxLayout(range);
    auto* all = new QRadioButton(QStringLiteral("&All"), range);
    auto* some = new QRadioButton(QStringLiteral("Pa&ges from"), range);
    auto* from = new QSpinBox(range);
    auto* to = new QSpinBox(range);
    from->setRange(1, 99999);
    to->setRange(1, 99999);
    // A stored 0 means all pages, which the spin boxes cannot show, as they start at 1.
    from->setValue(std::max(1, last_.fromPage));
    to->setValue(std::max(1, last_.toPage));
    (last_.fromPage > 0 ? some : all)->setChecked(true);
    rangeRow->addWidget(all);
    rangeRow->addWidget(some);
    rangeRow->addWidget(from);
    rangeRow->addWidget(new QLabel(QStringLiteral("to"), range));
    rangeRow->addWidget(to);
    column->addWidget(range);

    auto* copiesBox = new QGroupBox(QStringLiteral("Copies"), &dialog);
    auto* copiesRow = new QHBoxLayout(copiesBox);
    auto* copies = new QSpinBox(copiesBox);
    copies->setRange(1, 999);
    copies->setValue(last_.copies);
    auto* collate = new QCheckBox(QStringLiteral("C&ollate"), copiesBox);
    collate->setChecked(last_.collate);
    copiesRow->addWidget(new QLabel(QStringLiteral("Number of copies"), copiesBox));
    copiesRow->addWidget(copies);
    copiesRow->addWidget(collate);
    column->addWidget(copiesBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    column->addWidget(buttons);
    // OK does not close the dialog by itself: accept() is called just when the input can be used.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (toFile->isChecked() && fileName->text().isEmpty()) {
            fileName->setFocus();  // a file needs a name
            return;
        }
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString name =
            QFileDialog::getSaveFileName(&dialog, QStringLiteral("Print to File"), fileName->text(),
                                         QStringLiteral("PDF files (*.pdf);;All files (*)"));
        // The name is empty when the file dialog was cancelled; then the old name and destination
        // stay. A picked name also selects File, so the user need not do so.
        if (!name.isEmpty()) {
            fileName->setText(name);
            toFile->setChecked(true);
        }
    });
    QObject::connect(printerSetup, &QPushButton::clicked, &dialog, [&] {
        // The printer, its paper, duplex and its own options.
        QPrintDialog print(&printer_, &dialog);
        // Destination and pages are asked for in this dialog, so the printer dialog does not offer
        // them a second time.
        print.setOption(QAbstractPrintDialog::PrintToFile, false);
        print.setOption(QAbstractPrintDialog::PrintPageRange, false);
        if (print.exec() == QDialog::Accepted) {
            showPrinter();
        }
    });

    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    choice.destination = toPrinter->isChecked() ? Destination::Printer
                         : toFile->isChecked()  ? Destination::File
                                                : Destination::Preview;
    choice.fileName = toBytes(fileName->text());
    // 0 stands for no limit, as pageRange() reads it, whatever the spin boxes show while All is
    // chosen.
    choice.fromPage = some->isChecked() ? from->value() : 0;
    choice.toPage = some->isChecked() ? to->value() : 0;
    choice.copies = copies->value();
    choice.collate = collate->isChecked();
    // Read after the dialog has closed, so that paper picked under Printer Setup counts. It is the
    // full sheet in inches, margins included, and matches the units of the layout.
    const QRectF paper = printer_.pageLayout().fullRect(QPageLayout::Inch);
    choice.paperWidth = paper.width();
    choice.paperHeight = paper.height();
    last_ = choice;
    return true;
}

ReportStatusWindow::~ReportStatusWindow() {
    delete window_;
}

// The window is built at the first call and reused later. The cancel mark is reset each time, or a
// cancelled report would stop the next one at its first update.
void ReportStatusWindow::open(const std::string& title) {
    if (window_ == nullptr) {
        window_ = new QDialog(parent_);
        window_->setObjectName(QStringLiteral("ReportStatus"));
        auto* column = new QVBoxLayout(window_);
        label_ = new QLabel(window_);
        label_->setMinimumWidth(220);
        label_->setAlignment(Qt::AlignCenter);
        column->addWidget(label_);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), window_);
        cancel->setObjectName(QStringLiteral("Cancel"));
        column->addWidget(cancel, 0, Qt::AlignHCenter);
        QObject::connect(cancel, &QPushButton::clicked, window_, [this] { cancelled_ = true; });
        // Closing the window cancels too.
        QObject::connect(window_, &QDialog::rejected, window_, [this] { cancelled_ = true; });
    }
    cancelled_ = false;
    window_->setWindowTitle(fromBytes(title));
    label_->clear();
    // show() returns at once, unlike exec(), so the caller's work goes on while the window is up.
    window_->show();
}

// A click on Cancel is noticed only while events are processed here, so long work has to call this
// often and stop when it gives false. It also works before a window was opened.
bool ReportStatusWindow::update(const std::string& text) {
    if (label_ != nullptr) {
        label_->setText(fromBytes(text));
    }
    QCoreApplication::processEvents();
    return !cancelled_;
}

// Hidden rather than deleted, since open() shows the same window again.
void ReportStatusWindow::close() {
    if (window_ != nullptr) {
        window_->hide();
    }
}

// Blocks until the preview is closed. The document is read for as long as that takes, and print
// runs from inside the dialog's event loop, with the preview still open.
void ReportPreviewWindow::show(const std::string& title, double zoomPercent,
                               const ReportDocument& doc, const std::function<void()>& print) {
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("ReportPreview"));
    dialog.setWindowTitle(fromBytes(title));
    auto* column = new QVBoxLayout(&dialog);
    auto* row = new QHBoxLayout;
    auto* printBtn = new QPushButton(QStringLiteral("&Print"), &dialog);
    printBtn->setObjectName(QStringLiteral("Print"));
    auto* prev = new QPushButton(QStringLiteral("P&revious"), &dialog);
    auto* next = new QPushButton(QStringLiteral("&Next"), &dialog);
    auto* where = new QLabel(&dialog);
    auto* closeBtn = new QPushButton(QStringLiteral("&Close"), &dialog);
    row->addWidget(printBtn);
    row->addWidget(prev);
    row->addWidget(next);
    row->addWidget(where);
    row->addStretch();
    row->addWidget(closeBtn);
    column->addLayout(row);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setBackgroundRole(QPalette::Dark);
    scroll->setAlignment(Qt::AlignHCenter);
    auto* view = new PageView(doc, zoomPercent, scroll);
    scroll->setWidget(view);
    column->addWidget(scroll, 1);

    // At least 1, so an empty document reads "Page 1 of 1" over a blank sheet, with both page
    // buttons off.
    const std::size_t count = std::max<std::size_t>(1, doc.pages.size());
    std::size_t page = 0;
    auto showPage = [&] {
        view->setPage(page);
        where->setText(QStringLiteral("Page %1 of %2").arg(page + 1).arg(count));
        // These two lines keep page in range: the handlers below do not check, and --page at 0
        // would wrap round to a huge unsigned number.
        prev->setEnabled(page > 0);
        next->setEnabled(page + 1 < count);
    };
    showPage();
    QObject::connect(prev, &QPushButton::clicked, &dialog, [&] {
        --page;
        showPage();
    });
    QObject::connect(next, &QPushButton::clicked, &dialog, [&] {
        ++page;
        showPage();
    });
    QObject::connect(closeBtn, &QPushButton::clicked, &dialog, &QDialog::accept);
    std::string failure;
    QObject::connect(printBtn, &QPushButton::clicked, &dialog, [&] {
        // Exceptions must not travel through Qt's event loop. The message is kept, the dialog is
        // ended, and the failure is thrown again below, once exec() has returned.
        try {
            print();
        } catch (const Failure& e) {
            // Reported once the preview has closed, by the command's guard.
            failure = e.what();
            dialog.reject();
        }
    });
    // A little wider than the page for the scroll bar and frame, but at most 900: a page of 408
    // pixels gives 468, one of 1000 gives 900 and is scrolled.
    dialog.resize(std::min(view->width() + 60, 900), 700);
    dialog.exec();
    if (!failure.empty()) {
        throw Failure(failure);
    }
}

// The one printer goes to both the setup dialog and the output, so a change made in the first
// takes effect in the second.
ReportServicesQt::ReportServicesQt(QWidget* parent)
    : printer_(QPrinter::HighResolution),
      setup_(parent, printer_),
      status_(parent),
      preview_(parent),
      output_(printer_) {}

// The pointers lead to members of this object, so they are valid only while it lives.
ReportServices ReportServicesQt::services() {
    return ReportServices{&setup_, &status_, &preview_, &output_, &metric_};
}

}  // namespace kv::qt
