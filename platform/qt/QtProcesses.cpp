/*
 * Starts a program detached through QProcess, the first word being the program and the rest its
 * arguments, and looks programs up on the path; an empty word list starts nothing and gives false.
 */
#include "QtProcesses.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "platform/qt/QtViews.h"

namespace kv::qt {

bool Processes::startDetached(const std::vector<std::string>& words) {
    if (words.empty()) {
        return false;
    }
    QStringList arguments;
    for (std::size_t i = 1; i < words.size(); ++i) {
        arguments << QString::fromLocal8Bit(words[i].data(),
                                            static_cast<qsizetype>(words[i].size()));
    }
    return QProcess::startDetached(fromBytes(words.front()), arguments);
}

bool Processes::onPath(std::string_view program) {
    return !QStandardPaths::findExecutable(fromBytes(program)).isEmpty();
}

}  // namespace kv::qt
