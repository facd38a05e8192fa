// The results views as something to act on: a record opens at its line in
// the user's editor, a context menu, and the summary of the last search.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStatusBar>
#include <QToolTip>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Mainu.h"
#include "app/EditorCommand.h"
#include "platform/Failure.h"

namespace kv {

namespace {

// Runs a handler when the watched widget is clicked.
class ClickFilter : public QObject {
  public:
    ClickFilter(QObject* parent, std::function<void()> onClick)
        : QObject(parent), onClick_(std::move(onClick)) {}
    // Acts when the left button is released, not pressed, and returns true so that the widget
    // itself does not get that release. Other events go to the base filter, which lets them
    // through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            onClick_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> onClick_;
};

// The context menu from the keyboard (the Menu key, Shift+F10) opens at the
// caret, as the mouse's opens at the pointer.
class KeyboardMenu : public QObject {
  public:
    KeyboardMenu(qt::ResultsView* view, std::function<void(QPoint)> open)
        : QObject(view), view_(view), open_(std::move(open)) {}
    // Two events can ask for the menu: a context menu event whose reason is the keyboard, and a
    // press of Shift+F10. The modifiers are compared for equality, so Ctrl+Shift+F10 passes
    // through. So does the mouse's context menu event, which the view's own policy turns into
    // customContextMenuRequested.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool menuKey =
            event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
        const bool shiftF10 = event->type() == QEvent::KeyPress &&
                              static_cast<QKeyEvent*>(event)->key() == Qt::Key_F10 &&
                              static_cast<QKeyEvent*>(event)->modifiers() == Qt::ShiftModifier;
        if (menuKey || shiftF10) {
            const QRect caret = view_->cursorRect(view_->cursorPosition());
            const QRect room = view_->viewport()->rect();
            // The caret may be scrolled out of sight, so the point is held within the viewport. In
            // one 400 pixels high, with rows 0 to 399, a caret whose bottom is at 415 gives 416,
            // held to 399.
            const QPoint at(std::clamp(caret.left(), room.left(), room.right()),
                            std::clamp(caret.bottom() + 1, room.top(), room.bottom()));
            open_(at);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    qt::ResultsView* view_;
    std::function<void(QPoint)> open_;
};

// A status text that gives way to the others: too long for its room, it
// loses its middle, so that the files that could not be opened at its end
// stay in sight; the tooltip then shows it whole.
class MiddleElidedLabel : public QLabel {
  public:
    explicit MiddleElidedLabel(QWidget* parent) : QLabel(parent) {}
    // QLabel's own minimum would follow the whole text; this small width lets the status bar
    // squeeze the label, and paintEvent then elides.
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("0 ... 0")),
                QLabel::minimumSizeHint().height()};
    }

  protected:
    // Draws the text itself in place of QLabel, which would not shorten it. elidedText returns a
    // text that fits unchanged, so both cases take the same path.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()));
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            QString tip = toolTip();
            if (fontMetrics().horizontalAdvance(text()) > contentsRect().width()) {
                tip = text() + QStringLiteral("\n") + tip;
            }
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, this);
            return true;
        }
        return QLabel::event(e);
    }
};

}  // namespace

// Both views must exist before this runs. The event filters are children of the widgets they watch
// and go with them; the connections have the form as their context and end with it.
void TForm1::buildResultsActions() {
    Summarypnl_ = new MiddleElidedLabel(this);
    Summarypnl_->setObjectName(QStringLiteral("Summarypnl"));
    Summarypnl_->setToolTip(QStringLiteral("Click to list the files that could not be opened"));
    Summarypnl_->installEventFilter(new ClickFilter(Summarypnl_, [this] { SummaryClick(); }));
    statusBar()->addPermanentWidget(Summarypnl_);
    summary_ = std::make_unique<qt::StatusText>(Summarypnl_, &batch_);

    DisplayMmo_->setHighlighter([this](qint64, std::string_view bytes, bool start, bool end) {
        return occurrences(bytes, {.start = start, .end = end});
    });
    // Location lines are not highlighted.
    Displaymmo2_->setHighlighter([this](qint64 line, std::string_view bytes, bool start, bool end) {
        return line % 2 == 1 ? occurrences(bytes, {.start = start, .end = end})
                             : std::vector<std::pair<std::size_t, std::size_t>>{};
    });
    for (qt::ResultsView* view : {DisplayMmo_, Displaymmo2_}) {
        connect(view, &qt::ResultsView::activated, this,
                [this, view](qint64 line) { openRecordAt(view, line); });
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // Qt gives the point in the viewport's coordinates for a scroll area, so it serves both
        // lineAtPoint and mapToGlobal. exec blocks until the menu closes; the unique_ptr then
        // deletes it, so menus do not pile up as children of the form.
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](QPoint at) {
            std::unique_ptr<QMenu> menu = resultsMenu(view, view->lineAtPoint(at));
            menu->exec(view->viewport()->mapToGlobal(at));
        });
        view->installEventFilter(new KeyboardMenu(view, [this, view](QPoint at) {
            std::unique_ptr<QMenu> menu = resultsMenu(view, view->caretLine());
            menu->exec(view->viewport()->mapToGlobal(at));
        }));
    }
}

// Joins the spans of the finders in highlight_ one list after the other, without merging: spans of
// different finders may overlap and are not sorted across finders. With no finders the result is
// empty.
std::vector<std::pair<std::size_t, std::size_t>> TForm1::occurrences(std::string_view bytes,
                                                                     LineEdges edges) const {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const auto& m : highlight_) {
        const auto spans = m->spans(bytes, edges);
        found.insert(found.end(), spans.begin(), spans.end());
    }
    return found;
}

// Turns a line of either view into its record's location, read back from the file info view since
// the text view holds none. This relies on both views having the same records in the same order.
std::optional<Location> TForm1::recordAt(qt::ResultsView* view, qint64 line) const {
    if (line < 0 || line >= view->lineCount()) {
        return std::nullopt;
    }
    // The file info view holds two lines a record, the text view one.
    const qint64 record = view == Displaymmo2_ ? line / 2 : line;
    if (2 * record >= Displaymmo2_->lineCount()) {
        return std::nullopt;
    }
    // The bytes of the results: a path that is not UTF-8 stays the file's name.
    return Location::parse(Displaymmo2_->lineBytes(2 * record));
}

namespace {

// In bytes: a name that is not UTF-8 stays the file's name.
std::string absolutePath(const std::string& path) {
    // With an error code absolute() does not throw for a file system error, and the path is then
    // used as given. With /home/u as the current folder, ./docs/a.txt becomes /home/u/docs/a.txt.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

std::string TForm1::editorCommand() {
    const std::unique_ptr<ISettingsFile> ini = openSettings_();
    try {
        return restoreEditorCommand(*ini,
                                    [this](std::string_view p) { return processes_.onPath(p); });
    } catch (const Failure&) {
        // Not stored: the user sees it the next time instead.
        return defaultEditorCommand([this](std::string_view p) { return processes_.onPath(p); });
    }
}

void TForm1::openRecordAt(qt::ResultsView* view, qint64 line) {
    run([&] {
        if (const std::optional<Location> at = recordAt(view, line)) {
            openLocation(*at);
        }
    });
}

// An empty command hands the file to the desktop's default application, and the line number is
// dropped. Otherwise the editor is started detached, so the warning covers a failure to start, not
// what the editor does later. The callers, openRecordAt and openPreviewAt, wrap this in run.
void TForm1::openLocation(const Location& at) {
    const std::string command = editorCommand();
    if (command.empty()) {
        links_.openLink(absolutePath(at.path));
        return;
    }
    const std::vector<std::string> words = editorArguments(command, at.path, at.line);
    if (!processes_.startDetached(words)) {
        messages_.warning("The editor \"" + (words.empty() ? command : words.front()) +
                          "\" could not be started. Choose another with Options, Editor.");
    }
}

// Builds the menu for one line; the caller owns it and runs it. Which entries are enabled is
// settled here, but the handlers keep the view and the line, not the record, and look the record
// up again when chosen.
std::unique_ptr<QMenu> TForm1::resultsMenu(qt::ResultsView* view, qint64 line) {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("ResultsMenu"));
    const std::optional<Location> at = recordAt(view, line);
    auto add = [&](const char* name, const char* caption, std::function<void()> handler) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
        return a;
    };
    add("CopyItem", "&Copy", [view] { view->copy(); })->setEnabled(view->hasSelection());
    add("CopyLocationItem", "Copy &Location", [this, view, line] {
        if (const auto r = recordAt(view, line)) {
            QApplication::clipboard()->setText(qt::fromBytes(r->text()));
        }
    })->setEnabled(at.has_value());
    add("SelectAllItem", "Select &All", [view] { view->selectAll(); });
    menu->addSeparator();
    add("OpenAtLineItem", "&Open at Line", [this, view, line] {
        openRecordAt(view, line);
    })->setEnabled(at.has_value());
    add("OpenFolderItem", "Open Containing &Folder", [this, view, line] {
        if (const auto r = recordAt(view, line)) {
            // Made absolute before its folder is taken, because the parent of a bare a.txt is an
            // empty path.
            links_.openLink(std::filesystem::path(absolutePath(r->path)).parent_path().string());
        }
    })->setEnabled(at.has_value());
    return menu;
}

void TForm1::chooseEditor() {
    run([this] {
        QInputDialog dialog(this);
        dialog.setObjectName(QStringLiteral("EditorDlg"));
        dialog.setWindowTitle(QStringLiteral("Editor"));
        dialog.setLabelText(
            QStringLiteral("Command that opens a file at a line (%f the file, %l the line number;\n"
                           "without %f the file is added at the end;\n"
                           "empty: the desktop's default application, without the line):"));
        dialog.setTextValue(qt::fromBytes(editorCommand()));
        dialog.resize(460, dialog.sizeHint().height());
        auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &dialog);
        connect(f1, &QShortcut::activated, &dialog,
                [this] { help_.keywordSearch("Editor command"); });
        // Cancel returns before anything is written, so the dialog's text is dropped. An accepted
        // empty text is written like any other, as the label offers it as a choice.
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        const std::unique_ptr<ISettingsFile> ini = openSettings_();
        writeEditorCommand(*ini, qt::toBytes(dialog.textValue().trimmed()));
    });
}

// Called by the click filter on the summary label; does nothing when the current step has no
// summary or no unopened files. The text is complete before the message box opens, so the
// reference into the chain is not used after that.
void TForm1::SummaryClick() {
    const std::optional<SearchSummary>& summary = engine_->chain().step().summary;
    if (!summary || summary->unopened.empty()) {
        return;
    }
    const SearchSummary& s = *summary;
    std::string text = "These files could not be opened:\n";
    for (const SearchSummary::Unopened& u : s.unopened) {
        text += "\n" + u.path + ": " + u.reason;
    }
    messages_.information(text);
}

}  // namespace kv
