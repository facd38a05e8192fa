// The window over the program's own Qt services, made before it: what they
// open belongs to the window (modal, with the window as its parent, so it is
// placed on it), the error report carries the program's title, and nothing
// they hold refers to a window that is gone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "Fakes.h"
#include "TestFiles.h"
#include "WindowServices.h"
#include "app/Mainu.h"
#include "app/QtServices.h"

namespace {

// The first modal window shown while `run` runs, closed once seen.
struct Modal {
    bool shown = false;
    const QWidget* owner = nullptr;  // the window its parent belongs to
    QString title;
    bool modal = false;
};

Modal firstModal(const std::function<void()>& run) {
    Modal seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || seen.shown) {
            return;
        }
        seen.shown = true;
        seen.owner = dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : nullptr;
        seen.title = dialog->windowTitle();
        seen.modal = dialog->isModal();
        dialog->reject();
    });
    poll.start(5);
    run();
    return seen;
}

struct Window {
    kvtest::TempDir dir;
    kvtest::ScopedEnv tmp{"TMPDIR", dir.path()};
    kvtest::ScopedEnv config{"XDG_CONFIG_HOME", dir.path()};
    kv::QtServices qt;
    std::unique_ptr<kv::TForm1> form;

    Window() { open(); }
    // As main() makes it: every service the Qt one.
    void open() {
        form.reset();
        form = std::make_unique<kv::TForm1>(std::vector<std::string>{},
                                            qt.forWindow(kv::userSettings()));
        form->show();
    }
};

TEST(QtServicesWindow, WhatTheServicesOpenBelongsToTheWindow) {
    Window w;
    const struct {
        const char* what;
        std::function<void()> open;
        QString title;
    } cases[] = {
        {"message box",
         [&] {
             // Nothing to refine yet.
             w.form->SearchStrEdt()->setText(QStringLiteral("x"));
             w.form->Start_Excluding();
         },
         QStringLiteral("Information")},
        {"error report", [&] { w.qt.messages().errorReport("broken"); },
         QString::fromLatin1(kv::kAppTitle)},
        {"font dialog", [&] { w.form->Fonts1Click(); }, QString()},
        {"file dialog", [&] { w.form->Open1Click(); }, QStringLiteral("Open Kalvene List")},
        {"report setup",
         [&] {
             w.form->DisplayMmo()->appendLines({QStringLiteral("a line to print")});
             w.form->Print1Click();
         },
         QStringLiteral("Report Setup")},
    };
    for (const auto& c : cases) {
        const Modal seen = firstModal(c.open);
        ASSERT_TRUE(seen.shown) << c.what;
        EXPECT_EQ(seen.owner, w.form.get()) << c.what;
        EXPECT_TRUE(seen.modal) << c.what;
        if (!c.title.isEmpty()) {
            EXPECT_EQ(seen.title, c.title) << c.what;
        }
    }
}

// The status window of a print, wherever it is.
const QDialog* statusWindow() {
    for (const QWidget* top : QApplication::allWidgets()) {
        if (top->objectName() == QStringLiteral("ReportStatus")) {
            return qobject_cast<const QDialog*>(top);
        }
    }
    return nullptr;
}

TEST(QtServicesWindow, AWindowGoneIsLetGoAndTheNextOneTakesItsPlace) {
    Window w;
    EXPECT_EQ(w.qt.window(), w.form.get());
    kv::IReportStatus& status = *w.qt.report().status;
    status.open("Report Status");
    ASSERT_NE(statusWindow(), nullptr);
    EXPECT_EQ(statusWindow()->parentWidget(), w.form.get());
    status.close();

    // It went with the window; boxes and a new one have no parent.
    w.form.reset();
    EXPECT_EQ(w.qt.window(), nullptr);
    EXPECT_EQ(statusWindow(), nullptr);
    const Modal alone = firstModal([&] { w.qt.messages().warning("alone"); });
    EXPECT_TRUE(alone.shown);
    EXPECT_EQ(alone.owner, nullptr);
    status.open("Report Status");
    EXPECT_TRUE(status.update("page 1"));
    ASSERT_NE(statusWindow(), nullptr);
    EXPECT_EQ(statusWindow()->parentWidget(), nullptr);
    status.close();

    // The next window has them all.
    w.open();
    EXPECT_EQ(w.qt.window(), w.form.get());
    EXPECT_EQ(firstModal([&] { w.form->Fonts1Click(); }).owner, w.form.get());
    status.open("Report Status");
    ASSERT_NE(statusWindow(), nullptr);
    EXPECT_EQ(statusWindow()->parentWidget(), w.form.get());
    status.close();
}

}  // namespace
