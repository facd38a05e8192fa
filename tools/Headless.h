#pragma once
// A host for the engine that shows nothing: views that only count their
// lines, boxes that hold text, a yield that lets every line pass at once,
// and messages written to standard error.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "lists/SearchList.h"
#include "platform/Failure.h"
#include "platform/Interfaces.h"
#include "search/SearchEngine.h"

namespace kv::headless {

// A results view that only knows whether it holds lines.
struct CountingView : ILinesView {
    std::uint64_t lines = 0;
    void clear() override { lines = 0; }
    void appendLine(std::string_view) override { ++lines; }
    bool hasLines() const override { return lines > 0; }
    void caretToStart() override {}
};

struct Box : ITextBox {
    std::string value;
    std::string text() const override { return value; }
    void setText(std::string_view text) override { value = text; }
    void setFocus() override {}
};

struct NoStatus : IStatusText {
    void setText(std::string_view) override {}
};

// Nothing waits for events: every line may pass at once.
struct NoYield : IYield {
    void line() override {}
    void fileDone() override {}
    std::uint64_t lineBudget() override { return kUnlimited; }
    void passLines(std::uint64_t) override {}
};

struct StderrMessages : IMessages {
    int shown = 0;
    void say(std::string_view text) {
        ++shown;
        std::fprintf(stderr, "kvsearch: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    void information(std::string_view text) override { say(text); }
    void warning(std::string_view text) override { say(text); }
    Answer confirmYesNoCancel(std::string_view text) override {
        say(text);
        return Answer::Cancel;
    }
    void errorReport(std::string_view message) override { say(errorReportText(message)); }
};

// The engine over a headless host, with its result files made.
struct Host {
    CountingView mmo, mmo2;
    Box search, hits;
    NoStatus status;
    NoYield yield;
    StderrMessages messages;
    SearchList list;
    SearchEngine engine{{mmo, mmo2, search, hits, status, yield, messages}, list};

    Host() { engine.startUp(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
};

}  // namespace kv::headless
