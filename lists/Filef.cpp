#include "Filef.h"

#include <QStyle>

#include "platform/qt/Pictures.h"
#include "platform/qt/QtViews.h"

namespace kv {

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, int y, int h,
                        const QIcon& icon) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(332, y, 77, h);
    b->setIcon(icon);
    return b;
}

}  // namespace

TFileListFrm::TFileListFrm(QWidget* parent, IDialogRunner& dialogs, IHelp* help,
                           IMessages* messages)
    : QDialog(parent),
      OpenDialog1_(FileDialogSettings{FileDialogSettings::Kind::Open, "Browse",
                                      "Text Files (TXT)|*.txt|All Files |*.*", "txt", false},
                   dialogs),
      help_(help),
      messages_(messages) {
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
}

void TFileListFrm::load(const std::vector<std::string>& paths) {
    ListBox1_->clear();
    Edit1_->clear();
    for (const std::string& p : paths) {
        ListBox1_->addItem(qt::fromBytes(p));
    }
}

bool TFileListFrm::showModal() {
    OKBtn_->setFocus();
    return exec() == QDialog::Accepted;
}

std::vector<std::string> TFileListFrm::paths() const {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(ListBox1_->count()));
    for (int i = 0; i < ListBox1_->count(); ++i) {
        out.push_back(qt::toBytes(ListBox1_->item(i)->text()));
    }
    return out;
}

void TFileListFrm::AddBtnClick() {
    QString text = Edit1_->text();
    // A path pasted with its line end: the line end is not part of it.
    while (text.endsWith(QChar('\n')) || text.endsWith(QChar('\r'))) {
        text.chop(1);
    }
    if (text.isEmpty()) {
        return;
    }
    // A line end inside would split the entry in the document and its
    // records in the result file.
    if (text.contains(QChar('\n')) || text.contains(QChar('\r'))) {
        if (messages_ != nullptr) {
            messages_->information("File " + qt::toBytes(text) +
                                   " can not be added: its name holds a line end");
        }
        return;
    }
    const int focused = ListBox1_->currentRow();
    if (!ListBox1_->selectedItems().isEmpty() && focused >= 0) {
        ListBox1_->insertItem(focused, text);
    } else {
        ListBox1_->addItem(text);
    }
}

void TFileListFrm::RemoveBtnClick() {
    for (int i = 0; i < ListBox1_->count();) {
        if (ListBox1_->item(i)->isSelected()) {
            delete ListBox1_->takeItem(i);
        } else {
            ++i;
        }
    }
}

void TFileListFrm::BrowseBtnClick() {
    if (OpenDialog1_.execute()) {
        Edit1_->setText(qt::fromBytes(OpenDialog1_.FileName));
    }
}

void TFileListFrm::HelpBtnClick() {
    if (help_ != nullptr) {
        help_->keywordSearch("File List Dialog");
    }
}

}  // namespace kv
