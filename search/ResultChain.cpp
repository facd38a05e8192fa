#include "ResultChain.h"

#include <algorithm>
#include <utility>

#include "lists/ListDocument.h"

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
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut) + "...";
}

}  // namespace

ResultChain::ResultChain() {
    // Before any search the current results are the empty TempFile2.
    sets_.push_back({&files_.TempFile2, {}});
}

void ResultChain::startUp(const std::string& dir) {
    files_.TempDir = dir;
    files_.TempFile1.make(dir);
    files_.TempFile2.make(dir);
}

void ResultChain::moveTo(std::size_t position) {
    pos_ = std::min(position, sets_.size() - 1);
}

bool ResultChain::inSets(const StoreFile* f, std::size_t count) const {
    for (std::size_t i = 0; i < count && i < sets_.size(); ++i) {
        if (sets_[i].file == f) {
            return true;
        }
    }
    return false;
}

void ResultChain::beginSearch(std::string text) {
    sets_.assign(1, {&files_.TempFile1, {ResultStep::Kind::Search, std::move(text)}});
    pos_ = 0;
    releaseUnused();
}

StoreFile* ResultChain::freeFile(std::size_t keep) {
    for (StoreFile* f : {&files_.TempFile2, &files_.TempFile1}) {
        if (!inSets(f, keep)) {
            return f;
        }
    }
    for (const auto& f : files_.more) {
        if (!inSets(f.get(), keep)) {
            return f.get();
        }
    }
    auto made = std::make_unique<StoreFile>();
    if (!made->make(files_.TempDir)) {
        return nullptr;
    }
    files_.more.push_back(std::move(made));
    return files_.more.back().get();
}

void ResultChain::push(StoreFile* file, ResultStep step) {
    sets_.resize(pos_ + 1);
    sets_.push_back({file, std::move(step)});
    pos_ = sets_.size() - 1;
    releaseUnused();
}

void ResultChain::restart(StoreFile* file, ResultStep step) {
    sets_.assign(1, {file, std::move(step)});
    pos_ = 0;
    releaseUnused();
}

void ResultChain::dropAllButCurrent(bool keepStep) {
    const Set kept{sets_[pos_].file, keepStep ? sets_[pos_].step : ResultStep{}};
    sets_.assign(1, kept);
    pos_ = 0;
    releaseUnused();
}

void ResultChain::releaseUnused() {
    auto& more = files_.more;
    for (auto it = more.begin(); it != more.end();) {
        if (it->get() == reserved_ || inSets(it->get(), sets_.size())) {
            ++it;
        } else {
            (*it)->remove();
            it = more.erase(it);
        }
    }
}

const StoreFile* ResultChain::find(const struct stat& st) const {
    for (const StoreFile* f : {&files_.TempFile1, &files_.TempFile2}) {
        if (f->holds(st)) {
            return f;
        }
    }
    for (const auto& f : files_.more) {
        if (f->holds(st)) {
            return f.get();
        }
    }
    return nullptr;
}

void ResultChain::removeAll() {
    sets_.assign(1, {&files_.TempFile2, {}});
    pos_ = 0;
    reserved_ = nullptr;
    files_.TempFile1.remove();
    files_.TempFile2.remove();
    releaseUnused();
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
            how = "refined by \"" + shortened(s.text) + "\"";
            break;
        case ResultStep::Kind::Opened:
            how = "opened \"" + shortened(fileNamePart(s.text)) + "\"";
            break;
    }
    return "Step " + std::to_string(pos_ + 1) + " of " + std::to_string(sets_.size()) + ": " + how;
}

}  // namespace kv
