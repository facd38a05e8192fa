#pragma once
// Appends and texts shown during a long operation are collected here and
// handed to the widgets in one go when events are next processed: one widget
// update per line costs more than the search itself.

#include <QObject>
#include <vector>

namespace kv::qt {

class Deferred {
  public:
    virtual ~Deferred() = default;
    virtual void flush() = 0;
};

class UiBatch : public QObject {
    Q_OBJECT
  public:
    explicit UiBatch(QObject* parent = nullptr) : QObject(parent) {}
    // A deferred widget has something pending.
    void dirty(Deferred* d);
    void flush();

  private:
    std::vector<Deferred*> dirty_;
    bool scheduled_ = false;
};

}  // namespace kv::qt
