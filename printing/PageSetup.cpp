/*
 * Moves the report's unit and margins between three places: the printer settings in memory, the
 * settings file and the boxes of the dialog. One table ties the three together, and both the
 * start-up restore and the command loop over it, so a margin has the same key, box and warning
 * throughout. Texts become numbers through numberTextValue(), and a text it refuses changes
 * nothing.
 */
#include "PageSetup.h"

#include <charconv>

#include "settings/ValueForms.h"

namespace kv {

namespace {

constexpr std::string_view kSection = "PageSetup";

struct MarginKey {
    std::string_view key;
    double SystemPrinterSettings::*margin;
    std::string PageSetupTexts::*box;
    std::string_view warning;
};

// The order in which the margins are read, checked and written.
constexpr MarginKey kMargins[] = {
    {"LeftMargin", &SystemPrinterSettings::marginLeft, &PageSetupTexts::left,
     "Invalid Number for Left Margin"},
    {"RightMargin", &SystemPrinterSettings::marginRight, &PageSetupTexts::right,
     "Invalid Number for Right Margin"},
    {"TopMargin", &SystemPrinterSettings::marginTop, &PageSetupTexts::top,
     "Invalid Number for Top Margin"},
    {"BottomMargin", &SystemPrinterSettings::marginBottom, &PageSetupTexts::bottom,
     "Invalid Number for Bottom Margin"},
};

}  // namespace

ReportUnit unitFromText(std::string_view text) {
    if (text == "Inch") {
        return ReportUnit::Inch;
    }
    if (text == "Points") {
        return ReportUnit::Point;
    }
    return ReportUnit::Millimetre;
}

std::string unitText(ReportUnit unit) {
    switch (unit) {
        case ReportUnit::Inch:
            return "Inch";
        case ReportUnit::Point:
            return "Points";
        case ReportUnit::Millimetre:
            break;
    }
    return "MM";
}

std::string marginText(double margin) {
    // to_chars: the point is "." whatever the locale the program runs in.
    char buf[400];
    // The largest double has 309 digits before the point, so the buffer always suffices. 10 gives
    // "10.00"; 5.5 gives "5.50", padded to " 5.50".
    const auto res = std::to_chars(buf, buf + sizeof buf, margin, std::chars_format::fixed, 2);
    std::string text(buf, res.ptr);
    if (text.size() < 5) {
        text.insert(0, 5 - text.size(), ' ');
    }
    return text;
}

bool leftEbxAccepts(char32_t key) {
    // Backspace is let through because it can arrive as a typed character; a sign or a comma is
    // refused.
    return (key >= U'0' && key <= U'9') || key == U'.' || key == U'\b';
}

void restorePageSetup(const ISettingsFile& ini, SystemPrinterSettings& printer) {
    printer.unit = unitFromText(ini.readString(kSection, "Units", "MM"));
    for (const MarginKey& m : kMargins) {
        // The fallback "10" is a bare number, taken in whatever unit was read above: 10 mm or 10
        // inches.
        if (auto value = numberTextValue(ini.readString(kSection, m.key, "10"))) {
            printer.*m.margin = *value;
        }
    }
}

void pageSetupCommand(IPageSetupDialog& dialog, SystemPrinterSettings& printer, IMessages& messages,
                      const std::function<std::unique_ptr<ISettingsFile>()>& openSettings) {
    PageSetupTexts shown;
    for (const MarginKey& m : kMargins) {
        shown.*m.box = marginText(printer.*m.margin);
    }
    shown.units = unitText(printer.unit);
    dialog.load(shown);
    if (!dialog.showModal()) {
        return;
    }
    const PageSetupTexts typed = dialog.texts();
    const std::unique_ptr<ISettingsFile> ini = openSettings();
    printer.unit = unitFromText(typed.units);
    // The unit is stored as typed, not as applied: "inch" goes into the file unchanged and counts
    // as millimetres both now and at the next start.
    ini->writeString(kSection, "Units", typed.units);
    for (const MarginKey& m : kMargins) {
        const std::string& text = typed.*m.box;
        // Each margin stands alone: a refused one keeps its old value in memory and in the file,
        // and the loop goes on to the next.
        if (auto value = numberTextValue(text)) {
            printer.*m.margin = *value;
            ini->writeString(kSection, m.key, text);
        } else {
            messages.warning(m.warning);
        }
    }
}

}  // namespace kv
