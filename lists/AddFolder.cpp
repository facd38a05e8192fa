/*
 * Asks for a folder to add to a list, with masks and switches, and shows a running count while
 * folders are scanned. The caller fills the first dialog with load(), runs it with showModal() and
 * then reads folder() and options(). A scan goes through scanWithProgress(), which runs on the
 * caller's stack: its yields mark the count as out of date, and a later flush reads the number
 * from the scan and shows it. Cancelling the progress window reaches the scan through the window's
 * rejected signal.
 */
#include "AddFolder.h"

#include <QKeySequence>
#include <QShortcut>
#include <QStyle>

#include "platform/qt/Pictures.h"
#include "platform/qt/QtViews.h"
#include "platform/qt/QtYield.h"
#include "platform/qt/UiBatch.h"

namespace kv {

namespace {

// The look of the file list dialog.
void dialogLook(QDialog* d) {
    d->setWindowIcon(qt::programIcon());
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setBold(true);
    d->setFont(font);
    QPalette pal = d->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    d->setPalette(pal);
}

// Names and positions a widget, then returns it with its own type, so the constructors can create,
// place and store a control in one expression. The position is relative to the widget's parent.
template <class W>
W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

}  // namespace

namespace {

// 92024 as "92,024", as the search summary writes counts.
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so a comma put in never shifts the places still to come: 1234567
    // becomes 1234,567 with i = 7, then 1,234,567 with i = 4. Stopping at 3 keeps "123" free of a
    // leading comma and the unsigned i from wrapping below zero.
    for (std::size_t i = digits.size(); i > 3; i -= 3) {
        digits.insert(i - 3, 1, ',');
    }
    return digits;
}

}  // namespace

// Only exactly one file takes the singular, so an empty scan reads "0 files found".
std::string scanningText(std::size_t files) {
    return "Scanning... " + grouped(files) + (files == 1 ? " file found" : " files found");
}

std::string skippedBinaryText(std::size_t files) {
    return std::to_string(files) +
           (files == 1 ? " binary file was left out" : " binary files were left out");
}

std::string unreadableFoldersText(std::size_t folders) {
    return grouped(folders) +
           (folders == 1 ? " folder could not be read" : " folders could not be read");
}

std::string lineEndNamesText(std::size_t names) {
    return std::to_string(names) +
           (names == 1 ? " file or folder was left out: its name holds"
                       : " files or folders were left out: their names hold") +
           " a line end, which a list cannot hold";
}

// Lists at most kNamed folders under the total, so the message keeps a bounded number of lines.
// With 23 folders it names the first 20 and ends with "and 3 more".
std::string unreadableFoldersText(const std::vector<std::string>& folders) {
    constexpr std::size_t kNamed = 20;
    std::string text = unreadableFoldersText(folders.size()) + ":\n";
    for (std::size_t i = 0; i < folders.size() && i < kNamed; ++i) {
        text += "\n" + folders[i];
    }
    if (folders.size() > kNamed) {
        text += "\nand " + grouped(folders.size() - kNamed) + " more";
    }
    return text;
}

// The help and messages pointers may be null, and are tested before each use. They are kept but
// not owned, so both objects must outlive the dialog.
TAddFolderFrm::TAddFolderFrm(QWidget* parent, IDialogRunner& dialogs, IHelp* help,
                             IMessages* messages)
    : QDialog(parent),
      FolderDialog_(
          FileDialogSettings{FileDialogSettings::Kind::Folder, "Browse for Folder", "", "", false},
          dialogs),
      help_(help),
      messages_(messages) {
    setObjectName(QStringLiteral("AddFolderFrm"));
    setWindowTitle(QStringLiteral("Add Folder"));
    // One row taller than designed, for "Skip binary files" below the rest.
    setFixedSize(415, 178);
    dialogLook(this);

    // The frame is made before the controls that lie inside it, because later siblings are stacked
    // on top. Made last, it would cover them and take their mouse clicks.
    Bevel1_ = place(new QFrame(this), "Bevel1", 8, 8, 321, 162);
    Bevel1_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    FolderEdt_ = place(new QLineEdit(this), "FolderEdt", 16, 32, 225, 21);
    FolderLbl_ = place(new QLabel(QStringLiteral("&Folder:"), this), "FolderLbl", 16, 14, 225, 16);
    // The buddy makes the label's letter, Alt+F, move the focus to the edit field.
    FolderLbl_->setBuddy(FolderEdt_);
    BrowseBtn_ =
        place(new QPushButton(QStringLiteral("&Browse..."), this), "BrowseBtn", 248, 30, 73, 25);
    MasksEdt_ = place(new QLineEdit(this), "MasksEdt", 16, 78, 305, 21);
    MasksLbl_ = place(new QLabel(QStringLiteral("&Masks:"), this), "MasksLbl", 16, 60, 305, 16);
    MasksLbl_->setBuddy(MasksEdt_);
    SubfoldersCBx_ = place(new QCheckBox(QStringLiteral("Include &subfolders"), this),
                           "SubfoldersCBx", 16, 106, 305, 17);
    HiddenCBx_ = place(new QCheckBox(QStringLiteral("Include &hidden files and folders"), this),
                       "HiddenCBx", 16, 126, 305, 17);
    // "&b" is Browse's letter.
    SkipBinaryCBx_ = place(new QCheckBox(QStringLiteral("Skip b&inary files"), this),
                           "SkipBinaryCBx", 16, 146, 305, 17);

    QStyle* st = style();
    OKBtn_ = place(new QPushButton(QStringLiteral("OK"), this), "OKBtn", 332, 8, 77, 27);
    OKBtn_->setIcon(st->standardIcon(QStyle::SP_DialogOkButton));
    CancelBtn_ =
        place(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn", 332, 48, 77, 27);
    CancelBtn_->setIcon(st->standardIcon(QStyle::SP_DialogCancelButton));
    // "&Help" would take the letter of "Include &hidden".
    HelpBtn_ = place(new QPushButton(QStringLiteral("He&lp"), this), "HelpBtn", 332, 88, 77, 27);
    HelpBtn_->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
    // Return anywhere but on another button means OK.
    OKBtn_->setDefault(true);
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { HelpBtnClick(); });

    // Each call puts its second widget straight after its first, so the chain has to be built from
    // front to back.
    setTabOrder(FolderEdt_, BrowseBtn_);
    setTabOrder(BrowseBtn_, MasksEdt_);
    setTabOrder(MasksEdt_, SubfoldersCBx_);
    setTabOrder(SubfoldersCBx_, HiddenCBx_);
    setTabOrder(HiddenCBx_, SkipBinaryCBx_);
    setTabOrder(SkipBinaryCBx_, OKBtn_);
    setTabOrder(OKBtn_, CancelBtn_);
    setTabOrder(CancelBtn_, HelpBtn_);

    connect(BrowseBtn_, &QPushButton::clicked, this, [this] { BrowseBtnClick(); });
    connect(OKBtn_, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn_, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
}

// The folder field is left alone, so a dialog used again still shows the folder entered last.
void TAddFolderFrm::load(const AddFolderOptions& options) {
    MasksEdt_->setText(qt::fromBytes(options.masks));
    SubfoldersCBx_->setChecked(options.subfolders);
    HiddenCBx_->setChecked(options.hidden);
    SkipBinaryCBx_->setChecked(options.skipBinary);
}

// Selecting the old folder lets typing replace it at once. The result is true only by way of
// accept(), which OKBtnClick() calls once the folder has passed its check.
bool TAddFolderFrm::showModal() {
    FolderEdt_->setFocus();
    FolderEdt_->selectAll();
    return exec() == QDialog::Accepted;
}

// Made absolute at each call, so callers get the same form that OKBtnClick() checks. Both click
// handlers test the field's raw text for empty before they call this.
std::string TAddFolderFrm::folder() const {
    return absoluteFolder(qt::toBytes(FolderEdt_->text()));
}

AddFolderOptions TAddFolderFrm::options() const {
    AddFolderOptions o;
    o.masks = qt::toBytes(MasksEdt_->text());
    o.subfolders = SubfoldersCBx_->isChecked();
    o.hidden = HiddenCBx_->isChecked();
    o.skipBinary = SkipBinaryCBx_->isChecked();
    return o;
}

void TAddFolderFrm::BrowseBtnClick() {
    // It opens on the folder typed, if any.
    FolderDialog_.FileName = FolderEdt_->text().isEmpty() ? std::string() : folder();
    // When no folder is chosen, the text already typed stays.
    if (FolderDialog_.execute()) {
        FolderEdt_->setText(qt::fromBytes(FolderDialog_.FileName));
    }
}

// Closes the dialog only for a folder that passes isFolder(). Otherwise the dialog stays open with
// the folder text selected for correction, even when there is no messages_ to show the reason.
void TAddFolderFrm::OKBtnClick() {
    std::string text;
    if (FolderEdt_->text().isEmpty()) {
        text = "Enter the folder to add, or choose one with Browse.";
    } else if (!isFolder(folder())) {
        text = "Folder " + folder() + " does not exist or can not be opened";
    }
    if (!text.empty()) {
        if (messages_ != nullptr) {
            messages_->warning(text);
        }
        FolderEdt_->setFocus();
        FolderEdt_->selectAll();
        return;
    }
    accept();
}

// Serves both the Help button and F1, and does nothing without a help viewer.
void TAddFolderFrm::HelpBtnClick() {
    if (help_ != nullptr) {
        help_->keywordSearch("Add Folder Dialog");
    }
}

// This window is shown without an event loop of its own, so the scan can go on beneath it. Its
// Cancel button merely rejects the dialog; scanWithProgress() turns that into a cancelled scan.
TScanProgressFrm::TScanProgressFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ScanProgressFrm"));
    setWindowTitle(QStringLiteral("Add Folder"));
    setFixedSize(300, 84);
    dialogLook(this);
    // The list it fills must not change under it.
    setWindowModality(Qt::ApplicationModal);
    ScanLbl_ = place(new QLabel(this), "ScanLbl", 16, 14, 268, 20);
    CancelBtn_ =
        place(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn", 111, 46, 77, 27);
    CancelBtn_->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(CancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
    showCount(0);
}

void TScanProgressFrm::showCount(std::size_t files) {
    ScanLbl_->setText(qt::fromBytes(scanningText(files)));
}

namespace {

// Shows the window and the count when events are next processed.
class ScanProgress : public qt::Deferred {
  public:
    ScanProgress(TScanProgressFrm& window, const FolderScan& scan) : window_(window), scan_(scan) {}
    void flush() override {
        // A flush that comes after the scan must not bring back the hidden window.
        if (done) {
            return;
        }
        // The window first appears here, so a scan that ends before any flush never shows it.
        if (!window_.isVisible()) {
            window_.show();
        }
        window_.showCount(scan_.files().size());
    }
    bool done = false;

  private:
    TScanProgressFrm& window_;
    const FolderScan& scan_;
};

// The clock-based yield of a search, with the count kept up to date and
// shown at every turn: a walk has no flood of updates to hold back.
class ScanYield : public IYield {
  public:
    ScanYield(qt::UiBatch& batch, ScanProgress& progress, int intervalMs)
        : batch_(batch), progress_(progress), yield_(&batch, intervalMs, intervalMs) {}
    void line() override {
        // Marked before the yield, so the new count is already waiting if this turn handles
        // events.
        batch_.dirty(&progress_);
        yield_.line();
    }
    void fileDone() override {
        batch_.dirty(&progress_);
        yield_.fileDone();
    }

  private:
    qt::UiBatch& batch_;
    ScanProgress& progress_;
    qt::Yield yield_;
};

}  // namespace

bool scanWithProgress(QWidget* parent, FolderScan& scan, const std::vector<std::string>& paths,
                      int intervalMs) {
    // Declared ahead of progress and yield, which refer to it directly or through each other:
    // locals are destroyed in reverse order, so the window outlives both.
    TScanProgressFrm window(parent);
    // Escape and closing the window also reject the dialog, so they stop the scan just as the
    // button does.
    QObject::connect(&window, &QDialog::rejected, &window, [&scan] { scan.cancel(); });
    qt::UiBatch batch;
    ScanProgress progress(window, scan);
    ScanYield yield(batch, progress, intervalMs);
    const bool done = scan.run(paths, yield);
    // Set before the window is hidden, so from here on a flush does nothing.
    progress.done = true;
    window.hide();
    return done;
}

}  // namespace kv
