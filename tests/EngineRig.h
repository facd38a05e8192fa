#pragma once
// An engine over recording fakes, with its temporary files in a private
// folder.

#include <string>
#include <string_view>

#include "Fakes.h"
#include "TestFiles.h"
#include "lists/SearchList.h"
#include "platform/TempFiles.h"
#include "search/SearchEngine.h"

namespace kvtest {

struct EngineRig {
    TempDir dir;
    ScopedEnv tmp{"TMPDIR", dir.path()};
    FakeView mmo, mmo2;
    FakeBox search, hits;
    FakeStatus status;
    FakeYield yield;
    FakeMessages messages;
    ScriptedDialogs dialogs;
    kv::SearchList list;
    kv::SearchEngine engine{{mmo, mmo2, search, hits, status, yield, messages}, list};
    kv::FileDialog saveDialog{
        {kv::FileDialogSettings::Kind::Save, "", "Text files|*.txt|All files|*.*", "txt", true},
        dialogs};

    explicit EngineRig(bool startUp = true) {
        if (startUp) {
            engine.startUp();
        }
    }
    std::string file(const std::string& name, std::string_view bytes) {
        return dir.write(name, bytes);
    }
    // Types the text into the search box and presses Start.
    void find(const std::string& text) {
        search.value = text;
        engine.Start_Search();
    }
    std::string store() const { return readFile(engine.currentStore()); }
};

}  // namespace kvtest
