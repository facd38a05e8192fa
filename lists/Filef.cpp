#include "Filef.h"

#include <QByteArray>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <unordered_set>

#include "settings/IniFile.h"

#include "platform/qt/Pictures.h"
#include "platform/qt/QtViews.h"

namespace kv {

namespace {

// The buttons share one column, 77 wide from x = 332, just right of the bevel that ends at 8 + 321
// = 329. The parent widget owns the button.
QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, int y, int h,
                        const QIcon& icon) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(332, y, 77, h);
    b->setIcon(icon);
    return b;
}

// Paths are bytes and need not be UTF-8: each item keeps its bytes and shows
// them decoded.
constexpr int kPathBytes = Qt::UserRole;

// The list that takes the item owns it. Whoever reads a path must read kPathBytes, not the text:
// bytes that do not decode cannot be got back from what is shown.
QListWidgetItem* pathItem(const std::string& bytes) {
    auto* item = new QListWidgetItem(qt::fromBytes(bytes));
    item->setData(kPathBytes, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return item;
}

}  // namespace

TFileListFrm::TFileListFrm(QWidget* parent, IDialogRunner& dialogs, IHelp* help,
                           IMessages* messages, OpenSettings settings)
    : QDialog(parent),
      OpenDialog1_(FileDialogSettings{FileDialogSettings::Kind::Open, "Browse",
                                      "Text Files (TXT)|*.txt|All Files |*.*", "txt", false},
                   dialogs),
      help_(help),
      messages_(messages),
      openSettings_(settings ? std::move(settings) : userSettings()) {
    setObjectName(QStringLiteral("FileListFrm"));
    setWindowTitle(QStringLiteral("File List"));
    setWindowIcon(qt::programIcon());
    setFixedSize(415, 246);  // a fixed dialog border
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setBold(true);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    setPalette(pal);

    Bevel1_ = new QFrame(this);
    Bevel1_->setObjectName(QStringLiteral("Bevel1"));
    Bevel1_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1_->setGeometry(8, 8, 321, 233);
    Edit1_ = new QLineEdit(this);
    Edit1_->setObjectName(QStringLiteral("Edit1"));
    Edit1_->setGeometry(16, 16, 305, 20);
    ListBox1_ = new QListWidget(this);
    ListBox1_->setObjectName(QStringLiteral("ListBox1"));
    ListBox1_->setGeometry(16, 56, 305, 177);
    ListBox1_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1_->setSortingEnabled(false);

    QStyle* st = style();
    BrowseBtn_ = makeButton(this, "BrowseBtn", "&Browse", 8, 25, qt::magentaSquares());
    AddBtn_ = makeButton(this, "AddBtn", "&Add", 48, 27, qt::redPlus());
    RemoveBtn_ = makeButton(this, "RemoveBtn", "&Remove", 88, 27, qt::blueMinus());
    OKBtn_ = makeButton(this, "OKBtn", "OK", 128, 27, st->standardIcon(QStyle::SP_DialogOkButton));
    CancelBtn_ = makeButton(this, "CancelBtn", "Cancel", 168, 27,
                            st->standardIcon(QStyle::SP_DialogCancelButton));
    HelpBtn_ = makeButton(this, "HelpBtn", "&Help", 208, 27,
                          st->standardIcon(QStyle::SP_DialogHelpButton));
    // Enter anywhere but on another button closes the dialog as OK.
    OKBtn_->setDefault(true);

    connect(BrowseBtn_, &QPushButton::clicked, this, [this] { BrowseBtnClick(); });
    connect(AddBtn_, &QPushButton::clicked, this, [this] { AddBtnClick(); });
    connect(RemoveBtn_, &QPushButton::clicked, this, [this] { RemoveBtnClick(); });
    connect(OKBtn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn_, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { HelpBtnClick(); });
    buildAddFolder(dialogs);
}

void TFileListFrm::buildAddFolder(IDialogRunner& dialogs) {
    // Add Folder goes below Help, at the column's next step: every designed
    // control stays where it is, and the dialog grows by the new button only.
    constexpr int kY = 248;
    constexpr int kHeight = 27;
    // Replaces the height set in the constructor: 248 + 27 + 8 = 283, which leaves 8 pixels below
    // the new button. The width stays 415.
    setFixedSize(width(), kY + kHeight + 8);
    AddFolderBtn_ = makeButton(this, "AddFolderBtn", "Add F&older...", kY, kHeight, QIcon());
    // The longest caption of the column: narrower letters keep it inside.
    QFont narrow = AddFolderBtn_->font();
    narrow.setStretch(QFont::SemiCondensed);
    AddFolderBtn_->setFont(narrow);
    setTabOrder(HelpBtn_, AddFolderBtn_);
    connect(AddFolderBtn_, &QPushButton::clicked, this, [this] { AddFolderBtnClick(); });

    // Paths only, one line each: the view need not measure every item.
    ListBox1_->setUniformItemSizes(true);
    // Drag events of a scrolling view arrive at its viewport, so both the accept flag and the
    // filter belong there and not on ListBox1_ itself.
    ListBox1_->viewport()->setAcceptDrops(true);
    ListBox1_->viewport()->installEventFilter(this);
    AddFolderFrm_ = new TAddFolderFrm(this, dialogs, help_, messages_);
}

void TFileListFrm::load(const std::vector<std::string>& paths) {
    ListBox1_->clear();
    Edit1_->clear();
    // A path browsed for an earlier list must not lend its bytes to text typed now. Paths waiting
    // in pendingDrops_ are kept on purpose of the queue: they are added to the list loaded here.
    browsed_.clear();
    for (const std::string& p : paths) {
        ListBox1_->addItem(pathItem(p));
    }
}

bool TFileListFrm::showModal() {
    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        // The frame centred, once the window system has told its size.
        const QRect frame = frameGeometry();
        // setGeometry() places the area inside the frame, so the frame's left and top borders are
        // added back. With borders of 5 and 30 and a centred frame at (100, 50), the inside goes
        // to (105, 80).
        const QPoint inset = geometry().topLeft() - frame.topLeft();
        QRect outer(QPoint(0, 0), frame.size());
        outer.moveCenter(screen->availableGeometry().center());
        setGeometry(QRect(outer.topLeft() + inset, size()));
    }
    OKBtn_->setFocus();
    if (!pendingDrops_.empty()) {
        // The zero timer fires once exec() below runs its event loop, so the walk starts with the
        // dialog already up. Called directly, it would run before the dialog is shown.
        QTimer::singleShot(0, this, [this] {
            const std::vector<std::string> paths = std::move(pendingDrops_);
            // A moved-from vector has no promised content; clearing it makes the next
            // addWhenShown() start from an empty queue.
            pendingDrops_.clear();
            addFolders(paths);
        });
    }
    return exec() == QDialog::Accepted;
}

std::vector<std::string> TFileListFrm::paths() const {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(ListBox1_->count()));
    for (int i = 0; i < ListBox1_->count(); ++i) {
        const QByteArray bytes = ListBox1_->item(i)->data(kPathBytes).toByteArray();
        out.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return out;
}

std::string TFileListFrm::editPath() const {
    QString text = Edit1_->text();
    // A path pasted with its line end: the line end is not part of it.
    while (text.endsWith(QChar('\n')) || text.endsWith(QChar('\r'))) {
        text.chop(1);
    }
    // A path Browse put there and left as it was keeps its own bytes.
    if (!browsed_.empty() && text == qt::fromBytes(browsed_)) {
        return browsed_;
    }
    return qt::toBytes(text);
}

void TFileListFrm::AddBtnClick() {
    const std::string path = editPath();
    if (path.empty()) {
        return;
    }
    // A line end inside would split the entry in the document and its
    // records in the result file.
    if (path.find_first_of("\r\n") != std::string::npos) {
        if (messages_ != nullptr) {
            messages_->information("File " + path + " can not be added: its name holds a line end");
        }
        return;
    }
    // The current row can outlive the selection, so both are checked. With a, b, c listed and b
    // selected and focused, the new path lands between a and b; with nothing selected it goes
    // after c. Unlike addFolders(), this does not look for duplicates.
    const int focused = ListBox1_->currentRow();
    if (!ListBox1_->selectedItems().isEmpty() && focused >= 0) {
        ListBox1_->insertItem(focused, pathItem(path));
    } else {
        ListBox1_->addItem(pathItem(path));
    }
}

void TFileListFrm::RemoveBtnClick() {
    // Item by item, every removal moves the rows after it and the selection:
    // quadratic in the entries. The rows kept are listed anew instead.
    const int count = ListBox1_->count();
    std::vector<bool> selected(static_cast<std::size_t>(count), false);
    // Ranges are inclusive at both ends and may come in any order; the flags turn them into a
    // lookup by row.
    for (const QItemSelectionRange& range : ListBox1_->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            selected[static_cast<std::size_t>(row)] = true;
        }
    }
    std::vector<std::string> kept;
    kept.reserve(static_cast<std::size_t>(count));
    int first = -1;
    for (int i = 0; i < count; ++i) {
        if (selected[static_cast<std::size_t>(i)]) {
            // The number of rows kept so far is the place the first removed row had. With rows 0
            // to 4 and rows 1 and 3 selected, kept holds 0, 2 and 4 and first is 1, so the caret
            // lands on the old row 2.
            first = first < 0 ? static_cast<int>(kept.size()) : first;
            continue;
        }
        const QByteArray bytes = ListBox1_->item(i)->data(kPathBytes).toByteArray();
        kept.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    // Nothing was selected: leaving before clear() keeps the scroll position and the current row.
    if (first < 0) {
        return;
    }
    ListBox1_->clear();
    insertPaths(0, kept);
    // The caret stays where the first removed entry was.
    if (!kept.empty()) {
        // When the tail was removed, first lies past the end. Removing only row 4 of five gives
        // first = 4 with four rows kept, so the caret goes to row 3.
        const int row = std::min(first, static_cast<int>(kept.size()) - 1);
        // NoUpdate moves the current row without selecting it. A second Remove then does nothing,
        // and Add appends, until the user selects again.
        ListBox1_->selectionModel()->setCurrentIndex(ListBox1_->model()->index(row, 0),
                                                     QItemSelectionModel::NoUpdate);
        ListBox1_->scrollToItem(ListBox1_->item(row));
    }
}

void TFileListFrm::BrowseBtnClick() {
    if (OpenDialog1_.execute()) {
        // The bytes are kept beside the box because setText() takes only decoded text; editPath()
        // returns them while the text is unchanged.
        browsed_ = OpenDialog1_.FileName;
        Edit1_->setText(qt::fromBytes(browsed_));
    }
}

void TFileListFrm::HelpBtnClick() {
    if (help_ != nullptr) {
        help_->keywordSearch("File List Dialog");
    }
}

void TFileListFrm::AddFolderBtnClick() {
    AddFolderFrm_->load(addFolderOptions_);
    if (!AddFolderFrm_->showModal()) {
        return;
    }
    addFolderOptions_ = AddFolderFrm_->options();
    try {
        const std::unique_ptr<ISettingsFile> ini = openSettings_();
        writeAddFolderOptions(*ini, addFolderOptions_);
    } catch (const std::exception& e) {
        // The command ends at the key the system refused.
        if (messages_ != nullptr) {
            messages_->errorReport(e.what());
        }
        return;
    }
    addFolders({AddFolderFrm_->folder()});
}

// The row is -1 when no item is current. The result is from 0 to count(), the range insertPaths()
// needs.
int TFileListFrm::addRow() const {
    const int focused = ListBox1_->currentRow();
    if (!ListBox1_->selectedItems().isEmpty() && focused >= 0) {
        return focused;
    }
    return ListBox1_->count();
}

void TFileListFrm::insertPaths(int row, const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return;
    }
    QStringList items;
    items.reserve(static_cast<qsizetype>(paths.size()));
    for (const std::string& p : paths) {
        items.append(qt::fromBytes(p));
    }
    // One call inserts all rows with a single change of the model, which matters for thousands of
    // files. The bytes follow by row: three paths at row 2 are items 2, 3 and 4.
    ListBox1_->insertItems(row, items);
    // The items keep their bytes, as pathItem() makes them.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ListBox1_->item(row + static_cast<int>(i))
            ->setData(kPathBytes,
                      QByteArray(paths[i].data(), static_cast<qsizetype>(paths[i].size())));
    }
    ListBox1_->scrollToItem(ListBox1_->item(row));
}

void TFileListFrm::addFolders(const std::vector<std::string>& paths) {
    FolderScan scan(addFolderOptions_);
    scan.setBinaryTest(binaryTest_);
    // A cancelled walk ends here, before the list is touched and without a report.
    if (!scanWithProgress(this, scan, paths, scanInterval_)) {
        return;
    }
    // The parameter hides the member function of the same name, hence this->.
    const std::vector<std::string> listed = this->paths();
    std::unordered_set<std::string> seen(listed.begin(), listed.end());
    std::vector<std::string> fresh;
    for (const std::string& p : scan.files()) {
        // insert() succeeds only for a path not seen before, so this filters both listed paths and
        // files the walk met twice, as when a folder and its own subfolder are dropped together.
        // The comparison is byte for byte, and the order of the walk is kept.
        if (seen.insert(p).second) {
            fresh.push_back(p);
        }
    }
    insertPaths(addRow(), fresh);
    if (messages_ == nullptr) {
        return;
    }
    // One message for all that was not listed: a warning when something
    // could not be read or listed, else the binary files left out.
    std::string notListed;
    if (scan.unreadableFolders() > 0) {
        notListed = unreadableFoldersText(scan.unreadablePaths());
    }
    if (scan.lineEndNames() > 0) {
        // The line break goes in only between two parts. With unreadable folders, line end names
        // and skipped binary files, one warning holds all three; with skipped binary files alone,
        // the information message below is used.
        notListed += (notListed.empty() ? "" : "\n") + lineEndNamesText(scan.lineEndNames());
    }
    if (!notListed.empty()) {
        if (scan.skippedBinary() > 0) {
            notListed += "\n" + skippedBinaryText(scan.skippedBinary());
        }
        messages_->warning(notListed);
    } else if (scan.skippedBinary() > 0) {
        messages_->information(skippedBinaryText(scan.skippedBinary()));
    }
}

bool TFileListFrm::addWhenShown(const std::vector<std::string>& paths) {
    // Looked up before the new paths join the queue. Of two drops made before the dialog opens,
    // the first returns true and the second false, and both are added together.
    const bool first = pendingDrops_.empty();
    pendingDrops_.insert(pendingDrops_.end(), paths.begin(), paths.end());
    return first;
}

bool TFileListFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox1_->viewport()) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (!droppedPaths(drag->mimeData()).empty()) {
                    drag->setDropAction(Qt::CopyAction);
                    drag->accept();
                } else {
                    drag->ignore();
                }
                // True keeps the event from the list view, whose own drop rules would otherwise
                // decide and could undo the answer given here.
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const std::vector<std::string> paths = droppedPaths(drop->mimeData());
                if (paths.empty()) {
                    drop->ignore();
                    return true;
                }
                // Copy tells the source to keep its files; after a move it might delete them.
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                // The walk runs after the drop is done, so the source is not
                // kept waiting.
                QTimer::singleShot(0, this, [this, paths] { addFolders(paths); });
                return true;
            }
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::vector<std::string> droppedPaths(const QMimeData* mime) {
    std::vector<std::string> out;
    if (mime == nullptr || !mime->hasUrls()) {
        return out;
    }
    for (const QUrl& url : mime->urls()) {
        // Other URLs, such as web addresses, have no path to walk and are passed over.
        // encodeName() gives the bytes the file system uses for the name.
        if (url.isLocalFile()) {
            const QByteArray name = QFile::encodeName(url.toLocalFile());
            if (!name.isEmpty()) {
                out.emplace_back(name.constData(), static_cast<std::size_t>(name.size()));
            }
        }
    }
    return out;
}

}  // namespace kv
