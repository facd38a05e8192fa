#pragma once
// Appends and texts shown during a long operation are collected here and
// handed to the widgets in one go: one widget update per line costs more
// than the search itself, and so does a repaint at every turn of the event
// loop. What is pending is shown when the command that appended returns to
// the event loop, or when the operation's yield says so.

#include <QObject>
#include <cstdint>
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
    // Hands everything pending to the widgets.
    void flush();
    // Updates (lines, texts) since the last flush.
    std::uint64_t updates() const { return updates_; }

    // While a yield lets the events run, what is pending waits for the
    // yield's next flush instead of being shown at this turn. A modal dialog
    // opened meanwhile runs a loop of its own and shows everything as usual.
    class Hold {
      public:
        explicit Hold(UiBatch& batch);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        UiBatch& batch_;
        int was_;
    };

  private:
    void schedule();
    void flushFromLoop();

    std::vector<Deferred*> dirty_;
    bool scheduled_ = false;
    int heldAt_ = -1;  // the event loop level of the hold, -1 when none
    std::uint64_t updates_ = 0;
};

}  // namespace kv::qt
