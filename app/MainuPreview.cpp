// The preview pane below the results views (Options, Preview): the lines
// around the record at the caret, its state and height kept in [Preview].

#include <QtGui/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>

#include <chrono>

#include "app/Mainu.h"
#include "platform/Failure.h"
#include "platform/qt/PreviewPane.h"
#include "platform/qt/QtViews.h"
#include "platform/qt/ResultsView.h"
#include "settings/IniFile.h"
#include "settings/ValueForms.h"

namespace kv {

namespace {

constexpr const char* kSection = "Preview";
// The rows' height by default; the sideways scroll bar comes on top.
constexpr int kDefaultRowsHeight = 160;

}  // namespace

std::int64_t TForm1::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void TForm1::buildPreview() {
    auto* options = findChild<QMenu*>(QStringLiteral("Options1"));
    // The views' area and the pane share the room between the panels; with
    // the pane hidden the views have all of it, as in the design.
    QWidget* viewArea = DisplayMmo_->parentWidget();
    auto* column = qobject_cast<QBoxLayout*>(centralWidget()->layout());
    previewSplitter_ = new QSplitter(Qt::Vertical, centralWidget());
    previewSplitter_->setObjectName(QStringLiteral("PreviewSplitter"));
    previewSplitter_->setChildrenCollapsible(false);
    const int at = column->indexOf(viewArea);
    column->removeWidget(viewArea);
    previewSplitter_->addWidget(viewArea);
    PreviewPane_ = new qt::PreviewPane(previewSplitter_);
    previewSplitter_->addWidget(PreviewPane_);
    previewSplitter_->setStretchFactor(0, 1);
    previewSplitter_->setStretchFactor(1, 0);
    column->insertWidget(at, previewSplitter_, 1);
    PreviewPane_->hide();
    PreviewPane_->setHighlighter(
        [this](std::string_view bytes, LineEdges edges) { return occurrences(bytes, edges); });
    connect(PreviewPane_, &qt::PreviewPane::openAtLine, this,
            [this](qint64 line) { openPreviewAt(line); });

    // Tab goes from the views (next to each other in the chain) to the
    // pane below them, not to the end of the chain.
    QWidget::setTabOrder(Displaymmo2_, PreviewPane_);

    previewItem_ = action(options, "previewPane", "P&review", [this] { previewClick(); });
    previewItem_->setCheckable(true);
    previewItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    addAction(previewItem_);  // the key works with the menu closed

    for (qt::ResultsView* view : {DisplayMmo_, Displaymmo2_}) {
        connect(view, &qt::ResultsView::selectionChanged, this, [this] { followCaret(); });
    }
}

void TForm1::RestorePreview(const ISettingsFile& ini) {
    const int byDefault =
        kDefaultRowsHeight + PreviewPane_->horizontalScrollBar()->sizeHint().height();
    previewHeight_ = std::max(readIntegerKey(ini, kSection, "Height", byDefault),
                              PreviewPane_->minimumSizeHint().height());
    showPreview(readBooleanKey(ini, kSection, "Shown", false));
}

void TForm1::storePreview() {
    if (PreviewPane_->isVisible()) {
        previewHeight_ = PreviewPane_->height();
    }
    try {
        const std::unique_ptr<ISettingsFile> ini = openSettings_();
        writeBooleanKey(*ini, kSection, "Shown", PreviewPane_->isVisibleTo(this));
        writeIntegerKey(*ini, kSection, "Height", previewHeight_);
    } catch (const Failure&) {
        // Not kept: the pane starts as before the next time.
    }
}

void TForm1::showPreview(bool on) {
    if (!on && PreviewPane_->isVisibleTo(this)) {
        previewHeight_ = PreviewPane_->height();
    }
    previewItem_->setChecked(on);
    PreviewPane_->setVisible(on);
    if (on) {
        // Before the window is laid out the splitter has no height yet: the
        // pane takes its own, the views (which stretch) the rest later.
        const int total = previewSplitter_->height();
        const int pane =
            previewSplitter_->isVisible()
                ? std::min(previewHeight_,
                           std::max(total - 60, PreviewPane_->minimumSizeHint().height()))
                : previewHeight_;
        previewSplitter_->setSizes({std::max(total - pane, 1), pane});
        followCaret();
    } else {
        PreviewPane_->clearRecord();
    }
}

void TForm1::previewClick() {
    showPreview(!PreviewPane_->isVisibleTo(this));
    storePreview();
}

void TForm1::followCaret() {
    if (!PreviewPane_->isVisibleTo(this)) {
        return;
    }
    qt::ResultsView* view = Displaymmo2_->isVisibleTo(this) ? Displaymmo2_ : DisplayMmo_;
    const std::optional<Location> at = recordAt(view, view->caretLine());
    if (!at) {
        PreviewPane_->clearRecord();
        return;
    }
    const ResultChain& chain = engine_->chain();
    // Files are read by the new search that began the chain; a chain opened
    // from a results file has no such time.
    const bool searched = chain.size() > 0 && chain.stepAt(0).kind == ResultStep::Kind::Search;
    PreviewPane_->setDecoding(engine_->tuning().decode);
    PreviewPane_->showRecord(at->path, at->line,
                             searched ? searchedAtNs_ : std::optional<std::int64_t>{});
}

void TForm1::previewFirstMatch() {
    // The reader's thread keeps the finders it was given: a new search that
    // replaces them here leaves its copies whole.
    std::size_t overlap = 0;
    for (const auto& f : highlight_) {
        overlap = std::max(overlap, f->overlap());
    }
    PreviewPane_->setFirstMatch(
        [finders = highlight_](std::string_view piece, LineEdges edges)
            -> std::optional<std::pair<std::size_t, std::size_t>> {
            std::optional<std::pair<std::size_t, std::size_t>> first;
            for (const auto& f : finders) {
                const auto spans = f->spans(piece, edges);
                if (!spans.empty() && (!first || spans.front().first < first->first)) {
                    first = spans.front();
                }
            }
            return first;
        },
        overlap);
}

void TForm1::noteSearchBegan(std::int64_t began) {
    const ResultChain& chain = engine_->chain();
    // A new search begins a chain of one step; a refine reads the store.
    if (chain.size() == 1 && chain.stepAt(0).kind == ResultStep::Kind::Search) {
        searchedAtNs_ = began;
    }
    PreviewPane_->update();
    followCaret();
}

void TForm1::openPreviewAt(qint64 line) {
    run([&] {
        const std::string& path = PreviewPane_->path();
        if (path.empty()) {
            return;
        }
        openLocation(Location{line, path});
    });
}

}  // namespace kv
