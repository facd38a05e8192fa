/*
 * Builds the Qt services before there is a window and lends them to it by reference. forWindow
 * also hands over a callback, through which attach later gives the dialogs their parent and the
 * yield its batch; the window's destruction takes both back. This object must therefore outlive
 * the window that uses its services.
 */
#include "QtServices.h"

#include <QCoreApplication>

namespace kv {

QtServices::QtServices()
    : messages_(nullptr, QString::fromLatin1(kAppTitle)),
      help_(nullptr, qt::findHelpFile(QCoreApplication::applicationDirPath(),
                                      QString::fromLatin1(kHelpFileName))),
      yield_(nullptr),
      dialogs_(nullptr),
      fonts_(nullptr),
      reportQt_(nullptr) {
    reportQt_.setHelp(&help_);
    // Without message boxes: the window gives the report its own.
    report_ = reportQt_.services();
}

FormServices QtServices::forWindow(OpenSettings settings) {
    return FormServices{.messages = messages_,
                        .help = help_,
                        .yield = yield_,
                        .dialogs = dialogs_,
                        .fonts = fonts_,
                        .report = report_,
                        .links = links_,
                        .processes = processes_,
                        .settings = std::move(settings),
                        .windowMade = attacher()};
}

std::function<void(QWidget&, qt::UiBatch&)> QtServices::attacher() {
    return [this](QWidget& window, qt::UiBatch& batch) { attach(window, batch); };
}

// May be called again for another window. The watch on the former one is dropped first; otherwise
// its destruction would clear the parent and the batch that by then belong to the new window.
void QtServices::attach(QWidget& window, qt::UiBatch& batch) {
    if (window_ != nullptr) {
        QObject::disconnect(window_, nullptr, &watch_, nullptr);
    }
    window_ = &window;
    setParent(&window);
    yield_.setBatch(&batch);
    // The batch is the window's: it goes with it.
    QObject::connect(&window, &QObject::destroyed, &watch_, [this] {
        window_ = nullptr;
        setParent(nullptr);
        yield_.setBatch(nullptr);
    });
}

void QtServices::setParent(QWidget* parent) {
    messages_.setParent(parent);
    help_.setParent(parent);
    dialogs_.setParent(parent);
    fonts_.setParent(parent);
    reportQt_.setParent(parent);
}

}  // namespace kv
