/*
 * Checks how page margins and units pass between text and printer settings: formatting, parsing,
 * the key filter of the left box, restoring stored values, and the whole command run against a
 * scripted dialog. A command test sets up a Command, calls run(), then reads the outcome from the
 * dialog, printer settings, messages and in-memory settings it holds. Those members outlive run(),
 * so a second run in the same test starts from what the first one left. The recorded writes are
 * compared in order, which pins both the sequence of keys and the point where a command stops.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "platform/Failure.h"
#include "printing/PageSetup.h"

namespace {

using Lines = std::vector<std::string>;

using kvtest::MemorySettings;

// load() keeps two copies: loaded stays as the command offered it, typed is what edit may change
// and texts() gives back. With no edit set, OK therefore returns the loaded texts unchanged.
struct FakeDialog : kv::IPageSetupDialog {
    kv::PageSetupTexts loaded;
    kv::PageSetupTexts typed;
    bool ok = true;
    std::function<void(kv::PageSetupTexts&)> edit;  // what the user does
    void load(const kv::PageSetupTexts& texts) override { loaded = typed = texts; }
    // The edit runs even when ok is false, so a cancelled dialog still holds changed texts and a
    // command that used them would be noticed.
    bool showModal() override {
        if (edit) {
            edit(typed);
        }
        return ok;
    }
    kv::PageSetupTexts texts() const override { return typed; }
};

struct Command {
    FakeDialog dialog;
    kvtest::FakeMessages messages;
    MemorySettings settings;
    int opened = 0;
    // Four different margins, so that two boxes swapped by mistake show up; as texts they also
    // cover padding (5), an exact fit (10), a wider number (100) and a fraction (0.25).
    kv::SystemPrinterSettings printer = [] {
        kv::SystemPrinterSettings s;
        s.unit = kv::ReportUnit::Millimetre;
        s.marginLeft = 5;
        s.marginRight = 10;
        s.marginTop = 100;
        s.marginBottom = 0.25;
        return s;
    }();

    // The settings are handed over as a function that opens them, and opened counts its calls;
    // that is how a test can tell that a command never asked for them.
    void run() {
        kv::pageSetupCommand(dialog, printer, messages, [this] {
            ++opened;
            return std::unique_ptr<kv::ISettingsFile>(new Ref(settings));
        });
    }
    // The command receives a settings object it owns, which is gone when the test looks at the
    // results. This one only forwards to the settings of the Command, so the writes stay readable
    // afterwards.
    struct Ref : kv::ISettingsFile {
        explicit Ref(MemorySettings& s) : s(s) {}
        MemorySettings& s;
        std::string readString(std::string_view a, std::string_view b,
                               std::string_view c) const override {
            return s.readString(a, b, c);
        }
        void writeString(std::string_view a, std::string_view b, std::string_view c) override {
            s.writeString(a, b, c);
        }
    };
};

// 5 gives the four characters "5.00" and gets one space in front, while "-1.00" already has five.
// 2.005 gives 2.00 because the nearest double lies just below 2.005.
TEST(PageSetup, MarginTextsHaveTwoDecimalsInAtLeastFiveCharacters) {
    const std::pair<double, const char*> cases[] = {
        {0, " 0.00"},          {5, " 5.00"},  {0.5, " 0.50"},    {10, "10.00"},   {100, "100.00"},
        {1234.567, "1234.57"}, {-1, "-1.00"}, {-12.5, "-12.50"}, {1e-7, " 0.00"}, {2.005, " 2.00"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(kv::marginText(value), text) << value;
    }
}

// Only the exact texts "Inch" and "Points" select their units; another case or a trailing space
// falls back to millimetres, without an error.
TEST(PageSetup, UnitTextsAreCaseSensitive) {
    const std::pair<const char*, kv::ReportUnit> cases[] = {
        {"Inch", kv::ReportUnit::Inch},         {"Points", kv::ReportUnit::Point},
        {"MM", kv::ReportUnit::Millimetre},     {"inch", kv::ReportUnit::Millimetre},
        {"POINTS", kv::ReportUnit::Millimetre}, {"", kv::ReportUnit::Millimetre},
        {"Inch ", kv::ReportUnit::Millimetre}};
    for (const auto& [text, unit] : cases) {
        EXPECT_EQ(kv::unitFromText(text), unit) << text;
    }
    EXPECT_EQ(kv::unitText(kv::ReportUnit::Inch), "Inch");
    EXPECT_EQ(kv::unitText(kv::ReportUnit::Point), "Points");
    EXPECT_EQ(kv::unitText(kv::ReportUnit::Millimetre), "MM");
    EXPECT_DOUBLE_EQ(kv::unitsPerInch(kv::ReportUnit::Millimetre), 25.4);
    EXPECT_DOUBLE_EQ(kv::unitsPerInch(kv::ReportUnit::Point), 72);
}

TEST(PageSetup, LeftBoxTakesDigitsPointAndBackspaceOnly) {
    // The range of a string literal includes its terminating zero, which is no key to test; hence
    // the check for 0 in both loops.
    for (char32_t c : U"0123456789.\b") {
        if (c != 0) {
            EXPECT_TRUE(kv::leftEbxAccepts(c)) << static_cast<int>(c);
        }
    }
    // The key filter is narrower than the number parser: a minus sign and an "e" are refused here,
    // yet stored texts such as "-3" and "2e1" are read as numbers.
    for (char32_t c : U"a,- eE+\t\r\x1b\x16\u00e9") {
        if (c != 0) {
            EXPECT_FALSE(kv::leftEbxAccepts(c)) << static_cast<int>(c);
        }
    }
}

TEST(PageSetup, RestoreAppliesStoredValuesAndKeepsMarginsForBadTexts) {
    struct Case {
        std::map<std::string, std::string> stored;
        kv::ReportUnit unit;
        double left, right, top, bottom;
    };
    // A margin that is not stored becomes 10, but a stored text that is no number leaves the
    // margin as it was, here the 0 of fresh printer settings. So "7 " as the only stored value
    // gives a top margin of 0 and 10 for the other three. A leading space, as in " 5.00", is
    // accepted; a trailing one is not.
    const Case cases[] = {
        {{}, kv::ReportUnit::Millimetre, 10, 10, 10, 10},
        {{{"PageSetup/Units", "Inch"}, {"PageSetup/LeftMargin", ".5"}},
         kv::ReportUnit::Inch,
         0.5,
         10,
         10,
         10},
        {{{"PageSetup/Units", "inch"}, {"PageSetup/RightMargin", " 5.00"}},
         kv::ReportUnit::Millimetre,
         10,
         5,
         10,
         10},
        {{{"PageSetup/Units", "Points"},
          {"PageSetup/LeftMargin", ""},
          {"PageSetup/RightMargin", "1,5"},
          {"PageSetup/TopMargin", "2e1"},
          {"PageSetup/BottomMargin", "-3"}},
         kv::ReportUnit::Point,
         0,
         0,
         20,
         -3},
        {{{"PageSetup/TopMargin", "7 "}}, kv::ReportUnit::Millimetre, 10, 10, 0, 10},
    };
    for (const Case& c : cases) {
        MemorySettings ini;
        ini.values = c.stored;
        kv::SystemPrinterSettings printer;  // inch and four zeros before start-up
        kv::restorePageSetup(ini, printer);
        EXPECT_EQ(printer.unit, c.unit);
        EXPECT_DOUBLE_EQ(printer.marginLeft, c.left);
        EXPECT_DOUBLE_EQ(printer.marginRight, c.right);
        EXPECT_DOUBLE_EQ(printer.marginTop, c.top);
        EXPECT_DOUBLE_EQ(printer.marginBottom, c.bottom);
    }
}

TEST(PageSetupCommand, OkWithoutChangeStoresTheDisplayedTexts) {
    Command c;
    c.run();
    EXPECT_EQ(c.dialog.loaded, (kv::PageSetupTexts{" 5.00", "10.00", "100.00", " 0.25", "MM"}));
    // The texts are stored as displayed, padding space included, and the unit goes first although
    // it is the last of the dialog's texts.
    EXPECT_EQ(c.settings.writes, (Lines{"Units=MM", "LeftMargin= 5.00", "RightMargin=10.00",
                                        "TopMargin=100.00", "BottomMargin= 0.25"}));
    EXPECT_TRUE(c.messages.shown.empty());
    EXPECT_DOUBLE_EQ(c.printer.marginLeft, 5);
    // What was stored reads back as the same margins.
    kv::SystemPrinterSettings again;
    kv::restorePageSetup(c.settings, again);
    EXPECT_DOUBLE_EQ(again.marginLeft, 5);
    EXPECT_DOUBLE_EQ(again.marginBottom, 0.25);
    EXPECT_EQ(again.unit, kv::ReportUnit::Millimetre);
}

TEST(PageSetupCommand, InvalidBoxesAreWarnedInOrderAndTheRestIsApplied) {
    struct Case {
        kv::PageSetupTexts typed;
        Lines warnings;
        Lines writes;
    };
    // What is stored is the typed text, not the number read from it: "3E2" stays "3E2" and does
    // not become "300.00". An invalid box gives one warning and no write, and the boxes after it
    // are still handled.
    const Case cases[] = {
        {{"abc", "1,5", "2", "", "MM"},
         {"warning: Invalid Number for Left Margin", "warning: Invalid Number for Right Margin",
          "warning: Invalid Number for Bottom Margin"},
         {"Units=MM", "TopMargin=2"}},
        {{"1", "-2.5", "3E2", "4 ", "Inch"},
         {"warning: Invalid Number for Bottom Margin"},
         {"Units=Inch", "LeftMargin=1", "RightMargin=-2.5", "TopMargin=3E2"}},
        // Too large for a margin: warned like any invalid entry, nothing stored.
        {{"1e400", "2", "-1e999", "1e308", "MM"},
         {"warning: Invalid Number for Left Margin", "warning: Invalid Number for Top Margin"},
         {"Units=MM", "RightMargin=2", "BottomMargin=1e308"}},
        {{" 7", ".", "e5", "+1", "weird"},
         {},
         {"Units=weird", "LeftMargin= 7", "RightMargin=.", "TopMargin=e5", "BottomMargin=+1"}},
    };
    for (const Case& k : cases) {
        Command c;
        c.dialog.edit = [&](kv::PageSetupTexts& t) { t = k.typed; };
        c.run();
        EXPECT_EQ(c.messages.shown, k.warnings);
        EXPECT_EQ(c.settings.writes, k.writes);
    }
    Command c;
    // Left and right are invalid here and keep 5 and 10, while top goes from 100 to 2 and bottom
    // from 0.25 to 3.
    c.dialog.edit = [](kv::PageSetupTexts& t) { t = {"x", "1,5", "2", "3", "Inch"}; };
    c.run();
    EXPECT_EQ(c.printer.unit, kv::ReportUnit::Inch);  // ten-unit margins are not converted
    EXPECT_DOUBLE_EQ(c.printer.marginLeft, 5);
    EXPECT_DOUBLE_EQ(c.printer.marginRight, 10);
    EXPECT_DOUBLE_EQ(c.printer.marginTop, 2);
    EXPECT_DOUBLE_EQ(c.printer.marginBottom, 3);
}

TEST(PageSetupCommand, AUnitTypedInLowerCaseIsStoredAsTypedAndMeansMillimetres) {
    Command c;
    c.printer.unit = kv::ReportUnit::Inch;
    c.dialog.edit = [](kv::PageSetupTexts& t) { t.units = "inch"; };
    c.run();
    EXPECT_EQ(c.dialog.loaded.units, "Inch");
    EXPECT_EQ(c.settings.values["PageSetup/Units"], "inch");
    EXPECT_EQ(c.printer.unit, kv::ReportUnit::Millimetre);
    // The second run fills the dialog from the printer settings, not from the stored text, so the
    // box shows "MM" although "inch" was stored.
    c.dialog.edit = nullptr;
    c.run();
    EXPECT_EQ(c.dialog.loaded.units, "MM");
}

TEST(PageSetupCommand, CancelAppliesAndStoresNothing) {
    Command c;
    c.dialog.ok = false;
    c.dialog.edit = [](kv::PageSetupTexts& t) { t = {"1", "2", "3", "4", "Inch"}; };
    c.run();
    // On Cancel the settings are not even opened.
    EXPECT_EQ(c.opened, 0);
    EXPECT_TRUE(c.settings.writes.empty());
    EXPECT_EQ(c.printer.unit, kv::ReportUnit::Millimetre);
    EXPECT_DOUBLE_EQ(c.printer.marginLeft, 5);
    // A further run shows that the cancelled texts left no trace: the left box is loaded with "
    // 5.00", not "1".
    c.dialog.ok = true;
    c.dialog.edit = nullptr;
    c.run();
    EXPECT_EQ(c.dialog.loaded.left, " 5.00");
}

// The unit and margins are applied and stored one after another, and nothing is rolled back on
// failure. When the right margin is refused, the unit and the left margin (5 to 1) have already
// changed, both in the printer settings and in the store, and the exception leaves the command.
TEST(PageSetupCommand, ARefusedWriteEndsTheCommandAtThatKey) {
    Command c;
    c.settings.refuseKey = "RightMargin";
    c.dialog.edit = [](kv::PageSetupTexts& t) { t = {"1", "2", "3", "4", "Points"}; };
    EXPECT_THROW(c.run(), kv::Failure);
    EXPECT_EQ(c.settings.writes, (Lines{"Units=Points", "LeftMargin=1"}));
    EXPECT_EQ(c.printer.unit, kv::ReportUnit::Point);
    EXPECT_DOUBLE_EQ(c.printer.marginLeft, 1);
    EXPECT_DOUBLE_EQ(c.printer.marginTop, 100);  // not reached
}

}  // namespace
