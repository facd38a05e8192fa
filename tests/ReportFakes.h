#pragma once
// Fakes of the report system's services: a fixed-width metric, a scripted
// setup answer, a status window that can cancel at a page, a recording
// preview and output.

#include <functional>
#include <string>
#include <vector>

#include "platform/Report.h"

namespace kvtest {

// Every character is a tenth of an inch wide, whatever the font.
struct FixedMetric : kv::ITextMetric {
    double width(const kv::DisplayFont&, std::string_view text) const override {
        return 0.1 * static_cast<double>(text.size());
    }
};

struct FakeReportSetup : kv::IReportSetup {
    bool ok = true;
    kv::ReportSetupChoice answer;
    std::vector<std::string> titles;
    bool run(const std::string& title, kv::ReportSetupChoice& choice) override {
        titles.push_back(title);
        if (ok) {
            choice = answer;
        }
        return ok;
    }
};

struct FakeReportStatus : kv::IReportStatus {
    std::vector<std::string> shown;  // "open: title", texts, "close"
    std::string cancelAt;            // the text at which the user presses Cancel
    void open(const std::string& title) override { shown.push_back("open: " + title); }
    bool update(const std::string& text) override {
        shown.push_back(text);
        return text != cancelAt;
    }
    void close() override { shown.emplace_back("close"); }
};

struct FakeReportPreview : kv::IReportPreview {
    std::vector<std::string> titles;
    double zoom = 0;
    kv::ReportDocument doc;
    bool printFromPreview = false;
    void show(const std::string& title, double zoomPercent, const kv::ReportDocument& d,
              const std::function<void()>& print) override {
        titles.push_back(title);
        zoom = zoomPercent;
        doc = d;
        if (printFromPreview) {
            print();
        }
    }
};

struct FakeReportOutput : kv::IReportOutput {
    std::vector<std::string> calls;  // "printer" or "file NAME"
    kv::ReportDocument doc;
    kv::SystemPrinterSettings printer;
    void toPrinter(const kv::ReportDocument& d, const kv::ReportSetupChoice&,
                   const kv::SystemPrinterSettings& p) override {
        calls.emplace_back("printer");
        doc = d;
        printer = p;
    }
    void toFile(const kv::ReportDocument& d, const kv::ReportSetupChoice& c,
                const kv::SystemPrinterSettings& p) override {
        calls.push_back("file " + c.fileName);
        doc = d;
        printer = p;
    }
};

struct FakeReport {
    FixedMetric metric;
    FakeReportSetup setup;
    FakeReportStatus status;
    FakeReportPreview preview;
    FakeReportOutput output;
    kv::ReportServices services{&setup, &status, &preview, &output, &metric};
};

// The texts of a page, in the order printed.
inline std::vector<std::string> texts(const kv::ReportPage& page) {
    std::vector<std::string> out;
    for (const auto& item : page.items) {
        out.push_back(item.text);
    }
    return out;
}

}  // namespace kvtest
