#pragma once
// The help window: "Contents" and "Index" tabs beside the topic shown.
// Topics are rendered from the help book, never read as HTML from the file.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>
#include <cstddef>

#include "help/HelpFile.h"

namespace kv::qt {

// Where the browser finds a topic, and a keyword's list of topics.
QUrl topicUrl(std::size_t topic);
QUrl keywordUrl(std::size_t entry);

// The page of a topic: its title and body, text escaped; links to topics the
// book does not have are shown as plain text.
QString topicHtml(const HelpBook& book, std::size_t topic);
// The page of a keyword that leads to several topics: links to each.
QString keywordHtml(const HelpBook& book, std::size_t entry);

// Where the help window first opens (its frame), on a screen's available
// area: beside the window it was opened from when there is room, otherwise
// against the screen's edge on the side with more room; never larger than
// the screen. Without an opener, centred.
QRect helpWindowPlace(const QRect& screen, const QRect& opener, QSize size);

class HelpWindow : public QWidget {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Fills the lists from the book and forgets the pages visited.
    void setBook(HelpBook book);
    const HelpBook& book() const { return book_; }

    // The Contents tab and the contents topic.
    void showContents();
    // The Index tab with the keyword typed; a keyword that names exactly one
    // topic shows it at once.
    void keywordSearch(const QString& keyword);
    void showTopic(std::size_t topic);
    // What the Display button does: the selected keyword's topic, or the
    // list of its topics when there are several.
    void displaySelectedKeyword();

    // Nullptr while no single topic is shown.
    const HelpTopic* currentTopic() const;

    QTabWidget* tabs() const { return tabs_; }
    QListWidget* contentsList() const { return contentsList_; }
    QLineEdit* keywordEdit() const { return keywordEdit_; }
    QListWidget* keywordList() const { return keywordList_; }
    QPushButton* displayButton() const { return displayButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QTextBrowser* browser() const { return browser_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showContentsItem(QListWidgetItem* item);
    void keywordTyped(const QString& text);
    void pageChanged(const QUrl& url);

    HelpBook book_;
    QTabWidget* tabs_;
    QListWidget* contentsList_;
    QLineEdit* keywordEdit_;
    QListWidget* keywordList_;
    QPushButton* displayButton_;
    QPushButton* backButton_;
    QPushButton* forwardButton_;
    QPushButton* closeButton_;
    QTextBrowser* browser_;
};

}  // namespace kv::qt
