#pragma once
// The interfaces of the parts on Qt widgets.

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QValidator>
#include <string>

#include "platform/Interfaces.h"
#include "platform/qt/ResultsView.h"
#include "platform/qt/UiBatch.h"

namespace kv::qt {

// Bytes from files and the store are shown as UTF-8, the system's encoding.
QString fromBytes(std::string_view bytes);
std::string toBytes(const QString& text);

// A results view on a ResultsView. Appended lines wait in one buffer until
// events are next processed (a huge line goes in at once). The line count is the view's own: lines
// appended since the last clear, shown or still pending.
class LinesView : public ILinesView, public Deferred {
  public:
    LinesView(ResultsView* view, UiBatch* batch);
    // Shows line first, first + stride, ... of the source's lines, read from
    // its view rather than copied: what is appended here is counted only, as
    // the same line was appended there.
    void followLines(LinesView& source, int first, int stride);
    void clear() override;
    void appendLine(std::string_view line) override;
    bool hasLines() const override { return lines_ > 0; }
    void caretToStart() override;
    void flush() override;
    // All lines, joined by "\n", pending ones included.
    QString text();
    // Display options.
    void setDisplayFont(const QFont& font, const QColor& colour);
    // Wrapped: a vertical scroll bar only; unwrapped: both.
    void setWordWrap(bool on);
    // The character index where the selection starts; setting it leaves an
    // empty selection there.
    qint64 caretPosition() const;
    void setCaretPosition(qint64 position);
    QString selectedText() const;
    // The design gives a view one empty line to start with.
    void setOneEmptyLine();
    ResultsView* widget() const { return view_; }

  private:
    ResultsView* view_;
    UiBatch* batch_;
    LinesView* source_ = nullptr;
    int first_ = 0;
    int stride_ = 1;
    std::string pending_;  // UTF-8 lines, each ended by "\n"
    long long lines_ = 0;
};

// With a batch, texts set are shown when events are next processed (for
// boxes the program alone writes); without one, at once.
class TextBox : public ITextBox, public Deferred {
  public:
    TextBox(QLineEdit* edit, UiBatch* batch = nullptr);
    std::string text() const override;
    void setText(std::string_view text) override;
    void setFocus() override;
    void flush() override;

  private:
    QLineEdit* edit_;
    UiBatch* batch_;
    QString text_;
    bool pending_ = false;
};

// A one-line box that holds whatever is typed or pasted, with no cut. Line
// ends at the end of pasted text are dropped; text with a line end inside is
// refused (the edit then signals inputRejected), since the box would show it
// as blanks and no line could hold it. What the box shows is what it holds.
class OneLineValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& text, int& pos) const override;
};

// Gives the edit no length limit and the validator above.
void holdOneLine(QLineEdit* edit);

class StatusText : public IStatusText, public Deferred {
  public:
    StatusText(QLabel* label, UiBatch* batch);
    void setText(std::string_view text) override;
    void flush() override;

  private:
    QLabel* label_;
    UiBatch* batch_;
    QString text_;
};

// Keeps a read-only count box at its designed place while its text fits. A
// longer count widens it to the left, its label moving with it, as far as the
// control before the label allows, then to the right, the control after it
// moving along, as far as the panel allows; a count still too long for that
// is drawn in a smaller font, so that it is always read whole.
class CountBoxFit : public QObject {
  public:
    CountBoxFit(QLineEdit* box, QWidget* label, QWidget* before, QWidget* after);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fit();
    int widthFor(const QFont& font) const;

    QLineEdit* box_;
    QWidget* label_;
    QWidget* before_;
    QWidget* after_;
    QRect boxDesign_;
    QRect labelDesign_;
    QRect afterDesign_;
    QFont font_;
    int chrome_ = 0;  // the box's width beyond the text it can show
};

}  // namespace kv::qt
