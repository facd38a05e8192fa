#pragma once
// The preview below the results views: the lines around the selected
// record, read again from its file on a thread of the pane's own, so that
// the window answers input at once whatever the file. A newer record
// replaces the one being read; the reader gives up on the old one between
// its blocks. Lines wider than the pane scroll sideways; a long record line
// is held and scrolled so that its first match is in sight.

#include <QtWidgets/QWidget>

class QScrollBar;

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "search/ContextReader.h"

namespace kv::qt {

class PreviewPane : public QWidget {
    Q_OBJECT
  public:
    // edges: whether the bytes start and end their line (a cut line's do not).
    using Highlighter = std::function<std::vector<std::pair<std::size_t, std::size_t>>(
        std::string_view bytes, LineEdges edges)>;

    explicit PreviewPane(QWidget* parent = nullptr);
    ~PreviewPane() override;
    PreviewPane(const PreviewPane&) = delete;
    PreviewPane& operator=(const PreviewPane&) = delete;

    // Where the search strings occur in a line, as the views highlight them.
    void setHighlighter(Highlighter highlighter);
    // The same strings for the reader's thread, which looks for the first
    // match in a record's line too long to hold; overlap as
    // ContextRequest's.
    void setFirstMatch(FirstMatch firstMatch, std::size_t overlap);
    // How the files are decoded, as the search decodes them.
    void setDecoding(const DecodeOptions& decoding) { decoding_ = decoding; }
    // The record to show: its file and line; searchedAtNs, when known, is
    // when its search began, for the note on a file changed since.
    void showRecord(const std::string& path, std::int64_t line,
                    std::optional<std::int64_t> searchedAtNs);
    // No record: the pane empties.
    void clearRecord();

    // State, for the window and for tests.
    const std::string& path() const { return path_; }
    std::int64_t line() const { return line_; }
    // The lines shown, and the record's among them.
    const ContextResult& shown() const { return shown_; }
    // The note above the lines: a file changed or unreadable; empty if none.
    const QString& note() const { return note_; }
    // Whether the lines of the last record asked for are still being read.
    bool reading() const { return reading_; }
    // The lines before and after the record that fill the pane (3 at least).
    int linesEachWay() const;
    // Where the line of the file with this number is drawn, when shown.
    QRect lineRect(std::int64_t number) const;
    // Where the byte at `at` of that line's held text is drawn (x), as the
    // pane is scrolled now; nothing when the line is not shown.
    std::optional<int> textX(std::int64_t number, std::size_t at) const;
    // The sideways scroll, in pixels.
    QScrollBar* horizontalScrollBar() const { return scroll_; }
    QSize minimumSizeHint() const override;

  signals:
    // Enter, a double click or the context menu: the editor at the line.
    void openAtLine(qint64 line);
    // The lines of a record were read and are shown.
    void shownChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void request();
    void work();
    void take(std::uint64_t generation, ContextResult result);
    int gutterWidth() const;
    std::int64_t lineAt(QPoint point) const;
    // The height of the rows: the pane's less the sideways scroll bar's.
    int rowsHeight() const;
    // Where a line's text starts, before the scroll, and its width.
    int textLeft() const;
    int lineWidth(const ContextLine& line) const;
    // The scroll bar's range for the lines shown; sight: a record's first
    // match brought into view.
    void layOut(bool sight);

    Highlighter highlighter_;
    FirstMatch firstMatch_;
    std::size_t overlap_ = 0;
    DecodeOptions decoding_{};
    QScrollBar* scroll_ = nullptr;
    std::string path_;
    std::int64_t line_ = 0;
    std::optional<std::int64_t> searchedAtNs_;
    ContextResult shown_;
    QString note_;
    bool reading_ = false;

    // The reader's side, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<ContextRequest> wanted_;
    std::uint64_t generation_ = 0;  // of the newest request
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace kv::qt
