#pragma once
// The report system's dialogs, text measurement and outputs on Qt Print
// Support: the setup dialog, the status window with Cancel, the modal
// preview with zoom, the printer setup, and output to a printer or to a PDF
// file, page by page.

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Interfaces.h"
#include "printing/Report.h"

namespace kv::qt {

// The names of the installed printers.
using PrinterNames = std::function<QStringList()>;
PrinterNames installedPrinters();

// The report font on paper: no hinting, no shaping (so no ligatures: the
// PDF's text is the text as printed, letter for letter).
QFont paperFont(const DisplayFont& font);
// A text as it goes on paper. Without shaping a combining mark would stand
// apart from its letter: each letter and its marks are composed into one
// character wherever Unicode has it (e + U+0301 is e acute), as the view
// shows them.
QString paperText(std::string_view text);

// Widths measured at a high resolution, as on paper.
class TextMetric : public ITextMetric {
  public:
    TextMetric();
    double width(const DisplayFont& font, std::string_view text) const override;

  private:
    QImage device_;
    struct Cached;
    mutable std::shared_ptr<Cached> cached_;  // the metrics of the last font
};

// Draws one recorded page; the painter's device gives the resolution.
void paintPage(QPainter& painter, const ReportPage& page, double dotsPerInchX, double dotsPerInchY);

class ReportSetupDialog : public IReportSetup {
  public:
    ReportSetupDialog(QWidget* parent, QPrinter& printer, PrinterNames printers)
        : parent_(parent), printer_(printer), printers_(std::move(printers)) {}
    bool run(const std::string& title, ReportSetupChoice& choice,
             const std::function<bool(ReportSetupChoice&)>& accept) override;
    // What Help and F1 open; none by default.
    void setHelp(IHelp* help) { help_ = help; }
    void setParent(QWidget* parent) { parent_ = parent; }

  private:
    QWidget* parent_;
    QPrinter& printer_;
    PrinterNames printers_;
    IHelp* help_ = nullptr;
    ReportSetupChoice last_;  // the dialog opens on the previous choice
};

// The printer's own settings (which printer, paper, orientation, two-sided),
// applied to the printer on OK. False on Cancel.
bool runPrinterSetup(QWidget* parent, QPrinter& printer, const QStringList& printers);

class ReportStatusWindow : public IReportStatus {
  public:
    explicit ReportStatusWindow(QWidget* parent) : parent_(parent) {}
    ~ReportStatusWindow() override;
    ReportStatusWindow(const ReportStatusWindow&) = delete;
    ReportStatusWindow& operator=(const ReportStatusWindow&) = delete;
    void open(const std::string& title) override;
    bool update(const std::string& text) override;
    void close() override;
    // The window is made again for the new parent.
    void setParent(QWidget* parent);

  private:
    QWidget* parent_;
    // Its parent may delete it first.
    QPointer<QDialog> window_;
    QPointer<QLabel> label_;
    bool cancelled_ = false;
};

class ReportPreviewWindow : public IReportPreview {
  public:
    explicit ReportPreviewWindow(QWidget* parent) : parent_(parent) {}
    void show(const std::string& title, double zoomPercent, const ReportSpool& pages,
              const std::function<void()>& print) override;
    // What F1 opens; none by default.
    void setHelp(IHelp* help) { help_ = help; }
    void setParent(QWidget* parent) { parent_ = parent; }

  private:
    QWidget* parent_;
    IHelp* help_ = nullptr;
};

class ReportOutput : public IReportOutput {
  public:
    ReportOutput(QPrinter& printer, PrinterNames printers)
        : printer_(printer), printers_(std::move(printers)) {}
    std::unique_ptr<IPageWriter> printer(const ReportSetupChoice& choice,
                                         const SystemPrinterSettings& printer) override;
    std::unique_ptr<IPageWriter> file(const ReportSetupChoice& choice,
                                      const SystemPrinterSettings& printer) override;

  private:
    QPrinter& printer_;
    PrinterNames printers_;
};

// All of them, sharing one printer.
class ReportServicesQt {
  public:
    explicit ReportServicesQt(QWidget* parent, const PrinterNames& printers = installedPrinters());
    ReportServices services();
    // The help that the setup dialog and the preview open.
    void setHelp(IHelp* help);
    // The window the dialogs are centred on and modal to.
    void setParent(QWidget* parent);

  private:
    QPrinter printer_;
    TextMetric metric_;
    ReportSetupDialog setup_;
    ReportStatusWindow status_;
    ReportPreviewWindow preview_;
    ReportOutput output_;
};

}  // namespace kv::qt
