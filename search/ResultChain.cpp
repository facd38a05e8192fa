#include "ResultChain.h"

#include <algorithm>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "lists/ListDocument.h"
#include "platform/Text.h"

namespace kv {

namespace {

// A string as the status bar shows it: a pasted string may be megabytes
// long. A cut never falls inside a UTF-8 character.
std::string shortened(const std::string& text) {
    constexpr std::size_t kShown = 30;
    if (text.size() <= kShown) {
        return text;
    }
    std::size_t cut = kShown;
    while (cut > 0 && isUtf8Continuation(text[cut])) {
        --cut;
    }
    return text.substr(0, cut) + "...";
}

}  // namespace

ResultChain::ResultChain() {
    // Before any search the current results are the empty TempFile2.
    sets_.push_back({&files_.TempFile2, {}, nullptr});
}

void ResultChain::startUp(const std::string& dir) {
    files_.TempDir = dir;
    files_.TempFile1.make(dir);
    files_.TempFile2.make(dir);
}

void ResultChain::moveTo(std::size_t position) {
    pos_ = std::min(position, sets_.size() - 1);
}

std::size_t& ResultChain::whereOf(const StoreFile* f) {
    return f == &files_.TempFile1 ? at1_ : at2_;
}

bool ResultChain::inSets(const StoreFile* f, std::size_t count) const {
    if (f == &files_.TempFile1) {
        return at1_ != kNone && at1_ < count && at1_ < sets_.size();
    }
    if (f == &files_.TempFile2) {
        return at2_ != kNone && at2_ < count && at2_ < sets_.size();
    }
    return false;
}

void ResultChain::dropAfter(std::size_t count, StoreFile* survivor) {
    std::uint64_t room = StoreFile::kToEnd;  // where the dropped stretches begin
    while (sets_.size() > count) {
        const StoreFile* f = sets_.back().file;
        if (f == &files_.TempFile1 || f == &files_.TempFile2) {
            whereOf(f) = kNone;
        } else if (sets_.back().region) {
            room = std::min(room, f->begin());
        }
        sets_.pop_back();
    }
    // A set kept from the shared file keeps its bytes, wherever it lies.
    if (room != StoreFile::kToEnd && survivor != nullptr && survivor->valid() &&
        survivor->fd() == files_.more.fd()) {
        struct stat st {};
        if (survivor->end() == StoreFile::kToEnd && ::fstat(survivor->fd(), &st) == 0) {
            survivor->setEnd(static_cast<std::uint64_t>(st.st_size));
        }
        room = survivor->end() == StoreFile::kToEnd ? StoreFile::kToEnd
                                                    : std::max(room, survivor->end());
    }
    // The stretches dropped are the last ones of the shared file; a stretch
    // handed out meanwhile was cut there already when it was emptied.
    if (room != StoreFile::kToEnd && !pending_ && files_.more.valid()) {
        // Room not given back stays in the file, unread.
        [[maybe_unused]] const int cut = ::ftruncate(files_.more.fd(), static_cast<off_t>(room));
    }
}

void ResultChain::track() {
    const std::size_t last = sets_.size() - 1;
    const StoreFile* f = sets_[last].file;
    if (f == &files_.TempFile1 || f == &files_.TempFile2) {
        whereOf(f) = last;
    }
}

void ResultChain::beginSearch(std::string text, MatchOptions options) {
    dropAfter(0);
    sets_.push_back(
        {&files_.TempFile1, {ResultStep::Kind::Search, std::move(text), options}, nullptr});
    track();
    pos_ = 0;
    releaseUnused();
    // No set is in the shared file now: its room goes back to the system.
    if (!pending_ && files_.more.valid()) {
        [[maybe_unused]] const int cut = ::ftruncate(files_.more.fd(), 0);
    }
}

StoreFile* ResultChain::freeFile(std::size_t keep) {
    for (StoreFile* f : {&files_.TempFile2, &files_.TempFile1}) {
        if (!inSets(f, keep)) {
            return f;
        }
    }
    if (!files_.more.valid() && !files_.more.make(files_.TempDir)) {
        return nullptr;
    }
    // The last set kept that lies in the shared file: the new one goes after
    // it. Only TempFile1 and TempFile2 can come after it in the chain.
    StoreFile* last = nullptr;
    for (std::size_t i = std::min(keep, sets_.size()); i > 0 && last == nullptr; --i) {
        last = sets_[i - 1].region.get();
    }
    std::uint64_t begin = 0;
    if (last != nullptr) {
        if (last->end() == StoreFile::kToEnd) {
            struct stat st {};
            if (::fstat(files_.more.fd(), &st) != 0) {
                return nullptr;
            }
            last->setEnd(static_cast<std::uint64_t>(st.st_size));
        }
        begin = last->end();
    }
    pending_ = std::make_unique<StoreFile>(StoreFile::region(files_.more, begin));
    return pending_.get();
}

void ResultChain::push(StoreFile* file, ResultStep step) {
    dropAfter(pos_ + 1);
    std::unique_ptr<StoreFile> region;
    if (pending_ && file == pending_.get()) {
        region = std::move(pending_);
    }
    sets_.push_back({file, std::move(step), std::move(region)});
    track();
    pos_ = sets_.size() - 1;
    releaseUnused();
}

void ResultChain::restart(StoreFile* file, ResultStep step) {
    std::unique_ptr<StoreFile> region;
    if (pending_ && file == pending_.get()) {
        region = std::move(pending_);
    } else {
        for (Set& set : sets_) {
            if (set.file == file) {
                region = std::move(set.region);
            }
        }
    }
    dropAfter(0, region.get());
    sets_.push_back({file, std::move(step), std::move(region)});
    track();
    pos_ = 0;
    releaseUnused();
}

void ResultChain::dropAllButCurrent(bool keepStep) {
    Set kept = std::move(sets_[pos_]);
    if (!keepStep) {
        kept.step = {};
    }
    dropAfter(0, kept.region.get());
    sets_.push_back(std::move(kept));
    track();
    pos_ = 0;
    releaseUnused();
}

void ResultChain::releaseUnused() {
    if (pending_ && pending_.get() != reserved_) {
        pending_.reset();
    }
}

const StoreFile* ResultChain::find(const struct stat& st) const {
    for (const StoreFile* f : {&files_.TempFile1, &files_.TempFile2, &files_.more}) {
        if (f->holds(st)) {
            return f;
        }
    }
    return nullptr;
}

void ResultChain::removeAll() {
    dropAfter(0);
    sets_.push_back({&files_.TempFile2, {}, nullptr});
    track();
    pos_ = 0;
    reserved_ = nullptr;
    pending_.reset();
    files_.TempFile1.remove();
    files_.TempFile2.remove();
    files_.more.remove();
}

std::string ResultChain::stepText() const {
    const ResultStep& s = sets_[pos_].step;
    std::string how;
    switch (s.kind) {
        case ResultStep::Kind::None:
            return {};
        case ResultStep::Kind::Search:
            how = "searched for \"" + shortened(s.text) + "\"";
            break;
        case ResultStep::Kind::Refine:
            how = (s.exclude ? "without \"" : "refined by \"") + shortened(s.text) + "\"";
            break;
        case ResultStep::Kind::Opened:
            how = "opened \"" + shortened(fileNamePart(s.text)) + "\"";
            break;
    }
    if (s.options.any()) {
        how += " (" + s.options.text() + ")";
    }
    return "Step " + std::to_string(pos_ + 1) + " of " + std::to_string(sets_.size()) + ": " + how;
}

}  // namespace kv
