// The match options of the main window: three toggles inside the right end
// of the search box, the same three as checkable items of the Search menu,
// Start Excluding, and the [Search] section of the settings file.
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

#include "Mainu.h"
#include "settings/IniFile.h"
#include "settings/ValueForms.h"

namespace kv {

namespace {

constexpr std::string_view kSearchSection = "Search";

struct OptionItem {
    const char* name;
    const char* caption;
    const char* glyph;
    const char* tip;
    const char* key;  // in [Search]
    Qt::Key shortcut;
};

// Ctrl+Alt with the letter: Alt alone with C is the Close button's, and the
// letters of the Search menu items are taken by their captions.
constexpr OptionItem kItems[] = {
    {"matchCase", "Match &Case", "Aa", "Match case: letters match only in the case typed",
     "MatchCase", Qt::Key_C},
    {"wholeWords", "&Whole Words", "W",
     "Whole words: no letter, digit or _ just before or just after a match", "WholeWords",
     Qt::Key_W},
    {"regularExpression", "&Regular Expression", ".*",
     "Regular expression: the text is a pattern (RE2 syntax)", "RegularExpression", Qt::Key_R},
};

}  // namespace

void TForm1::buildMatchOptions(QMenu* search) {
    // Shift+Enter in the search box, beside Enter for Start; in a results
    // view Enter opens the record, and a Shift there must not refine. A
    // menu item's own shortcut would hold for the whole window, so the item
    // only names the key.
    action(search, "startExcluding", "Start &Excluding\tShift+Enter",
           [this] { Start_Excluding(); });
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | key), SearchStrEdt_);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { Start_Excluding(); });
    }
    search->addSeparator();

    // Inside the box's right end: the box keeps its place and size, its text
    // stops short of the toggles.
    constexpr int kSize = 19;
    const int count = static_cast<int>(std::size(kItems));
    SearchStrEdt_->setTextMargins(0, 0, count * kSize, 0);
    QFont small = SearchStrEdt_->font();
    small.setPointSize(8);
    small.setBold(true);
    for (int i = 0; i < count; ++i) {
        const OptionItem& item = kItems[i];
        QAction* a = action(search, item.name, item.caption, [] {});
        a->setCheckable(true);
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | item.shortcut));
        a->setShortcutContext(Qt::WindowShortcut);
        const QString tip = QString::fromUtf8(item.tip) + QStringLiteral(" (") +
                            a->shortcut().toString(QKeySequence::NativeText) + QStringLiteral(")");
        a->setToolTip(tip);
        auto* button = new QToolButton(SearchStrEdt_);
        button->setObjectName(
            QString::fromLatin1(item.name).replace(QLatin1Char('1'), QStringLiteral("Btn")));
        button->setCheckable(true);
        button->setText(QString::fromLatin1(item.glyph));
        button->setToolTip(tip);
        button->setFont(small);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
        button->setAutoRaise(true);
        // On: the highlight colour, so that it shows at a glance.
        button->setStyleSheet(QStringLiteral(
            "QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 0px; }"
            "QToolButton:hover { border-color: palette(mid); }"
            "QToolButton:checked { background: palette(highlight); color: "
            "palette(highlighted-text); border-color: palette(highlight); }"));
        button->setGeometry(SearchStrEdt_->width() - (count - i) * kSize - 2,
                            (SearchStrEdt_->height() - kSize + 1) / 2, kSize - 1, kSize - 1);
        connect(button, &QToolButton::toggled, a, &QAction::setChecked);
        connect(a, &QAction::toggled, button, &QToolButton::setChecked);
        connect(a, &QAction::toggled, this, [this] { matchOptionToggled(); });
        matchToggles_.at(static_cast<std::size_t>(i)) = button;
        matchItems_.at(static_cast<std::size_t>(i)) = a;
    }
}

void TForm1::RestoreMatchOptions(const ISettingsFile& ini) {
    restoringOptions_ = true;
    for (std::size_t i = 0; i < matchItems_.size(); ++i) {
        matchItems_[i]->setChecked(readBooleanKey(ini, kSearchSection, kItems[i].key, false));
    }
    matchOptionToggled();
    restoringOptions_ = false;
}

void TForm1::matchOptionToggled() {
    matchOptions_ = {.matchCase = matchItems_[0]->isChecked(),
                     .wholeWords = matchItems_[1]->isChecked(),
                     .regex = matchItems_[2]->isChecked()};
    if (restoringOptions_ || engine_ == nullptr) {
        return;
    }
    run([this] {
        const std::unique_ptr<ISettingsFile> ini = openSettings_();
        for (std::size_t i = 0; i < matchItems_.size(); ++i) {
            writeBooleanKey(*ini, kSearchSection, kItems[i].key, matchItems_[i]->isChecked());
        }
    });
}

std::string TForm1::chainOptionsText() const {
    const ResultChain& chain = engine_->chain();
    MatchOptions all;
    for (std::size_t i = 0; i < chain.size() && i <= chain.position(); ++i) {
        const MatchOptions& o = chain.stepAt(i).options;
        all.matchCase = all.matchCase || o.matchCase;
        all.wholeWords = all.wholeWords || o.wholeWords;
        all.regex = all.regex || o.regex;
    }
    return all.text();
}

}  // namespace kv
