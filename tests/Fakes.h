#pragma once
// Recording fakes of the user-interface interfaces. The yield can run a
// scripted command after an exact line, as a user's click would run during a
// search.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"
#include "platform/FileDialog.h"
#include "platform/Interfaces.h"
#include "settings/IniFile.h"

namespace kvtest {

// Settings in memory ("Section/Key"); records every write, and can refuse the
// one at a key as a full disk would.
struct MemorySettings : kv::ISettingsFile {
    std::map<std::string, std::string> values;
    std::vector<std::string> writes;  // "Key=Value"
    std::string refuseKey;
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const override {
        auto it = values.find(std::string(section) + "/" + std::string(key));
        return it == values.end() ? std::string(def) : it->second;
    }
    void writeString(std::string_view section, std::string_view key,
                     std::string_view value) override {
        if (key == refuseKey) {
            throw kv::Failure("Unable to write to Kalvan.INI");
        }
        values[std::string(section) + "/" + std::string(key)] = value;
        writes.push_back(std::string(key) + "=" + std::string(value));
    }
};

struct FakeView : kv::ILinesView {
    std::vector<std::string> lines;
    int caretResets = 0;
    bool keepText = true;  // off: lines are kept empty, for huge lines
    std::vector<std::size_t> sizes;
    void clear() override {
        lines.clear();
        sizes.clear();
    }
    void appendLine(std::string_view line) override {
        lines.emplace_back(keepText ? line : std::string_view());
        sizes.push_back(line.size());
    }
    bool hasLines() const override { return !lines.empty(); }
    void caretToStart() override { ++caretResets; }
};

struct FakeBox : kv::ITextBox {
    std::string value;
    std::vector<std::string> history;  // every text set, in order
    int focused = 0;
    std::string text() const override { return value; }
    void setText(std::string_view text) override {
        value = text;
        history.emplace_back(text);
    }
    void setFocus() override { ++focused; }
};

struct FakeStatus : kv::IStatusText {
    std::string text;
    std::vector<std::string> history;
    void setText(std::string_view t) override {
        text = t;
        history.emplace_back(t);
    }
};

struct FakeYield : kv::IYield {
    long lines = 0;
    long files = 0;
    std::map<long, std::function<void()>> afterLine;  // run during the yield after that line
    std::function<void()> beforeCommand;  // such as showing what is pending, as a real yield does
    void line() override {
        ++lines;
        if (auto it = afterLine.find(lines); it != afterLine.end()) {
            auto command = it->second;
            if (beforeCommand) {
                beforeCommand();
            }
            command();
        }
    }
    std::map<long, std::function<void()>> afterFile;  // run during the yield after that file
    void fileDone() override {
        ++files;
        if (auto it = afterFile.find(files); it != afterFile.end()) {
            auto command = it->second;
            command();
        }
    }
    long midLines = 0;
    std::function<void()> duringLongLine;  // run during a yield inside a long line
    void midLine() override {
        ++midLines;
        if (duringLongLine) {
            duringLongLine();
        }
    }
    // Lines may pass in bulk up to the next scripted line.
    std::uint64_t lineBudget() override {
        auto it = afterLine.upper_bound(lines);
        return it == afterLine.end() ? kUnlimited : static_cast<std::uint64_t>(it->first - lines);
    }
    void passLines(std::uint64_t n) override {
        if (n == 0 || n > lineBudget()) {
            throw std::logic_error("lines passed over a scripted yield");
        }
        lines += static_cast<long>(n - 1);
        line();
    }
};

// The same yield without bulk passes: the engine yields line by line.
struct LineByLineYield : FakeYield {
    std::uint64_t lineBudget() override { return 1; }
};

struct FakeMessages : kv::IMessages {
    std::vector<std::string> shown;  // "kind: text"
    kv::Answer answer = kv::Answer::No;
    std::function<void()> whileShown;  // the user reading an information box
    void information(std::string_view text) override {
        shown.push_back("information: " + std::string(text));
        if (whileShown) {
            whileShown();
        }
    }
    // Each box with a check box is recorded as the plain one, its check box
    // caption in `checks`; `ticks` answers them in order, then not ticked.
    std::vector<std::string> checks;
    std::vector<bool> ticks;
    std::function<void()> duringCheckBox;  // run while such a box is shown
    bool informationWithCheck(std::string_view text, std::string_view check) override {
        information(text);
        checks.emplace_back(check);
        if (duringCheckBox) {
            duringCheckBox();
        }
        return checks.size() <= ticks.size() && ticks[checks.size() - 1];
    }
    void warning(std::string_view text) override {
        shown.push_back("warning: " + std::string(text));
    }
    kv::Answer confirmYesNoCancel(std::string_view text) override {
        shown.push_back("confirm: " + std::string(text));
        return answer;
    }
    void errorReport(std::string_view message) override {
        shown.push_back("error: " + std::string(message));
    }
};

// Writes every callback as one line, so that a whole run compares as one
// string: "clear", "file PATH", "COUNT LOC|TEXT" per record, "finished".
struct RecordingSink : kv::IResultsSink {
    std::string run;
    bool keepText = true;  // off: a text is written as its size, for huge lines
    void clear() override { run += "clear\n"; }
    void file(std::string_view path) override {
        run += "file ";
        run += path;
        run += '\n';
    }
    void record(std::string_view location, std::string_view text, std::uint64_t count) override {
        run += std::to_string(count);
        run += ' ';
        run += location;
        run += '|';
        run += keepText ? std::string(text) : "(" + std::to_string(text.size()) + " bytes)";
        run += '\n';
    }
    void finished() override { run += "finished\n"; }
};

// Hands each callback to two sinks.
struct TeeSink : kv::IResultsSink {
    kv::IResultsSink& a;
    kv::IResultsSink& b;
    TeeSink(kv::IResultsSink& first, kv::IResultsSink& second) : a(first), b(second) {}
    void clear() override {
        a.clear();
        b.clear();
    }
    void file(std::string_view path) override {
        a.file(path);
        b.file(path);
    }
    void record(std::string_view location, std::string_view text, std::uint64_t count) override {
        a.record(location, text, count);
        b.record(location, text, count);
    }
    void finished() override {
        a.finished();
        b.finished();
    }
    void summarized(const kv::SearchSummary& summary) override {
        a.summarized(summary);
        b.summarized(summary);
    }
};

// Records what the help viewer was asked: "contents", "keyword:K".
struct FakeHelp : kv::IHelp {
    std::vector<std::string> calls;
    void contents() override { calls.emplace_back("contents"); }
    void keywordSearch(std::string_view k) override {
        calls.push_back("keyword:" + std::string(k));
    }
};

// Answers file dialogs from a script: each run takes the next answer, a path
// or a cancel (nullopt), and records where the dialog started.
struct ScriptedDialogs : kv::IDialogRunner {
    struct Run {
        kv::FileDialogSettings settings;
        std::string startName;
        int startFilter;
    };
    std::vector<std::optional<std::string>> answers;
    std::vector<int> filterAnswers;  // filter chosen per run; kept when absent
    std::vector<Run> runs;
    std::function<void()> onRun;  // what the user sees while the dialog is up
    bool runFileDialog(const kv::FileDialogSettings& settings, std::string& fileName,
                       int& filterIndex) override {
        runs.push_back({settings, fileName, filterIndex});
        if (onRun) {
            onRun();
        }
        const std::size_t i = runs.size() - 1;
        if (i >= answers.size() || !answers[i]) {
            return false;
        }
        fileName = *answers[i];
        if (i < filterAnswers.size()) {
            filterIndex = filterAnswers[i];
        }
        return true;
    }
};

}  // namespace kvtest
