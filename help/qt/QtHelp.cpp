#include "QtHelp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "help/HelpFile.h"
#include "platform/qt/QtMessages.h"
#include "platform/qt/QtViews.h"

namespace kv::qt {
namespace {
// The narrowest the help window is made to go beside a dialog.
constexpr int kLeastHelpWidth = 360;
}  // namespace

QString findHelpFile(const QString& programDir, const QString& fileName) {
    const QDir dir(programDir);
    QString beside = dir.filePath(fileName);
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    // The data folder as seen from the program's folder, set by the build
    // from the install layout (../share/kalvane for bin and share).
    QString installed =
        QDir::cleanPath(dir.filePath(QStringLiteral(KV_DATA_DIR_FROM_BIN "/") + fileName));
    if (QFileInfo(installed).isFile()) {
        return installed;
    }
    return beside;
}

QtHelp::QtHelp(QWidget* parent, QString helpFilePath)
    : parent_(parent), path_(std::move(helpFilePath)) {
    warn_ = [this](std::string_view text) {
        Messages(parent_, QCoreApplication::applicationName()).warning(text);
    };
}

QtHelp::~QtHelp() = default;

void QtHelp::contents() {
    if (load()) {
        window_->showContents();
        present();
    }
}

void QtHelp::keywordSearch(std::string_view keyword) {
    if (load()) {
        window_->keywordSearch(fromBytes(keyword));
        present();
    }
}

bool QtHelp::load() {
    std::optional<HelpBook> book = loadHelpFile(toBytes(path_));
    if (!book) {
        warn_("The help file " + toBytes(path_) + " can not be opened.");
        return false;
    }
    if (!window_) {
        window_ = std::make_unique<HelpWindow>();
        window_->setAttribute(Qt::WA_QuitOnClose, false);
    }
    window_->setBook(std::move(*book));
    return true;
}

void QtHelp::present() {
    // Asked for by a modal dialog's Help button, the help window belongs to
    // that dialog while it is open: it takes input at once, and the dialog
    // stays open. Otherwise a modal dialog would block it.
    window_->winId();  // its window handle, made once
    QWindow* handle = window_->windowHandle();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->window() != window_.get()) {
        handle->setTransientParent(modal->window()->windowHandle());
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            QObject::connect(
                dialog, &QDialog::finished, window_.get(),
                [handle = QPointer<QWindow>(handle)] {
                    if (handle) {
                        handle->setTransientParent(nullptr);
                    }
                },
                Qt::SingleShotConnection);
        }
    } else {
        handle->setTransientParent(nullptr);
    }
    // Opened from a dialog, it goes beside that dialog, each time, so it
    // covers none of the dialog's controls.
    const QWidget* dialog =
        modal != nullptr && modal->window() != window_.get() ? modal->window() : nullptr;
    if (!placed_ || dialog != nullptr) {
        placed_ = true;
        const QWidget* opener = dialog != nullptr    ? dialog
                                : parent_ != nullptr ? parent_->window()
                                                     : nullptr;
        const QScreen* screen =
            opener != nullptr ? opener->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QMargins edges = handle->frameMargins();
            QSize size = window_->size().grownBy(edges);
            if (dialog != nullptr) {
                // Narrower, rather than over the dialog, where the wider side
                // still holds a usable help window.
                constexpr int kGap = 8;  // as helpWindowPlace leaves
                const QRect area = screen->availableGeometry();
                const QRect beside = dialog->frameGeometry();
                const int room =
                    std::max(area.right() - beside.right(), beside.left() - area.left()) - kGap;
                const int least = std::max(kLeastHelpWidth, window_->minimumSizeHint().width() +
                                                                edges.left() + edges.right());
                if (room < size.width() && room >= least) {
                    size.setWidth(room);
                }
            }
            const QRect frame =
                helpWindowPlace(screen->availableGeometry(),
                                opener != nullptr ? opener->frameGeometry() : QRect(), size);
            window_->resize(frame.size().shrunkBy(edges));
            window_->move(frame.topLeft());
        }
    }
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

}  // namespace kv::qt
