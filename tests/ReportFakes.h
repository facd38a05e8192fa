#pragma once
// Fakes of the report system's services: a fixed-width metric, a scripted
// setup answer, a status window that can cancel at a page, a recording
// preview and output.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Failure.h"
#include "printing/Report.h"

namespace kvtest {

// Every character is a tenth of an inch wide, whatever the font.
struct FixedMetric : kv::ITextMetric {
    mutable long long calls = 0;     // widths asked for
    mutable long long measured = 0;  // characters measured in all
    double width(const kv::DisplayFont&, std::string_view text) const override {
        ++calls;
        measured += static_cast<long long>(text.size());
        return 0.1 * static_cast<double>(text.size());
    }
};

// OK with answer; when the report system keeps the dialog open, OK again
// with each of retries in turn, then Cancel.
struct FakeReportSetup : kv::IReportSetup {
    bool ok = true;
    kv::ReportSetupChoice answer;
    std::vector<kv::ReportSetupChoice> retries;
    std::vector<std::string> titles;
    int refused = 0;  // OKs that left the dialog open
    bool run(const std::string& title, kv::ReportSetupChoice& choice,
             const std::function<bool(kv::ReportSetupChoice&)>& accept) override {
        titles.push_back(title);
        if (!ok) {
            return false;
        }
        std::vector<kv::ReportSetupChoice> tries{answer};
        tries.insert(tries.end(), retries.begin(), retries.end());
        for (kv::ReportSetupChoice c : tries) {
            if (accept(c)) {
                choice = c;
                return true;
            }
            ++refused;
        }
        return false;
    }
};

struct FakeReportStatus : kv::IReportStatus {
    std::vector<std::string> shown;                    // "open: title", texts, "close"
    std::string cancelAt;                              // the text at which the user presses Cancel
    std::function<void(const std::string&)> onUpdate;  // what runs among the events
    void open(const std::string& title) override { shown.push_back("open: " + title); }
    bool update(const std::string& text) override {
        shown.push_back(text);
        if (onUpdate) {
            onUpdate(text);
        }
        return text != cancelAt;
    }
    void close() override { shown.emplace_back("close"); }
};

// All the pages of a spool, and their printed numbers.
inline kv::ReportDocument readSpool(const kv::ReportSpool& spool, std::vector<int>* numbers) {
    kv::ReportDocument doc;
    doc.paperWidth = spool.paperWidth();
    doc.paperHeight = spool.paperHeight();
    for (std::size_t i = 0; i < spool.count(); ++i) {
        doc.pages.push_back(spool.page(i));
        if (numbers != nullptr) {
            numbers->push_back(spool.number(i));
        }
    }
    return doc;
}

struct FakeReportPreview : kv::IReportPreview {
    std::vector<std::string> titles;
    double zoom = 0;
    kv::ReportDocument doc;
    std::vector<int> numbers;
    bool whole = true;
    int printFromPreview = 0;  // times Print is pressed
    void show(const std::string& title, double zoomPercent, const kv::ReportSpool& pages,
              const std::function<void()>& print) override {
        titles.push_back(title);
        zoom = zoomPercent;
        numbers.clear();
        doc = readSpool(pages, &numbers);
        whole = pages.wholeReport();
        for (int i = 0; i < printFromPreview; ++i) {
            print();  // reports its own failure: the preview goes on
        }
    }
};

struct FakeReportOutput : kv::IReportOutput {
    std::vector<std::string> calls;      // finished outputs: "printer" or "file NAME"
    std::vector<std::string> abandoned;  // outputs dropped unfinished
    std::vector<std::string> opened;     // outputs opened, in order
    kv::ReportDocument doc;              // the pages of the last finished output
    kv::ReportSetupChoice choice;
    kv::SystemPrinterSettings settings;
    std::string printerFailure;  // thrown when the printer is opened
    std::string fileFailure;     // thrown when a file is opened
    std::vector<kv::ReportPage> pending;

    struct Writer : kv::IPageWriter {
        FakeReportOutput& out;
        std::string name;
        bool finished = false;
        Writer(FakeReportOutput& o, std::string n) : out(o), name(std::move(n)) {
            out.pending.clear();
        }
        ~Writer() override {
            if (!finished) {
                out.abandoned.push_back(name);
            }
        }
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        void page(const kv::ReportPage& page) override { out.pending.push_back(page); }
        void finish() override {
            finished = true;
            out.calls.push_back(name);
            out.doc.pages = out.pending;
        }
    };
    std::unique_ptr<kv::IPageWriter> open(std::string name, const kv::ReportSetupChoice& c,
                                          const kv::SystemPrinterSettings& p) {
        opened.push_back(name);
        choice = c;
        settings = p;
        return std::make_unique<Writer>(*this, std::move(name));
    }
    std::unique_ptr<kv::IPageWriter> printer(const kv::ReportSetupChoice& c,
                                             const kv::SystemPrinterSettings& p) override {
        if (!printerFailure.empty()) {
            throw kv::Failure(printerFailure);
        }
        return open("printer", c, p);
    }
    std::unique_ptr<kv::IPageWriter> file(const kv::ReportSetupChoice& c,
                                          const kv::SystemPrinterSettings& p) override {
        if (!fileFailure.empty()) {
            throw kv::Failure(fileFailure);
        }
        return open("file " + c.fileName, c, p);
    }
};

struct FakeReport {
    FixedMetric metric;
    FakeReportSetup setup;
    FakeReportStatus status;
    FakeReportPreview preview;
    FakeReportOutput output;
    // The messages are the window's when it gets these.
    kv::ReportServices services{&setup, &status, &preview, &output, &metric, nullptr};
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
