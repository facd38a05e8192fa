#pragma once
// The report system's dialogs, text measurement and outputs on Qt Print
// Support: the setup dialog, the status window with Cancel, the modal
// preview, and output to a printer or to a PDF file.

#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <memory>
#include <optional>

#include "platform/Report.h"

class QLabel;

namespace kv::qt {

// Widths measured at a high resolution, without hinting, as on paper.
class TextMetric : public ITextMetric {
  public:
    TextMetric();
    double width(const DisplayFont& font, std::string_view text) const override;

  private:
    QImage device_;
};

// Draws one recorded page; the painter's device gives the resolution.
void paintPage(QPainter& painter, const ReportPage& page, double dotsPerInchX, double dotsPerInchY);

// The report's pages as a PDF document; pages past the document are left out.
QByteArray pdfBytes(const ReportDocument& doc, const ReportSetupChoice& choice,
                    const SystemPrinterSettings& printer);

class ReportSetupDialog : public IReportSetup {
  public:
    ReportSetupDialog(QWidget* parent, QPrinter& printer) : parent_(parent), printer_(printer) {}
    bool run(const std::string& title, ReportSetupChoice& choice) override;

  private:
    QWidget* parent_;
    QPrinter& printer_;
    ReportSetupChoice last_;  // the dialog opens on the previous choice
};

class ReportStatusWindow : public IReportStatus {
  public:
    explicit ReportStatusWindow(QWidget* parent) : parent_(parent) {}
    ~ReportStatusWindow() override;
    void open(const std::string& title) override;
    bool update(const std::string& text) override;
    void close() override;

  private:
    QWidget* parent_;
    QDialog* window_ = nullptr;
    QLabel* label_ = nullptr;
    bool cancelled_ = false;
};

class ReportPreviewWindow : public IReportPreview {
  public:
    explicit ReportPreviewWindow(QWidget* parent) : parent_(parent) {}
    void show(const std::string& title, double zoomPercent, const ReportDocument& doc,
              const std::function<void()>& print) override;

  private:
    QWidget* parent_;
};

class ReportOutput : public IReportOutput {
  public:
    explicit ReportOutput(QPrinter& printer) : printer_(printer) {}
    void toPrinter(const ReportDocument& doc, const ReportSetupChoice& choice,
                   const SystemPrinterSettings& printer) override;
    void toFile(const ReportDocument& doc, const ReportSetupChoice& choice,
                const SystemPrinterSettings& printer) override;

  private:
    QPrinter& printer_;
};

// All of them, sharing one printer.
class ReportServicesQt {
  public:
    explicit ReportServicesQt(QWidget* parent);
    ReportServices services();

  private:
    QPrinter printer_;
    TextMetric metric_;
    ReportSetupDialog setup_;
    ReportStatusWindow status_;
    ReportPreviewWindow preview_;
    ReportOutput output_;
};

}  // namespace kv::qt
