/*
 * Shows a help book in a window with a contents list and a keyword index on the left and a browser
 * on the right. Every page has a URL made of a scheme and a position in the book; setting it as
 * the source makes HelpBrowser build the HTML from the book on demand. When the source changes, by
 * a link, a list or the Back and Forward buttons, pageChanged() moves the contents selection to
 * match. List rows equal positions in the book, so setBook() must refill both lists and drop the
 * history whenever the book changes.
 */
#include "HelpWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "platform/qt/QtViews.h"

namespace kv::qt {

namespace {

// QUrl turns schemes into lower case, so these must be lower case for numberIn() to match them.
constexpr QLatin1String kTopicScheme("kvtopic");
constexpr QLatin1String kKeywordScheme("kvkeyword");

// Undoes topicUrl() and keywordUrl(): "kvtopic:3" with the topic scheme gives 3. Another scheme,
// or a path that is no unsigned number, gives nullopt. The number is not checked against the book;
// callers do that.
std::optional<std::size_t> numberIn(const QUrl& url, QLatin1String scheme) {
    if (url.scheme() != scheme) {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong n = url.path().toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(n);
}

QString escaped(std::string_view text) {
    return fromBytes(text).toHtmlEscaped();
}

// The second argument must be escaped already, while the URL is escaped here. The two-argument
// arg() fills both places in one pass, so a "%1" inside a title is not taken for a place marker.
QString link(const QUrl& url, const QString& escapedText) {
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), escapedText);
}

QString spansHtml(const HelpBook& book, const std::vector<HelpSpan>& spans) {
    QString html;
    for (const HelpSpan& span : spans) {
        if (span.target.empty()) {
            html += escaped(span.text);
            continue;
        }
        const std::optional<std::size_t> to = book.findTopic(span.target);
        // A link to an unknown topic becomes plain text, showing its label or else the id, so the
        // reader gets no dead link.
        if (!to) {
            html += escaped(span.text.empty() ? span.target : span.text);
            continue;
        }
        // A link without its own text takes the title of the topic it leads to.
        const std::string& text = span.text.empty() ? book.topics()[*to].title : span.text;
        html += link(topicUrl(*to), escaped(text));
    }
    return html;
}

QString page(const QString& body) {
    return QStringLiteral("<html><body>%1</body></html>").arg(body);
}

// Takes plain text and escapes it, unlike page(), which expects finished HTML.
QString messagePage(const QString& text) {
    return page(QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()));
}

// Pages come from the book alone: no file or network is ever read.
class HelpBrowser : public QTextBrowser {
  public:
    // Keeps a pointer and no copy, so a book assigned later to the same object is the one the
    // pages come from.
    HelpBrowser(const HelpBook* book, QWidget* parent) : QTextBrowser(parent), book_(book) {}

    QVariant loadResource(int type, const QUrl& name) override {
        // Images and style sheets get an empty answer, which stops the base class from looking for
        // them as files.
        if (type != QTextDocument::HtmlResource) {
            return {};
        }
        // Comes first because with an empty book any position would be out of range, and the
        // reader should learn the real reason.
        if (book_->empty()) {
            return messagePage(QStringLiteral("The help file has no topics."));
        }
        if (const auto topic = numberIn(name, kTopicScheme);
            topic && *topic < book_->topics().size()) {
            return topicHtml(*book_, *topic);
        }
        if (const auto entry = numberIn(name, kKeywordScheme);
            entry && *entry < book_->index().size()) {
            return keywordHtml(*book_, *entry);
        }
        return messagePage(QStringLiteral("This topic is not in the help file."));
    }

  private:
    const HelpBook* book_;
};

}  // namespace

QUrl topicUrl(std::size_t topic) {
    return QUrl(QStringLiteral("%1:%2").arg(kTopicScheme).arg(topic));
}

QUrl keywordUrl(std::size_t entry) {
    return QUrl(QStringLiteral("%1:%2").arg(kKeywordScheme).arg(entry));
}

// Consecutive items share one list. For a paragraph, two items and a paragraph, the tag <ul> is
// written before the first item and </ul> before the second paragraph; a list still open at the
// end is closed after the loop.
QString topicHtml(const HelpBook& book, std::size_t topic) {
    if (topic >= book.topics().size()) {
        return messagePage(QStringLiteral("This topic is not in the help file."));
    }
    const HelpTopic& t = book.topics()[topic];
    QString html = QStringLiteral("<h2>%1</h2>").arg(escaped(t.title));
    bool inList = false;
    for (const HelpBlock& block : t.body) {
        const bool item = block.kind == HelpBlock::Kind::Item;
        if (item != inList) {
            html += item ? QStringLiteral("<ul>") : QStringLiteral("</ul>");
            inList = item;
        }
        const QString tag = item ? QStringLiteral("li") : QStringLiteral("p");
        html += QStringLiteral("<%1>%2</%1>").arg(tag, spansHtml(book, block.spans));
    }
    if (inList) {
        html += QStringLiteral("</ul>");
    }
    return page(html);
}

// Builds the page that lets the reader choose among the topics of one keyword. The topic positions
// need no check, since the book's constructor took them from its own topics.
QString keywordHtml(const HelpBook& book, std::size_t entry) {
    if (entry >= book.index().size()) {
        return messagePage(QStringLiteral("This keyword is not in the help file."));
    }
    const HelpIndexEntry& e = book.index()[entry];
    QString html = QStringLiteral("<h2>Topics for \"%1\"</h2><p>Choose a topic:</p><ul>")
                       .arg(escaped(e.keyword));
    for (std::size_t topic : e.topics) {
        html += QStringLiteral("<li>%1</li>")
                    .arg(link(topicUrl(topic), escaped(book.topics()[topic].title)));
    }
    return page(html + QStringLiteral("</ul>"));
}

// Puts the window beside its opener: to the right if it fits, else to the left, else against the
// screen edge on the side with more room, where it overlaps the opener.
QRect helpWindowPlace(const QRect& screen, const QRect& opener, QSize size) {
    // Also keeps the clamp below valid: a window taller than the screen would make the upper limit
    // smaller than the lower one.
    size = size.boundedTo(screen.size());
    QRect place(QPoint(0, 0), size);
    if (opener.isEmpty()) {
        place.moveCenter(screen.center());
        return place;
    }
    constexpr int kGap = 8;
    // QRect::right() is the last column inside, hence the + 1 further down. On a 1920 wide screen
    // at 0, an opener from 100 to 899 leaves 1012; a window 800 wide then starts at 908.
    const int roomRight = screen.right() - opener.right() - kGap;
    const int roomLeft = opener.left() - screen.left() - kGap;
    int x = 0;
    if (roomRight >= size.width()) {
        x = opener.right() + 1 + kGap;
    } else if (roomLeft >= size.width()) {
        x = opener.left() - kGap - size.width();
    } else if (roomRight >= roomLeft) {
        x = screen.right() + 1 - size.width();
    } else {
        x = screen.left();
    }
    const int y = std::clamp(opener.top(), screen.top(), screen.bottom() + 1 - size.height());
    place.moveTopLeft(QPoint(x, y));
    return place;
}

// Qt::Window makes this a window of its own even with a parent. Widgets created without a parent
// get one when they are added to a layout, tab or splitter.
HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Kalvane Help"));

    tabs_ = new QTabWidget;
    contentsList_ = new QListWidget;
    tabs_->addTab(contentsList_, QStringLiteral("Contents"));

    auto* indexPage = new QWidget;
    auto* indexLayout = new QVBoxLayout(indexPage);
    auto* prompt = new QLabel(QStringLiteral("&Type the keyword to find:"));
    keywordEdit_ = new QLineEdit;
    prompt->setBuddy(keywordEdit_);
    keywordList_ = new QListWidget;
    displayButton_ = new QPushButton(QStringLiteral("&Display"));
    indexLayout->addWidget(prompt);
    indexLayout->addWidget(keywordEdit_);
    indexLayout->addWidget(keywordList_, 1);
    indexLayout->addWidget(displayButton_, 0, Qt::AlignRight);
    tabs_->addTab(indexPage, QStringLiteral("Index"));

    browser_ = new HelpBrowser(&book_, nullptr);
    backButton_ = new QPushButton(QStringLiteral("&Back"));
    forwardButton_ = new QPushButton(QStringLiteral("&Forward"));
    // The browser reports changes in its history by signal, so the buttons need a right state
    // before the first one.
    backButton_->setEnabled(false);
    forwardButton_->setEnabled(false);
    auto* pageSide = new QWidget;
    auto* pageLayout = new QVBoxLayout(pageSide);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    closeButton_ = new QPushButton(QStringLiteral("&Close"));
    buttons->addWidget(backButton_);
    buttons->addWidget(forwardButton_);
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    pageLayout->addLayout(buttons);
    pageLayout->addWidget(browser_, 1);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(tabs_);
    splitter->addWidget(pageSide);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 520});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    resize(800, 560);

    connect(contentsList_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { showContentsItem(item); });
    // Activation covers the keyboard, where Enter opens the current topic.
    connect(contentsList_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { showContentsItem(item); });
    connect(keywordEdit_, &QLineEdit::textChanged, this, &HelpWindow::keywordTyped);
    connect(keywordEdit_, &QLineEdit::returnPressed, this, &HelpWindow::displaySelectedKeyword);
    // In this list a click only picks a keyword; opening takes activation, Enter in the edit or
    // the Display button.
    connect(keywordList_, &QListWidget::itemActivated, this, &HelpWindow::displaySelectedKeyword);
    connect(keywordList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The edit shows what was picked; the selection is already right.
        const QSignalBlocker block(keywordEdit_);
        keywordEdit_->setText(item->text());
    });
    connect(keywordList_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { displayButton_->setEnabled(item != nullptr); });
    connect(displayButton_, &QPushButton::clicked, this, &HelpWindow::displaySelectedKeyword);
    connect(backButton_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forwardButton_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, backButton_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forwardButton_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpWindow::pageChanged);
    // Up and Down in the edit move through the keywords, as in a combo box.
    keywordEdit_->installEventFilter(this);
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

// Replaces the book and everything drawn from it. No page is loaded here; showContents() or
// keywordSearch() does that.
void HelpWindow::setBook(HelpBook book) {
    book_ = std::move(book);
    // Without this the browser would keep showing a page it already has.
    browser_->clear();
    // Old history entries hold positions in the former book and would lead to unrelated topics.
    browser_->clearHistory();

    contentsList_->clear();
    // Rows are added in the order of the book, since a row number is used directly as a topic
    // position. The same goes for the keywords below.
    for (const HelpTopic& topic : book_.topics()) {
        contentsList_->addItem(fromBytes(topic.title));
    }
    // Clearing the edit would otherwise call keywordTyped(), which would apply positions of the
    // new index to the old list.
    const QSignalBlocker block(keywordEdit_);
    keywordEdit_->clear();
    keywordList_->clear();
    for (const HelpIndexEntry& entry : book_.index()) {
        keywordList_->addItem(fromBytes(entry.keyword));
    }
    keywordList_->setCurrentItem(nullptr);
    // Set directly because the list sends no change signal when no item was current before.
    displayButton_->setEnabled(false);
}

// With an empty book the position is 0, and the browser shows its message about missing topics.
void HelpWindow::showContents() {
    tabs_->setCurrentIndex(0);
    showTopic(book_.contentsPosition());
    contentsList_->setFocus();
}

void HelpWindow::keywordSearch(const QString& keyword) {
    // Loads the contents page first, so the browser has something to show when the keyword is
    // unknown or has several topics. It also selects the first tab, which is why the index tab is
    // chosen afterwards.
    showContents();
    tabs_->setCurrentIndex(1);
    keywordEdit_->setText(keyword);
    // The signal does not come when the text was already there.
    keywordTyped(keyword);
    keywordEdit_->selectAll();
    keywordEdit_->setFocus();
    const std::optional<std::size_t> exact = book_.findKeyword(toBytes(keyword));
    // Only an exact keyword with a single topic opens at once. Otherwise the nearest entry stays
    // selected, if there is one, and the user decides.
    if (exact && book_.index()[*exact].topics.size() == 1) {
        showTopic(book_.index()[*exact].topics.front());
    }
}

void HelpWindow::showTopic(std::size_t topic) {
    browser_->setSource(topicUrl(topic));
}

void HelpWindow::showContentsItem(QListWidgetItem* item) {
    // row() gives -1 for an item that is not in the list.
    const int row = contentsList_->row(item);
    if (row >= 0) {
        showTopic(static_cast<std::size_t>(row));
    }
}

void HelpWindow::displaySelectedKeyword() {
    const int row = keywordList_->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= book_.index().size()) {
        QApplication::beep();
        return;
    }
    const HelpIndexEntry& entry = book_.index()[static_cast<std::size_t>(row)];
    // An index entry has at least one topic, so the other branch means several, and the reader
    // gets the page to choose from.
    if (entry.topics.size() == 1) {
        showTopic(entry.topics.front());
    } else {
        browser_->setSource(keywordUrl(static_cast<std::size_t>(row)));
    }
}

// The pointer goes into book_ and holds only until the next setBook(). It is null while a keyword
// page is shown.
const HelpTopic* HelpWindow::currentTopic() const {
    const std::optional<std::size_t> topic = numberIn(browser_->source(), kTopicScheme);
    if (!topic || *topic >= book_.topics().size()) {
        return nullptr;
    }
    return &book_.topics()[*topic];
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == keywordEdit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
            key == Qt::Key_PageDown) {
            // The list handles the key itself, so paging and the ends of the list behave as they
            // do there, while the focus stays in the edit.
            QApplication::sendEvent(keywordList_, event);
            if (QListWidgetItem* item = keywordList_->currentItem()) {
                // Without the block, keywordTyped() would run and scroll the list to put the item
                // on top at each key press.
                const QSignalBlocker block(keywordEdit_);
                keywordEdit_->setText(item->text());
            }
            // Reports the key as handled, so the edit does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Follows the typing with the first keyword that starts with the text. Without a match nothing
// stays selected, and the change of current item turns the Display button off.
void HelpWindow::keywordTyped(const QString& text) {
    const std::optional<std::size_t> at = book_.findKeywordPrefix(toBytes(text));
    if (!at) {
        keywordList_->setCurrentItem(nullptr);
        keywordList_->clearSelection();
        return;
    }
    QListWidgetItem* item = keywordList_->item(static_cast<int>(*at));
    keywordList_->setCurrentItem(item);
    // Placing the match at the top shows the keywords that follow it in order, which are the
    // likely next choices.
    keywordList_->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void HelpWindow::pageChanged(const QUrl& url) {
    const QSignalBlocker block(contentsList_);
    const std::optional<std::size_t> topic = numberIn(url, kTopicScheme);
    if (topic && *topic < static_cast<std::size_t>(contentsList_->count())) {
        contentsList_->setCurrentRow(static_cast<int>(*topic));
    } else {
        // A keyword page belongs to no single topic, so no row is marked for it.
        contentsList_->setCurrentItem(nullptr);
    }
}

}  // namespace kv::qt
