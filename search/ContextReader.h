#pragma once
// The lines around a record's line, read again from its file by the reading
// rule, for the preview and for context lines in kvsearch. The file is read
// from its start up to the last line wanted and no further; each line is
// held up to a bound and marked cut beyond it, so memory stays bounded by
// what is shown plus one buffer whatever the file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "search/Kernel.h"

namespace kv {

struct ContextLine {
    std::int64_t number = 0;
    std::string text;  // without its line end, at most the bound's bytes
    bool cut = false;  // the line goes on beyond text
};

struct ContextRequest {
    std::string path;
    std::int64_t line = 1;  // the record's line
    int before = 3;
    int after = 3;
    std::size_t maxLineBytes = 4096;
    // What the file was when it was searched, where known: a file of another
    // size, or written after the search began, is reported changed.
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> searchedAtNs;  // since the epoch
    std::size_t bufferSize = 256 * 1024;
};

struct ContextResult {
    enum class Status {
        Ok,     // lines holds the record's line and those around it
        Short,  // the file has fewer lines than the record's (lines: its last ones)
        Unreadable,
        Cancelled,
    };
    Status status = Status::Unreadable;
    std::vector<ContextLine> lines;
    std::size_t recordIndex = 0;  // of the record's line in lines, when Ok
    bool changed = false;
    std::string message;  // why it is unreadable
};

// cancelled, when given, is asked between blocks: a reader on another thread
// gives up as soon as its answer is no longer wanted.
ContextResult readContext(const ContextRequest& request, Kernel kernel,
                          const std::function<bool()>& cancelled = {});

}  // namespace kv
