// The real yield of the window: a long search lets the event loop run, so
// that a Stop posted as an event reaches it, between lines and inside a
// huge line; what it appended is shown by the yield's clock, not at every
// turn of the event loop.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <string>

#include "EngineRig.h"
#include "platform/qt/QtYield.h"
#include "platform/qt/UiBatch.h"

namespace {

// A yield that processes events at every chance it gets.
struct EagerYield {
    kv::qt::UiBatch batch;
    kv::qt::Yield yield{&batch, 0};
};

TEST(QtYield, AStopPostedAsAnEventEndsALongSearchAndEventsRunDuringIt) {
    EagerYield y;
    // Blocks of 4 KB: the host passes lines after each one.
    kvtest::EngineRig rig(true, {.bufferSize = 4096}, &y.yield);
    std::string bytes;
    for (int i = 0; i < 100000; ++i) {
        bytes += "k" + std::to_string(i) + "\r\n";
    }
    rig.list.append("File=" + rig.file("many.txt", bytes));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);
    QTimer::singleShot(0, [&] { rig.engine.Stop_Search(); });
    rig.find("k");
    EXPECT_GT(ticks, 0);
    EXPECT_GT(rig.engine.hitCount(), 0u);
    EXPECT_LT(rig.engine.hitCount(), 100000u);
}

TEST(QtYield, AStopPostedAsAnEventReachesASearchInsideAHugeLine) {
    EagerYield y;
    kvtest::EngineRig rig(true, {.bufferSize = 4096}, &y.yield);
    // 8 MB with no line end: read in steps of the growing buffer.
    rig.list.append("File=" + rig.file("huge.txt", "HIT" + std::string(8 << 20, 'x')));
    QTimer::singleShot(0, [&] { rig.engine.Stop_Search(); });
    rig.find("hit");
    // Stopped inside the line: it is dropped, not recorded.
    EXPECT_EQ(rig.engine.hitCount(), 0u);
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
}

TEST(QtYield, AStopPostedAsAnEventReachesASearchWaitingForAFileReadAhead) {
    EagerYield y;
    kvtest::EngineRig rig(true, {.threads = 2}, &y.yield);
    // 32 MB for a worker to read before the search can take its first record.
    std::string bytes = "HIT\r\n";
    const std::string line(98, 'x');
    while (bytes.size() < (32U << 20)) {
        bytes += line + "\r\n";
    }
    rig.list.append("File=" + rig.file("big.txt", bytes));
    QTimer::singleShot(0, [&] { rig.engine.Stop_Search(); });
    rig.find("hit");
    // Stopped before the file's turn: its first line, which matches, is not
    // recorded, as it would be had the search waited without a turn.
    EXPECT_EQ(rig.engine.hitCount(), 0u);
    EXPECT_FALSE(rig.engine.flags().SearchInProgress);
    // Without Stop the record is there.
    rig.find("hit");
    EXPECT_EQ(rig.engine.hitCount(), 1u);
}

// A widget that counts the times its pending text was handed over.
struct CountingWidget : kv::qt::Deferred {
    int shown = 0;
    void flush() override { ++shown; }
};

constexpr int kNever = 24 * 3600 * 1000;  // a clock that never says "show"

TEST(QtYield, WhatIsPendingWaitsForTheYieldsClockNotForEveryTurn) {
    kv::qt::UiBatch batch;
    kv::qt::Yield yield(&batch, 0, kNever);
    CountingWidget w;
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    for (int i = 0; i < 20; ++i) {
        batch.dirty(&w);
        yield.processNow();
    }
    EXPECT_GT(turns, 0);  // events were processed all along
    EXPECT_EQ(w.shown, 0);
    // The operation has returned: the event loop's own turn shows it.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.shown, 1);
}

TEST(QtYield, TheClockOrAPileOfUpdatesShowsWhatIsPending) {
    kv::qt::UiBatch batch;
    CountingWidget w;
    {
        kv::qt::Yield every(&batch, 0, 0);
        batch.dirty(&w);
        every.processNow();
        EXPECT_EQ(w.shown, 1);
        batch.dirty(&w);
        every.processNow();
        EXPECT_EQ(w.shown, 2);
    }
    kv::qt::Yield never(&batch, 0, kNever);
    for (std::uint64_t i = 0; i + 1 < kv::qt::Yield::kMostPending; ++i) {
        batch.dirty(&w);
    }
    never.processNow();
    EXPECT_EQ(w.shown, 2);
    batch.dirty(&w);  // the pile is full: shown whatever the clock says
    never.processNow();
    EXPECT_EQ(w.shown, 3);
}

// Made before the window that holds the batch: until it has one, the yield
// only lets the events run.
TEST(QtYield, BeforeItHasABatchEventsRunAndOnceGivenOneItShowsIt) {
    kv::qt::Yield yield(nullptr, 0, 0);
    int turns = 0;
    QTimer::singleShot(0, [&] { ++turns; });
    for (int i = 0; i < 100 && turns == 0; ++i) {
        yield.line();
        yield.midLine();
        yield.passLines(64);
        yield.fileDone();
    }
    EXPECT_EQ(turns, 1);
    kv::qt::UiBatch batch;
    CountingWidget w;
    yield.setBatch(&batch);
    batch.dirty(&w);
    yield.processNow();
    EXPECT_EQ(w.shown, 1);
}

TEST(QtYield, ADialogOpenedDuringTheYieldShowsWhatChangesInIt) {
    kv::qt::UiBatch batch;
    kv::qt::Yield yield(&batch, 0, kNever);
    CountingWidget w;
    int shownInDialog = -1;
    // A modal dialog: an event loop of its own, in which a command appends.
    QTimer::singleShot(0, [&] {
        QEventLoop dialog;
        QTimer::singleShot(0, &dialog, [&] {
            batch.dirty(&w);
            // Runs after the turn of the dialog's loop that shows it.
            QTimer::singleShot(0, &dialog, [&] {
                shownInDialog = w.shown;
                dialog.quit();
            });
        });
        dialog.exec();
    });
    for (int i = 0; i < 100 && shownInDialog < 0; ++i) {
        yield.processNow();
    }
    EXPECT_EQ(shownInDialog, 1);
}

}  // namespace
