#pragma once
// An engine over recording fakes, with its temporary files in a private
// folder. The records reach both the window's sink over fake views and a
// recording sink.

#include <string>
#include <string_view>
#include <utility>

#include "Fakes.h"
#include "TestFiles.h"
#include "app/ViewsSink.h"
#include "lists/SearchList.h"
#include "platform/TempFiles.h"
#include "search/SearchEngine.h"

namespace kvtest {

struct EngineRig {
    TempDir dir;
    ScopedEnv tmp{"TMPDIR", dir.path()};
    FakeView mmo, mmo2;
    FakeBox hits;
    FakeStatus status;
    kv::ViewsSink views{
        {.DisplayMmo = mmo, .Displaymmo2 = mmo2, .NumHitsEdt = hits, .Statuspnl = status}};
    RecordingSink recorded;
    TeeSink sink{views, recorded};
    FakeYield yield;
    FakeMessages messages;
    ScriptedDialogs dialogs;
    kv::SearchList list;
    kv::SearchEngine engine;
    kv::FileDialog saveDialog{
        {kv::FileDialogSettings::Kind::Save, "", "Text files|*.txt|All files|*.*", "txt", true},
        dialogs};

    // hostYield: another yield than the rig's own.
    explicit EngineRig(bool startUp = true, kv::SearchTuning tuning = {},
                       kv::IYield* hostYield = nullptr)
        : engine({.results = sink,
                  .yield = hostYield != nullptr ? *hostYield : yield,
                  .messages = messages},
                 list, std::move(tuning)) {
        if (startUp) {
            engine.startUp();
        }
    }
    std::string file(const std::string& name, std::string_view bytes) {
        return dir.write(name, bytes);
    }
    // Types the text into the search box and presses Start.
    void find(const std::string& text) { engine.Start_Search(text); }
    // The bytes of the file that holds the current results.
    std::string storedRecords() const {
        const kv::StoreFile& set = engine.chain().current();
        const std::string whole = readFile(set.path());
        return set.begin() >= whole.size() ? std::string()
                                           : whole.substr(set.begin(), set.end() - set.begin());
    }
};

}  // namespace kvtest
