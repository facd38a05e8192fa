#include "Mainu.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QShortcut>
#include <QShortcutEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lists/AddFolder.h"
#include "lists/FolderScan.h"
#include "platform/FileDescriptor.h"
#include "platform/TempFiles.h"
#include "platform/qt/Pictures.h"
#include "platform/qt/PreviewPane.h"
#include "platform/qt/QtFont.h"
#include "platform/qt/TextDecoding.h"
#include "printing/PageSetup.h"
#include "printing/Pgsetupu.h"
#include "printing/ResultsReport.h"
#include "search/DecodedInput.h"
#include "settings/DisplayFontKeys.h"
#include "settings/SearchFileKeys.h"

namespace kv {

namespace {

const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

QFont systemFont() {
    return QFont(QStringLiteral("System"), 10);
}

// Changes one role in a copy and sets that back, so the widget's other colours stay as they were.
void setTextColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(role, colour);
    w->setPalette(pal);
}

QFrame* makePanel(QWidget* parent, const char* name, int height) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setFixedHeight(height);
    return panel;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int x, int y,
                        int w, int h) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, w, h);
    return button;
}

qt::ResultsView* makeView(QWidget* parent, const char* name) {
    auto* view = new qt::ResultsView(parent);
    view->setObjectName(QString::fromLatin1(name));
    // Starts unwrapped, in line with the Word Wrap box, which starts unchecked.
    view->setWordWrap(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return view;
}

// The separator above the recent items is the File menu's last line while
// none of them shows; without room below it, it would merge into the frame.
void fitFileMenuFoot(QMenu* file, const std::vector<QAction*>& recent) {
    const bool any = std::any_of(recent.begin(), recent.end(),
                                 [](const QAction* item) { return item->isVisible(); });
    file->setContentsMargins(0, 0, 0, any ? 0 : 6);
}

// The recent-list items N11 to N91 of the File menu.
class RecentMenuItems : public IRecentItems {
  public:
    RecentMenuItems(QMenu* file, const std::vector<QAction*>& items) : file_(file), items_(items) {}
    void showItem(int k, std::string_view caption) override {
        // k counts from 0, so item 0 is the one labelled 1. An index outside the list makes at()
        // throw.
        QAction* item = items_.at(static_cast<std::size_t>(k));
        item->setText(qt::fromBytes(caption));
        item->setVisible(true);
        fitFileMenuFoot(file_, items_);
    }
    void hideItem(int k) override {
        items_.at(static_cast<std::size_t>(k))->setVisible(false);
        fitFileMenuFoot(file_, items_);
    }

  private:
    QMenu* file_;
    // Refers to the window's own vector and does not copy it, so an object of this class must not
    // outlive the window. It is made on the stack for one call.
    const std::vector<QAction*>& items_;
};

// A button's Alt+letter comes before the menu bar's same letter, as in the
// toolkit the design was made with ("&Start Search" and "&Search"). Qt calls
// such a key ambiguous and only moves the focus; here it presses the button.
// Every button's key clicks at once: Qt's animated click runs the command
// 100 ms later, and New Search would then empty what was typed meanwhile.
class ButtonsBeforeMenus : public QObject {
  public:
    ButtonsBeforeMenus(QObject* parent, std::vector<QPushButton*> buttons)
        : QObject(parent), buttons_(std::move(buttons)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Shortcut) {
            const auto* shortcut = static_cast<QShortcutEvent*>(event);
            for (QPushButton* button : buttons_) {
                // A hidden or disabled button is passed over, and its letter goes to the menu
                // after all.
                if (button->isVisible() && button->isEnabled() &&
                    QKeySequence::mnemonic(button->text()) == shortcut->key()) {
                    button->click();
                    // Stops the event here; passed on, it would also move the focus or open the
                    // menu.
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::vector<QPushButton*> buttons_;
};

// Hands the search box's key presses, as characters, to its handler.
class SearchBoxKeys : public QObject {
  public:
    SearchBoxKeys(QObject* parent, std::function<void(int)> handler)
        : QObject(parent), handler_(std::move(handler)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Both Enter keys arrive as 13, whatever text the key event carries.
                handler_(13);
            } else if (!key->text().isEmpty()) {
                // Keys without text, such as the arrows, are not reported. For longer text only
                // the first UTF-16 unit is handed on.
                handler_(key->text().at(0).unicode());
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void(int)> handler_;
};

// The views' sink; the chain's commands and step follow each result set as
// it begins and ends.
class ChainSink : public ForwardingSink {
  public:
    ChainSink(IResultsSink& views, std::function<void()> changed)
        : ForwardingSink(views), changed_(std::move(changed)) {}
    void clear() override {
        // The views are cleared before the callback runs, so that what it shows goes on top of an
        // up-to-date view. finished() keeps the same order.
        ForwardingSink::clear();
        changed_();
    }
    void finished() override {
        ForwardingSink::finished();
        changed_();
    }

  private:
    std::function<void()> changed_;
};

}  // namespace

TForm1::TForm1(const std::vector<std::string>& args, FormServices services)
    : messages_(services.messages),
      help_(services.help),
      yield_(services.yield),
      dialogs_(services.dialogs),
      FontDialog1_(services.fonts),
      links_(services.links),
      processes_(services.processes),
      openSettings_(std::move(services.settings)) {
    if (services.windowMade) {
        services.windowMade(*this, batch_);
    }
    buildDesign();
    buildMenus();

    displayView_ = std::make_unique<qt::LinesView>(DisplayMmo_, &batch_);
    display2View_ = std::make_unique<qt::LinesView>(Displaymmo2_, &batch_);
    display2View_->setOneEmptyLine();
    // The text view shows the text line of each record of the file info
    // view: the lines are held once.
    displayView_->followLines(*display2View_, 1, 2);
    searchBox_ = std::make_unique<qt::TextBox>(SearchStrEdt_);
    hitsBox_ = std::make_unique<qt::TextBox>(NumHitsEdt_, &batch_);
    status_ = std::make_unique<qt::StatusText>(Statuspnl_, &batch_);
    buildResultsActions();
    buildPreview();
    results_ = std::make_unique<ViewsSink>(ResultsControls{.DisplayMmo = *displayView_,
                                                           .Displaymmo2 = *display2View_,
                                                           .NumHitsEdt = *hitsBox_,
                                                           .Statuspnl = *status_,
                                                           .Summary = summary_.get()});
    buildBannerAndAbout(links_);

    chainSink_ = std::make_unique<ChainSink>(*results_, [this] { showChainState(); });
    engine_ = std::make_unique<SearchEngine>(
        SearchHost{.results = *chainSink_, .yield = yield_, .messages = messages_}, FilesLst_);
    OpenResultsDialog_ = std::make_unique<FileDialog>(
        FileDialogSettings{FileDialogSettings::Kind::Open, "Open Results",
                           "Text files|*.txt|All files|*.*", "txt", false},
        dialogs_);
    SaveDialog2_ = std::make_unique<FileDialog>(
        FileDialogSettings{FileDialogSettings::Kind::Save, "", "Text files|*.txt|All files|*.*",
                           "txt", true},
        dialogs_);
    SaveCsvDialog_ = std::make_unique<FileDialog>(
        FileDialogSettings{FileDialogSettings::Kind::Save, "", "CSV files|*.csv|All files|*.*",
                           "csv", true},
        dialogs_);
    SaveJsonDialog_ = std::make_unique<FileDialog>(
        FileDialogSettings{FileDialogSettings::Kind::Save, "",
                           "JSON files|*.json;*.jsonl|All files|*.*", "json", true},
        dialogs_);
    OpenDialog1_ = std::make_unique<FileDialog>(
        FileDialogSettings{FileDialogSettings::Kind::Open, "Open Kalvene List",
                           "Kalvane Filelist|*.KVL|All Files|*.*", "kvl", false},
        dialogs_);
    SaveDialog1_ = std::make_unique<FileDialog>(
        FileDialogSettings{FileDialogSettings::Kind::Save, "", "Kalvane files|*.KVL|All files|*.*",
                           "", true},
        dialogs_);
    documents_ = std::make_unique<DocumentCommands>(FilesLst_, doc_, *OpenDialog1_, *SaveDialog1_,
                                                    messages_, static_cast<IDocumentHost&>(*this));

    ReportServices report = services.report;
    if (report.messages == nullptr) {
        report.messages = &messages_;
    }
    ReportSystem1_ = std::make_unique<TReportSystem>(report);
    ReportSystem1_->TitleSetup = "Report Setup";
    ReportSystem1_->TitleStatus = "Report Status";
    ReportSystem1_->TitlePreview = "Report Preview";
    ReportSystem1_->FilerStatusFormat = "Generating page %p";
    ReportSystem1_->PreviewZoomFactor = 100.0;
    ReportSystem1_->SystemPrinter.StatusFormat = "Printing page %p";
    ReportSystem1_->SystemPrinter.Title = "ReportPrinter Report";
    ReportSystem1_->SystemPrinter.ScaleX = 100.0;
    ReportSystem1_->SystemPrinter.ScaleY = 100.0;
    ReportSystem1_->SystemPrinter.unit = ReportUnit::Inch;
    ReportSystem1_->OnPrint = [this](TBaseReport& r) { ReportSystem1Print(r); };

    FormCreate(args);
}

TForm1::~TForm1() {
    // Covers every way out the window does not see as a close.
    engine_->FormClose();
}

void TForm1::buildDesign() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setWindowIcon(qt::programIcon());
    setFont(systemFont());
    move(39, 132);
    resize(591, 386);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    Panel1_ = makePanel(central, "Panel1", 49);
    Label1_ = new QLabel(QStringLiteral("Enter text string to search for:"), Panel1_);
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->move(8, 16);
    Label1_->adjustSize();
    setTextColour(Label1_, QPalette::WindowText, kBlue);
    SearchStrEdt_ = new QLineEdit(Panel1_);
    SearchStrEdt_->setObjectName(QStringLiteral("SearchStrEdt"));
    SearchStrEdt_->setGeometry(216, 8, 145, 24);
    // Whatever is pasted is held, with no cut, and searched as shown.
    qt::holdOneLine(SearchStrEdt_);
    WordWrapCBx_ = new QCheckBox(QStringLiteral("Word Wrap"), Panel1_);
    WordWrapCBx_->setObjectName(QStringLiteral("WordWrapCBx"));
    FileInfoCBx_ = new QCheckBox(QStringLiteral("File Info"), Panel1_);
    FileInfoCBx_->setObjectName(QStringLiteral("FileInfoCBx"));
    for (auto [box, y] : {std::pair{WordWrapCBx_, 8}, std::pair{FileInfoCBx_, 24}}) {
        box->setLayoutDirection(Qt::RightToLeft);  // caption left of the box
        box->setGeometry(384, y, 97, 17);
    }
    column->addWidget(Panel1_);

    auto* viewArea = new QWidget(central);
    auto* stack = new QGridLayout(viewArea);
    stack->setContentsMargins(0, 0, 0, 0);
    DisplayMmo_ = makeView(viewArea, "DisplayMmo");
    Displaymmo2_ = makeView(viewArea, "Displaymmo2");
    stack->addWidget(DisplayMmo_, 0, 0);
    stack->addWidget(Displaymmo2_, 0, 0);
    Displaymmo2_->hide();
    column->addWidget(viewArea, 1);

    Panel2_ = makePanel(central, "Panel2", 56);
    BitBtn2_ = makeButton(Panel2_, "BitBtn2", QStringLiteral("&New Search"), 24, 4, 105, 25);
    BitBtn1_ = makeButton(Panel2_, "BitBtn1", QStringLiteral("&Start Search"), 24, 28, 105, 25);
    BitBtn5_ = makeButton(Panel2_, "BitBtn5", QStringLiteral("Stop"), 136, 16, 105, 25);
    BitBtn5_->setIcon(qt::redCross());
    Label2_ = new QLabel(QStringLiteral("Num of Records Found:"), Panel2_);
    Label2_->setObjectName(QStringLiteral("Label2"));
    Label2_->move(272, 20);
    Label2_->adjustSize();
    setTextColour(Label2_, QPalette::WindowText, kBlue);
    NumHitsEdt_ = new QLineEdit(Panel2_);
    NumHitsEdt_->setObjectName(QStringLiteral("NumHitsEdt"));
    NumHitsEdt_->setReadOnly(true);
    NumHitsEdt_->setGeometry(432, 16, 49, 24);
    BitBtn3_ = makeButton(Panel2_, "BitBtn3", QStringLiteral("&Close"), 488, 12, 89, 33);
    BitBtn3_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // The true count can be longer than the box is wide.
    new qt::CountBoxFit(NumHitsEdt_, Label2_, BitBtn5_, BitBtn3_);
    setTextColour(BitBtn1_, QPalette::ButtonText, kLime);
    QFont arialBold(QStringLiteral("Arial"), 10);
    arialBold.setBold(true);
    BitBtn2_->setFont(arialBold);
    setTextColour(BitBtn2_, QPalette::ButtonText, kYellow);
    setTextColour(BitBtn5_, QPalette::ButtonText, kRed);
    setTextColour(BitBtn3_, QPalette::ButtonText, kRed);
    column->addWidget(Panel2_);

    Panel3_ = makePanel(central, "Panel3", 64);
    column->addWidget(Panel3_);

    Statuspnl_ = new QLabel(this);
    Statuspnl_->setObjectName(QStringLiteral("Statuspnl"));
    statusBar()->addWidget(Statuspnl_, 1);
    Steppnl_ = new QLabel(this);
    Steppnl_->setObjectName(QStringLiteral("Steppnl"));
    statusBar()->addPermanentWidget(Steppnl_);
    statusBar()->setFixedHeight(23);
    statusBar()->setSizeGripEnabled(true);

    connect(BitBtn1_, &QPushButton::clicked, this, [this] { Start_Search(); });
    connect(BitBtn2_, &QPushButton::clicked, this, [this] { New_Search(); });
    connect(BitBtn5_, &QPushButton::clicked, this, [this] { Stop_Search(); });
    connect(BitBtn3_, &QPushButton::clicked, this, [this] { eXit1Click(); });
    // Enter in the search box starts a search; the box still gets the key.
    SearchStrEdt_->installEventFilter(
        new SearchBoxKeys(SearchStrEdt_, [this](int key) { SearchStrEdtKeyPress(key); }));
    // After the paste has been undone, not inside it.
    connect(
        SearchStrEdt_, &QLineEdit::inputRejected, this,
        [this] { messages_.information("Text with a line end inside can not be searched for"); },
        Qt::QueuedConnection);
    connect(WordWrapCBx_, &QCheckBox::toggled, this, [this] { WordWrapCBxClick(); });
    connect(FileInfoCBx_, &QCheckBox::toggled, this, [this] { FileInfoCBxClick(); });
    // Stop is the window's cancel button: Escape presses it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, BitBtn5_, &QPushButton::click);

    // At the window's minimum size every control of the design stays whole:
    // the panels are as wide as their controls, the views keep a few lines.
    for (QFrame* panel : {Panel1_, Panel2_}) {
        panel->setMinimumWidth(panel->childrenRect().right() + 1 + 2 * panel->frameWidth() + 8);
    }
    viewArea->setMinimumHeight(3 * DisplayMmo_->fontMetrics().lineSpacing() +
                               style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                               2 * DisplayMmo_->frameWidth());

    SearchStrEdt_->setFocus();
}

// The object name is more than a label: the handlers of the two check boxes find their menu items
// by it, and a changed name would make findChild() return null there. The action is returned so
// that callers can add a shortcut or a check mark.
QAction* TForm1::action(QMenu* menu, const char* name, const char* caption,
                        std::function<void()> handler) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    return a;
}

void TForm1::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    // The separator above the recent items shows also when none of them does.
    file->setSeparatorsCollapsible(false);
    action(file, "fileList1", "file &List", [this] { fileList1Click(); });
    action(file, "New2", "&New", [this] { New2Click(); });
    action(file, "Open1", "&Open", [this] { Open1Click(); });
    action(file, "Save1", "&Save", [this] { Save1Click(); });
    action(file, "saveAs1", "save &As", [this] { saveAs1Click(); });
    QMenu* results = file->addMenu(QStringLiteral("save &Results as"));
    results->setObjectName(QStringLiteral("saveResultsas1"));
    action(results, "WithFileInfo1", "&With File Info", [this] { WithFileInfo1Click(); });
    action(results, "withOutFileInfo1", "with&Out File Info", [this] { withOutFileInfo1Click(); });
    action(results, "saveResultsAsCsv", "as &CSV...", [this] { saveResultsAsCsv(); });
    action(results, "saveResultsAsJson", "as &JSON...", [this] { saveResultsAsJson(); });
    action(file, "openResults", "op&En Results...", [this] { openResults(); });
    file->addSeparator()->setObjectName(QStringLiteral("N2"));
    action(file, "paGesetup1", "page set&Up", [this] { paGesetup1Click(); });
    action(file, "Print1", "&Print", [this] { Print1Click(); });
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    action(file, "eXit1", "e&Xit", [this] { eXit1Click(); });
    file->addSeparator()->setObjectName(QStringLiteral("N3"));
    for (int k = 0; k < 9; ++k) {
        const std::string name = "N" + std::to_string(k + 1) + "1";
        const std::string caption = "&" + std::to_string(k + 1);
        QAction* item = action(file, name.c_str(), caption.c_str(), [this, k] { N11Click(k); });
        item->setVisible(false);
        recentItems_.push_back(item);
    }

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    action(edit, "Copy1", "&Copy", [this] {
        Copy1Click();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));

    QMenu* search = bar->addMenu(QStringLiteral("&Search"));
    search->setObjectName(QStringLiteral("Search1"));
    action(search, "Start1", "&Start", [this] { Start_Search(); });
    action(search, "New1", "&New", [this] { New_Search(); });
    action(search, "sTop1", "s&Top", [this] { Stop_Search(); });
    buildMatchOptions(search);
    search->addSeparator();
    previousResultsItem_ =
        action(search, "previousResults", "&Previous Results", [this] { previousResults(); });
    previousResultsItem_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    nextResultsItem_ = action(search, "nextResults", "Ne&xt Results", [this] { nextResults(); });
    nextResultsItem_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));

    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("Options1"));
    action(options, "Fonts1", "&Fonts", [this] { Fonts1Click(); });
    action(options, "Wordwrap1", "&Word wrap", [this] { Wordwrap1Click(); })->setCheckable(true);
    action(options, "fileInfo1", "file &Info", [this] { fileInfo1Click(); })->setCheckable(true);
    action(options, "chooseEditor", "&Editor...", [this] { chooseEditor(); });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    action(help, "Contents1", "&Contents", [this] { Contents1Click(); });
    action(help, "Searchforhelpon1", "&Search for help on", [this] { Searchforhelpon1Click(); });
    action(help, "About1", "&About", [this] { About1Click(); });
    fitFileMenuFoot(file, recentItems_);

    // Alt+S presses Start Search; the Search menu stays one Alt tap and S
    // away, or F10 (the File menu, then the arrow keys).
    auto* buttonsFirst = new ButtonsBeforeMenus(this, {BitBtn1_, BitBtn2_, BitBtn3_});
    bar->installEventFilter(buttonsFirst);
    for (QPushButton* button : {BitBtn1_, BitBtn2_, BitBtn3_}) {
        button->installEventFilter(buttonsFirst);
    }
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setContext(Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, bar,
            [bar] { bar->setActiveAction(bar->actions().constFirst()); });
    // F1 in a dialog is the dialog's own; here it is the topic on searching.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this,
            [this] { run([this] { help_.keywordSearch("Searching"); }); });
}

void TForm1::run(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        messages_.errorReport(e.what());
    }
}

void TForm1::runEngine(const std::function<void()>& command) {
    // Nothing to step to while a search or an export runs.
    previousResultsItem_->setEnabled(false);
    nextResultsItem_->setEnabled(false);
    run(command);
    // Reached after a failed command too, since run() swallows the exception; otherwise both items
    // would stay disabled.
    showChainState();
    // Events are handled during a search, so a command begun in the middle of one can end here
    // while the outer one still runs. SearchInProgress then leaves the close to the outer call.
    if (closeWhenIdle_ && !engine_->flags().SearchInProgress) {
        closeWhenIdle_ = false;
        // The close question was answered when the close was asked for.
        closing_ = true;
        // The zero timer closes the window once the present handler has returned, not underneath
        // the engine call that led here.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

// Start-up, after the window's design is built.
void TForm1::FormCreate(const std::vector<std::string>& args) {
    AddFolderOptions addFolder;
    {
        // One read pass over the settings file for all that start-up restores.
        const std::unique_ptr<ISettingsFile> ini = openSettings_();
        RestoreDisplayFont(*ini);
        RestorePageSetup(*ini);
        RestoreLastOpen(*ini);
        RestoreMatchOptions(*ini);
        RestorePreview(*ini);
        addFolder = readAddFolderOptions(*ini);
        const SearchFileSettings reading = readSearchFileSettings(*ini);
        engine_->setDecoding({.utf16 = true, .decompress = reading.decompress});
        engine_->setLegacyEncoding(reading.legacyEncoding);
        engine_->setThreads(reading.threads);
    }
    doc_.ListSaved = true;
    New2Click();
    takeCommandLine(args);
    engine_->startUp();
    showChainState();
    FileListFrm_ = new TFileListFrm(this, dialogs_, &help_, &messages_, openSettings_);
    FileListFrm_->setAddFolderOptions(addFolder);
    FileListFrm_->setBinaryTest([](const std::string& path) { return isBinaryFile(path); });
    setAcceptDrops(true);
    Pagesetup_ = new TPagesetup(this, &help_);
}

namespace {

// A list document: "*.kvl", or a file with no extension that starts as one
// does, as the desktop's type for them has it.
bool isListDocument(const std::string& path) {
    if (isListDocumentName(path)) {
        return !isFolder(path);
    }
    if (fileNamePart(path).find('.') != std::string::npos || !isRegularFile(path)) {
        return false;
    }
    struct stat status {};
    const FileDescriptor fd = openRegularFile(path, status);
    if (!fd.valid()) {
        return false;
    }
    char head[5] = {};
    const ssize_t n = ::read(fd.get(), head, sizeof head);
    return n == 5 && std::string_view(head, 5) == "File=";
}

// The path of a command-line argument as Add Folder takes a folder: absolute
// and without "." parts; a leading "~" is a name here, the shell has
// expanded the home folder.
std::string startPath(const std::string& arg) {
    return absoluteFolder(arg.starts_with('/') ? arg : "./" + arg);
}

}  // namespace

void TForm1::takeCommandLine(const std::vector<std::string>& words) {
    start_ = parseStartArgs(words);
    takePaths(start_, start_.toolkit);
    if (start_.search) {
        // Only fills the box. The search starts in openStartPaths(), once the files to search are
        // listed.
        SearchStrEdt_->setText(qt::fromBytes(*start_.search));
    }
    if (start_.paths.empty()) {
        return;
    }
    const std::string path = start_.paths.front();
    // A list document keeps the rule of old: it alone, further paths ignored.
    if (!isListDocument(path) &&
        (isFolder(path) || isRegularFile(path) || !isListDocumentName(path))) {
        // The paths stay in start_, and showEvent() takes that as the sign to have them listed.
        return;
    }
    // Cleared so that openStartPaths() does not add the list document to the list as a file to
    // search.
    start_.paths.clear();
    run([&] {
        if (isRegularFile(path)) {
            // If loading throws, the lines below are skipped and the caption and path keep their
            // values.
            FilesLst_.loadFromFile(path);
            doc_.ListUntitled = false;
            DoLastOpen(path);
        }
        setCaption(path);
        doc_.ListPath = path;
    });
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A show event can come again, for instance after the window was hidden; the start-up work
    // must run once.
    if (!shownOnce_) {
        shownOnce_ = true;
        SearchStrEdt_->setFocus();
        FormShow();
        if (!start_.paths.empty() || start_.search) {
            // After the window has been drawn, so a long walk shows over it.
            QTimer::singleShot(0, this, [this] { openStartPaths(); });
        }
    }
}

void TForm1::openStartPaths() {
    bool listed = true;
    run([&] {
        if (start_.paths.empty()) {
            return;
        }
        std::vector<std::string> paths;
        std::string problems;
        for (const std::string& arg : start_.paths) {
            struct stat st {};
            if (::stat(arg.c_str(), &st) != 0) {
                problems += "\n" + arg + ": " + std::strerror(errno);
            } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
                problems += "\n" + arg + ": Not a file or a folder";
            } else {
                paths.push_back(startPath(arg));
            }
        }
        start_.paths.clear();
        AddFolderOptions options = FileListFrm_->addFolderOptions();
        if (start_.masks) {
            options.masks = *start_.masks;
        }
        FolderScan scan(options);
        listed = scanWithProgress(this, scan, paths, 10);
        if (listed) {
            std::unordered_set<std::string> seen;
            for (const std::string& p : scan.files()) {
                if (seen.insert(p).second) {
                    FilesLst_.append("File=" + p);
                }
            }
        }
        // One message for all that was not listed, as Add Folder gives.
        std::string notListed;
        if (scan.unreadableFolders() > 0) {
            notListed = unreadableFoldersText(scan.unreadableFolders());
        }
        if (scan.lineEndNames() > 0) {
            notListed += (notListed.empty() ? "" : "\n") + lineEndNamesText(scan.lineEndNames());
        }
        if (!notListed.empty()) {
            messages_.warning(notListed);
        }
        if (!problems.empty()) {
            messages_.information("Could not be opened:\n" + problems);
        }
    });
    SearchStrEdt_->setFocus();
    // A walk cancelled leaves no list to search.
    if (listed && start_.search) {
        Start_Search();
    }
}

void TForm1::FormShow() {
    banner1_->PickImage();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Set once the question has been answered, either below or by runEngine() after a search, so
    // the user is not asked twice.
    if (closing_) {
        FormClose();
        event->accept();
        return;
    }
    // Stays false if the question itself throws, and the window then remains open.
    bool mayClose = false;
    run([&] { mayClose = FormCloseQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    if (engine_->flags().SearchInProgress) {
        // Stop what runs first; the window closes when it has ended.
        closeWhenIdle_ = true;
        // The flag is set first, so runEngine() finds it however soon the search ends. The present
        // close is refused meanwhile, as the engine is still at work further up the call stack.
        engine_->Abandon();
        event->ignore();
        return;
    }
    FormClose();
    closing_ = true;
    event->accept();
}

bool TForm1::FormCloseQuery() {
    return documents_->FormCloseQuery();
}

void TForm1::FormClose() {
    storePreview();
    engine_->FormClose();
}

void TForm1::setCaption(const std::string& path) {
    // Only the file name shows; the full path is kept in doc_.ListPath. The printed report takes
    // its heading from this title.
    setWindowTitle(qt::fromBytes(fileNamePart(path)));
}

// Commands of the search engine.
void TForm1::Start_Search() {
    // Read before the command, because runEngine() returns only when the search is over.
    const std::int64_t began = nowNs();
    runEngine([this] { engine_->Start_Search(searchBox_->text(), matchOptions_); });
    noteSearchBegan(began);
}
void TForm1::Start_Excluding() {
    const std::int64_t began = nowNs();
    runEngine([this] { engine_->Start_Excluding(searchBox_->text(), matchOptions_); });
    noteSearchBegan(began);
}
void TForm1::SearchStrEdtKeyPress(int key) {
    if (key == 13) {
        Start_Search();
    }
}
void TForm1::New_Search() {
    run([this] {
        // If the engine throws here, the box keeps its text and the message appears over it.
        engine_->New_Search();
        searchBox_->setText("");
        searchBox_->setFocus();
    });
    showChainState();
}
void TForm1::Stop_Search() {
    // Plain run() is enough: while a search is going, its own runEngine() call brings the menu
    // items up to date when it ends.
    run([this] { engine_->Stop_Search(); });
}

void TForm1::WithFileInfo1Click() {
    runEngine([this] { engine_->SaveResultsAs(*SaveDialog2_, true); });
}
void TForm1::withOutFileInfo1Click() {
    runEngine([this] { engine_->SaveResultsAs(*SaveDialog2_, false); });
}
void TForm1::saveResultsAsCsv() {
    runEngine([this] {
        // A new writer for each export, so nothing carries over from an earlier one. The JSON
        // export does the same.
        CsvWriter csv;
        engine_->SaveResultsAs(*SaveCsvDialog_, csv);
    });
}
void TForm1::saveResultsAsJson() {
    runEngine([this] {
        JsonWriter json;
        engine_->SaveResultsAs(*SaveJsonDialog_, json);
    });
}

// The chain of result sets.
void TForm1::openResults() {
    // Until the set opened (which has none) or the one kept is shown.
    summary_->setText("");
    runEngine([this] { engine_->OpenResultsAs(*OpenResultsDialog_); });
}
void TForm1::previousResults() {
    runEngine([this] { engine_->Previous_Results(); });
}
void TForm1::nextResults() {
    runEngine([this] { engine_->Next_Results(); });
}

void TForm1::showChainState() {
    const ResultChain& chain = engine_->chain();
    const bool idle = !engine_->flags().SearchInProgress;
    previousResultsItem_->setEnabled(idle && chain.canGoBack());
    nextResultsItem_->setEnabled(idle && chain.canGoForward());
    Steppnl_->setText(qt::fromBytes(chain.stepText()));
    // The summary of the set shown: none while it is being made.
    const std::optional<SearchSummary>& summary = chain.step().summary;
    summary_->setText(summary ? summaryText(*summary) : std::string());
    // The strings of the chain up to the set shown are highlighted, each by
    // its step's options; those a step excluded are in none of its records.
    highlight_.clear();
    for (std::size_t i = 0; i < chain.size() && i <= chain.position(); ++i) {
        const ResultStep& step = chain.stepAt(i);
        if ((step.kind == ResultStep::Kind::Search || step.kind == ResultStep::Kind::Refine) &&
            !step.text.empty() && !step.exclude) {
            highlight_.push_back(std::make_shared<const TextFinder>(
                step.text, step.options, engine_->tuning().legacyEncoding, bestKernel()));
        }
    }
    previewFirstMatch();
    DisplayMmo_->viewport()->update();
    Displaymmo2_->viewport()->update();
    PreviewPane_->update();
}

void TForm1::eXit1Click() {
    // Ends up in closeEvent(), so the button and the menu item ask the same question as the
    // window's frame.
    close();
}

void TForm1::Contents1Click() {
    run([this] { help_.contents(); });
}

void TForm1::Searchforhelpon1Click() {
    run([this] { help_.keywordSearch(""); });
}

void TForm1::New2Click() {
    run([this] { documents_->New2Click(); });
}
void TForm1::Open1Click() {
    run([this] { documents_->Open1Click(); });
}
void TForm1::Save1Click() {
    run([this] { documents_->Save1Click(); });
}
void TForm1::saveAs1Click() {
    run([this] { documents_->saveAs1Click(); });
}
void TForm1::fileList1Click() {
    run([this] { documents_->fileList1Click(*FileListFrm_); });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedPaths(event->mimeData()).empty()) {
        // Copy, whatever the source proposes: after a move it might delete the files dragged here.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = droppedPaths(event->mimeData());
    if (paths.empty()) {
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The dialog opens once the drop is done, not inside it.
    if (FileListFrm_->addWhenShown(paths)) {
        QTimer::singleShot(0, this, [this] { fileList1Click(); });
    }
}

// Recent lists.
void TForm1::RestoreLastOpen(const ISettingsFile& ini) {
    // Serves as the recent list's way to the menu items and is needed only during the call.
    RecentMenuItems items(findChild<QMenu*>(QStringLiteral("File1")), recentItems_);
    LastOpenLBx_.restore(ini, items);
}

// Throws when the settings file refuses a key: the caller's remaining steps
// are then not done.
void TForm1::DoLastOpen(const std::string& path) {
    const std::unique_ptr<ISettingsFile> ini = openSettings_();
    RecentMenuItems items(findChild<QMenu*>(QStringLiteral("File1")), recentItems_);
    LastOpenLBx_.DoLastOpen(path, *ini, items);
}

void TForm1::N11Click(int k) {
    run([this, k] {
        // The recent list can hold fewer than nine entries.
        if (k < 0 || static_cast<std::size_t>(k) >= LastOpenLBx_.count()) {
            return;
        }
        // A copy, because DoLastOpen() below works on the same list and may change the entry.
        const std::string path = LastOpenLBx_.at(static_cast<std::size_t>(k));
        FilesLst_.loadFromFile(path);  // throws, changing nothing, when unreadable
        setCaption(path);
        doc_.ListPath = path;
        DoLastOpen(path);
    });
}

// Display options.
void TForm1::applyDisplayFont() {
    const QFont font = qt::toQFont(DisplayFont_);
    const QColor colour = qt::toQColor(DisplayFont_.color, palette());
    displayView_->setDisplayFont(font, colour);
    display2View_->setDisplayFont(font, colour);
    PreviewPane_->setFont(font);
}

void TForm1::RestoreDisplayFont(const ISettingsFile& ini) {
    DisplayFont_ = readDisplayFont(ini, DisplayFont_);
    applyDisplayFont();
}

void TForm1::Fonts1Click() {
    run([this] {
        DisplayFont chosen = DisplayFont_;
        if (!FontDialog1_.chooseFont(chosen)) {
            return;
        }
        chosen.name.resize(std::min(chosen.name.size(), kMaxFaceName));
        DisplayFont_ = chosen;
        applyDisplayFont();
        const std::unique_ptr<ISettingsFile> ini = openSettings_();
        writeDisplayFont(*ini, chosen);
    });
}

void TForm1::WordWrapCBxClick() {
    // Noted before the wrap mode changes and put back after it, in the hidden view as well, so
    // that both are in step when File Info swaps them.
    const qint64 caret1 = displayView_->caretPosition();
    const qint64 caret2 = display2View_->caretPosition();
    const bool on = WordWrapCBx_->isChecked();
    displayView_->setWordWrap(on);
    display2View_->setWordWrap(on);
    // setChecked() does not send triggered, so the menu handler is not called back.
    findChild<QAction*>(QStringLiteral("Wordwrap1"))->setChecked(on);
    displayView_->setCaretPosition(caret1);
    display2View_->setCaretPosition(caret2);
}

void TForm1::Wordwrap1Click() {
    // The click has already flipped the menu mark. Flipping the box calls WordWrapCBxClick(),
    // which sets the mark to the box's state, so the two agree again. fileInfo1Click() works the
    // same way.
    WordWrapCBx_->setChecked(!WordWrapCBx_->isChecked());
}

void TForm1::FileInfoCBxClick() {
    const bool on = FileInfoCBx_->isChecked();
    // The view to show comes up before the other goes.
    qt::ResultsView* shown = on ? Displaymmo2_ : DisplayMmo_;
    qt::ResultsView* hidden = on ? DisplayMmo_ : Displaymmo2_;
    shown->show();
    hidden->hide();
    findChild<QAction*>(QStringLiteral("fileInfo1"))->setChecked(on);
}

void TForm1::fileInfo1Click() {
    FileInfoCBx_->setChecked(!FileInfoCBx_->isChecked());
}

qt::LinesView& TForm1::visibleView() {
    // Goes by the check box and not by isVisible(), so the answer is right before the window is
    // shown too.
    return FileInfoCBx_->isChecked() ? *display2View_ : *displayView_;
}

void TForm1::Copy1Click() {
    // Nothing selected: the clipboard keeps what it holds.
    visibleView().widget()->copy();
}

// Printing.
void TForm1::RestorePageSetup(const ISettingsFile& ini) {
    restorePageSetup(ini, ReportSystem1_->SystemPrinter);
}

void TForm1::paGesetup1Click() {
    run([this] {
        pageSetupCommand(*Pagesetup_, ReportSystem1_->SystemPrinter, messages_, openSettings_);
    });
}

void TForm1::Print1Click() {
    run([this] { ReportSystem1_->execute(); });
}

void TForm1::ReportSystem1Print(TBaseReport& report) {
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    // The view's own lines ("\n" between them) and its tab stops, so that
    // columns line up on paper as on screen.
    double tabStop = QTextOption().tabStopDistance();
    if (tabStop <= 0) {
        tabStop = 80;  // what Qt's text layout uses when none is set
    }
    const double tabStopInches = tabStop / displayView_->widget()->logicalDpiX();
    // Line by line: the whole text as one QString would cost twice its
    // bytes again. A million lines take a while: the window's events run
    // meanwhile (the status window keeps every command out).
    displayView_->flush();
    const qt::ResultsView& view = *displayView_->widget();
    std::string text;
    text.reserve(static_cast<std::size_t>(view.textLength()));
    for (qint64 i = 0; i < view.lineCount(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        // The lines of the results, shown as on screen: other bytes than
        // UTF-8 go to paper as the view decodes them.
        const std::string_view bytes = view.lineBytes(i);
        const QByteArray line = qt::decodeBytes(bytes.data(), bytes.size()).toUtf8();
        text.append(line.constData(), static_cast<std::size_t>(line.size()));
        yield_.line();
    }
    std::string heading = resultsHeading(qt::toBytes(windowTitle()), qt::toBytes(date));
    if (const std::string how = chainOptionsText(); !how.empty()) {
        heading += " (" + how + ")";
    }
    printResults(report, DisplayFont_, std::move(text), heading, tabStopInches);
}

// Hooks and commands that their own parts fill.
void TForm1::About1Click() {
    run([this] { About2_->ShowAbout(); });
}

}  // namespace kv
