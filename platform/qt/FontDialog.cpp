#include "FontDialog.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/QtFont.h"

namespace kv::qt {

namespace {

void showSwatch(QPushButton* button, const QColor& colour) {
    QPixmap swatch(32, 16);
    swatch.fill(colour);
    button->setIcon(QIcon(swatch));
    button->setIconSize(swatch.size());
}

// Qt's sample shows face, size and effects; the colour is ours to add.
void colourSample(QFontDialog* fonts, const QColor& colour) {
    auto* sample = fonts->findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit"));
    if (sample != nullptr) {
        QPalette palette = sample->palette();
        palette.setColor(QPalette::Text, colour);
        sample->setPalette(palette);
    }
}

}  // namespace

bool FontDialog::chooseFont(DisplayFont& font) {
    QDialog dialog(parent_);
    dialog.setWindowTitle(QStringLiteral("Font"));
    auto* column = new QVBoxLayout(&dialog);

    auto* fonts = new QFontDialog(toQFont(font), &dialog);
    fonts->setWindowFlags(Qt::Widget);
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    column->addWidget(fonts);

    // The colour stays a system colour code until the user picks another.
    TColor colour = font.color;
    const QPalette palette = parent_ != nullptr ? parent_->palette() : QPalette();
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Colour:"), &dialog);
    auto* pick = new QPushButton(&dialog);
    pick->setObjectName(QStringLiteral("colourButton"));
    label->setBuddy(pick);
    showSwatch(pick, toQColor(colour, palette));
    colourSample(fonts, toQColor(colour, palette));
    QObject::connect(pick, &QPushButton::clicked, &dialog, [&] {
        const QColor chosen = QColorDialog::getColor(toQColor(colour, palette), &dialog);
        if (chosen.isValid()) {
            colour = fromQColor(chosen);
            showSwatch(pick, chosen);
            colourSample(fonts, chosen);
        }
    });
    row->addWidget(label);
    row->addWidget(pick);
    row->addStretch(1);
    column->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    // The embedded font dialog is a dialog too: Escape, or Enter in its
    // lists, would close it alone and leave the outer one empty.
    QObject::connect(fonts, &QDialog::accepted, ok, &QPushButton::click);
    QObject::connect(fonts, &QDialog::rejected, &dialog, &QDialog::reject);
    // The face list first, as in the font dialogs users know.
    if (auto* faces = fonts->findChild<QListView*>(); faces != nullptr) {
        faces->setFocus();
    }

    // A face the font system substitutes shows as the substitute: unless
    // the user picks another face, the stored one stays.
    const QString shownFace = fonts->currentFont().family();
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QFont chosen = fonts->currentFont();
    const std::string face = font.name;
    font = fromQFont(chosen, colour);
    if (chosen.family() == shownFace) {
        font.name = face;
    }
    return true;
}

}  // namespace kv::qt
