#include <QApplication>
#include <string>
#include <vector>

#include "app/Mainu.h"
#include "platform/qt/QtFont.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // takes out Qt's own options
    QApplication::setApplicationName(QString::fromLatin1(kv::kAppTitle));
    // Ties the window to its desktop entry (and so its icon) on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral(KV_APP_ID));
    kv::qt::substituteDesignFonts();
    // The first argument is the list document; paths are bytes, as typed.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    kv::TForm1 form(args);
    form.show();
    return app.exec();
}
