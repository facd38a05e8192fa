// The real yield of the window: a long search lets the event loop run, so
// that a Stop posted as an event reaches it, between lines and inside a
// huge line.

#include <gtest/gtest.h>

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

}  // namespace
