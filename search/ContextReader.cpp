#include "search/ContextReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Failure.h"
#include "search/TextFile.h"

namespace kv {

namespace {

void append(ContextLine& line, const char* p, std::size_t n, std::size_t most) {
    const std::size_t room = most - std::min(most, line.text.size());
    if (n > room) {
        line.cut = true;
    }
    line.text.append(p, std::min(n, room));
}

bool changedSince(const ContextRequest& request) {
    struct stat st {};
    if (::stat(request.path.c_str(), &st) != 0) {
        return false;
    }
    if (request.size && static_cast<std::uint64_t>(st.st_size) != *request.size) {
        return true;
    }
    if (request.searchedAtNs) {
        const std::int64_t written =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        return written > *request.searchedAtNs;
    }
    return false;
}

}  // namespace

ContextResult readContext(const ContextRequest& request, Kernel kernel,
                          const std::function<bool()>& cancelled) {
    ContextResult result;
    const std::int64_t line = std::max<std::int64_t>(1, request.line);
    const std::int64_t first = std::max<std::int64_t>(1, line - std::max(0, request.before));
    const std::int64_t last = line + std::max(0, request.after);
    const std::size_t most = std::max<std::size_t>(1, request.maxLineBytes);

    LineBlocks blocks(kernel, request.bufferSize);
    errno = 0;
    if (!blocks.open(request.path)) {
        result.message = errno != 0 ? std::strerror(errno) : "not a regular file";
        return result;
    }
    result.changed = changedSince(request);

    // Before the first line wanted only line ends are counted.
    std::int64_t current = 1;  // the line the next byte belongs to
    bool midLine = false;      // the bytes of `current` were begun in an open block
    ContextLine pending;
    std::vector<ContextLine>& lines = result.lines;
    const auto finish = [&] {
        pending.number = current;
        lines.push_back(std::move(pending));
        pending = {};
        ++current;
        midLine = false;
    };
    try {
        for (;;) {
            if (cancelled && cancelled()) {
                result.status = ContextResult::Status::Cancelled;
                result.lines.clear();
                return result;
            }
            const LineBlocks::Block block = blocks.next();
            if (block.bytes.empty()) {
                if (midLine) {
                    finish();
                }
                break;
            }
            const char* p = block.bytes.data();
            const char* const end = p + block.bytes.size();
            if (block.open) {
                if (current >= first) {
                    append(pending, p, block.bytes.size(), most);
                }
                midLine = true;
                continue;
            }
            while (p < end && current <= last) {
                if (current < first && !midLine) {
                    std::uint64_t passed = 0;
                    p = passLineEnds(p, end, static_cast<std::uint64_t>(first - current), passed,
                                     kernel);
                    current += static_cast<std::int64_t>(passed);
                    continue;
                }
                const char* q = findLineEnd(p, end, kernel);
                if (current >= first) {
                    append(pending, p, static_cast<std::size_t>(q - p), most);
                    finish();
                } else {
                    ++current;
                    midLine = false;
                }
                p = q < end ? pastLineEnd(q, end) : end;
            }
            if (current > last) {
                break;
            }
        }
    } catch (const Failure& failure) {
        result.lines.clear();
        result.message = failure.what();
        return result;
    }
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const ContextLine& l) { return l.number == line; });
    if (at == lines.end()) {
        result.status = ContextResult::Status::Short;
        return result;
    }
    result.status = ContextResult::Status::Ok;
    result.recordIndex = static_cast<std::size_t>(at - lines.begin());
    return result;
}

}  // namespace kv
