/*
 * Turns help text into a HelpBook and answers lookups in it. parseHelpFile feeds the text line by
 * line to a Parser, which collects the open block and the open topic and moves each on when the
 * next one starts; finish must come last, as it closes whatever is still open. The HelpBook
 * constructor then builds a keyword index sorted by folded keyword, and the keyword lookups are
 * binary searches that depend on that order. Ids and keywords keep their spelling and are folded
 * only when compared.
 */
#include "HelpFile.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "platform/FileBytes.h"
#include "platform/Text.h"

namespace kv {

namespace {

// Folds A-Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// unchanged.
char foldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string fold(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), foldChar);
    return out;
}

void addText(std::vector<HelpSpan>& spans, std::string_view text) {
    if (text.empty()) {
        return;
    }
    // An empty target marks plain text, so text cut up by failed links grows back into one span. A
    // link span is never extended.
    if (!spans.empty() && spans.back().target.empty()) {
        spans.back().text += text;
    } else {
        spans.push_back({std::string(text), {}});
    }
}

// "[[id]]" and "[[id|text]]" become links; anything else stays text.
std::vector<HelpSpan> parseSpans(std::string_view text) {
    std::vector<HelpSpan> spans;
    while (!text.empty()) {
        const std::size_t open = text.find("[[");
        if (open == std::string_view::npos) {
            addText(spans, text);
            break;
        }
        // From here text starts at the "[[", so both searches below begin at 2 to skip it. For
        // "[[a|b]]" close is 5, inner is "a|b", and 7 characters are removed at the end.
        addText(spans, text.substr(0, open));
        text.remove_prefix(open);
        const std::size_t close = text.find("]]", 2);
        const std::size_t reopen = text.find("[[", 2);
        // A second "[[" before the "]]" makes the first one plain text: "[[x [[a]]" gives the text
        // "[[x " and a link to a. At least the two brackets are consumed, so the loop always
        // advances.
        if (close == std::string_view::npos || reopen < close) {
            // Not a link: keep the brackets and look again after them.
            const std::size_t keep = reopen == std::string_view::npos ? text.size() : reopen;
            addText(spans, text.substr(0, keep));
            text.remove_prefix(keep);
            continue;
        }
        const std::string_view inner = text.substr(2, close - 2);
        const std::size_t bar = inner.find('|');
        const std::string_view target = trimmed(inner.substr(0, bar));
        const std::string_view label =
            bar == std::string_view::npos ? std::string_view() : trimmed(inner.substr(bar + 1));
        // A link without a target would be indistinguishable from plain text, so "[[|b]]" is kept
        // as written.
        if (target.empty()) {
            addText(spans, text.substr(0, close + 2));
        } else {
            spans.push_back({std::string(label), std::string(target)});
        }
        text.remove_prefix(close + 2);
    }
    return spans;
}

// Holds at most one open topic and, within it, one open block, whose joined lines wait in
// pending_. Links are parsed only when the block closes, so a link may span two lines.
class Parser {
  public:
    HelpBook finish() {
        closeTopic();
        return HelpBook(std::move(topics_), contents_.value_or(0));
    }

    void line(std::string_view raw) {
        const std::string_view text = trimmed(raw);
        // Tests the raw line, so an indented '#' is body text, while directives and items may be
        // indented. A comment does not end the paragraph around it.
        if (!raw.empty() && raw.front() == '#') {
            return;
        }
        if (!text.empty() && text.front() == '@' && directive(text.substr(1))) {
            return;
        }
        if (!inTopic_) {
            return;
        }
        if (text.empty()) {
            // Trimming has already removed trailing blanks, so a lone "-" is not an item, and
            // neither is "-5".
            closeBlock();
        } else if (text.size() >= 2 && text[0] == '-' && isBlank(text[1])) {
            closeBlock();
            kind_ = HelpBlock::Kind::Item;
            pending_ = trimmed(text.substr(2));
            inBlock_ = true;
        } else if (inBlock_) {
            pending_ += ' ';
            pending_ += text;
        } else {
            kind_ = HelpBlock::Kind::Paragraph;
            pending_ = text;
            inBlock_ = true;
        }
    }

  private:
    // False when the line is no known directive, so it stays body text.
    bool directive(std::string_view text) {
        std::size_t end = 0;
        while (end < text.size() && !isBlank(text[end])) {
            ++end;
        }
        const std::string name = fold(text.substr(0, end));
        const std::string_view value = trimmed(text.substr(end));
        if (name == "topic") {
            closeTopic();
            inTopic_ = true;
            topic_.id = value;
            return true;
        }
        // Before the first topic these return false too, and line() then drops them.
        if (!inTopic_ || (name != "title" && name != "keywords" && name != "contents")) {
            return false;
        }
        closeBlock();
        if (name == "title") {
            topic_.title = value;
        } else if (name == "keywords") {
            std::string_view rest = value;
            // Repeated keyword lines add up, whereas a later title replaces the earlier one. Empty
            // pieces, as in "a;;b", are skipped.
            while (!rest.empty()) {
                const std::size_t semi = rest.find(';');
                const std::string_view word = trimmed(rest.substr(0, semi));
                if (!word.empty()) {
                    topic_.keywords.emplace_back(word);
                }
                rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            }
        } else if (!contents_) {
            // The open topic is not yet in topics_, so the current size is the position it will
            // get when closed. The first such directive wins.
            contents_ = topics_.size();
        }
        return true;
    }

    void closeBlock() {
        if (inBlock_) {
            topic_.body.push_back({kind_, parseSpans(pending_)});
            pending_.clear();
            inBlock_ = false;
        }
    }

    void closeTopic() {
        // The last block must be in the body before the topic is moved away.
        closeBlock();
        if (!inTopic_) {
            return;
        }
        if (topic_.title.empty()) {
            topic_.title = topic_.id.empty() ? "Untitled topic" : topic_.id;
        }
        topics_.push_back(std::move(topic_));
        topic_ = {};
        inTopic_ = false;
    }

    std::vector<HelpTopic> topics_;
    std::optional<std::size_t> contents_;
    HelpTopic topic_;
    bool inTopic_ = false;
    bool inBlock_ = false;
    HelpBlock::Kind kind_ = HelpBlock::Kind::Paragraph;
    std::string pending_;
};

}  // namespace

// The range check reads the member topics_, which is initialized before contents_; the parameter
// has been moved from by then.
HelpBook::HelpBook(std::vector<HelpTopic> topics, std::size_t contentsTopic)
    : topics_(std::move(topics)), contents_(contentsTopic < topics_.size() ? contentsTopic : 0) {
    // Maps a folded keyword to its position in index_, valid only until the sort below. The first
    // spelling is kept: "Search" in topic 0 and "SEARCH" in topic 1 give one entry "Search" with
    // topics 0 and 1.
    std::map<std::string, std::size_t> byKey;
    for (std::size_t t = 0; t < topics_.size(); ++t) {
        for (const std::string& keyword : topics_[t].keywords) {
            auto [it, added] = byKey.try_emplace(fold(keyword), index_.size());
            if (added) {
                index_.push_back({keyword, {}});
            }
            std::vector<std::size_t>& list = index_[it->second].topics;
            if (std::find(list.begin(), list.end(), t) == list.end()) {
                list.push_back(t);
            }
        }
    }
    // Keys differ once folded, so ordering by the folded key alone is total.
    std::sort(index_.begin(), index_.end(), [](const HelpIndexEntry& a, const HelpIndexEntry& b) {
        return fold(a.keyword) < fold(b.keyword);
    });
}

const HelpTopic* HelpBook::contentsTopic() const {
    return topics_.empty() ? nullptr : &topics_[contents_];
}

std::optional<std::size_t> HelpBook::findTopic(std::string_view id) const {
    if (id.empty()) {
        return std::nullopt;
    }
    const std::string key = fold(id);
    for (std::size_t t = 0; t < topics_.size(); ++t) {
        if (fold(topics_[t].id) == key) {
            return t;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> HelpBook::findKeywordPrefix(std::string_view prefix) const {
    const std::string key = fold(prefix);
    // Must compare by the same folded key as the constructor's sort. Keywords sharing a prefix are
    // adjacent, so the first one not less than the prefix is the only candidate to check.
    const auto it = std::lower_bound(
        index_.begin(), index_.end(), key,
        [](const HelpIndexEntry& e, const std::string& k) { return fold(e.keyword) < k; });
    if (it == index_.end() || !fold(it->keyword).starts_with(key)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - index_.begin());
}

std::optional<std::size_t> HelpBook::findKeyword(std::string_view keyword) const {
    const std::optional<std::size_t> at = findKeywordPrefix(keyword);
    // An exact match sorts before its longer forms, "search" before "searching", so if it exists
    // the prefix search lands on it.
    if (keyword.empty() || !at || fold(index_[*at].keyword) != fold(keyword)) {
        return std::nullopt;
    }
    return at;
}

HelpBook parseHelpFile(std::string_view text) {
    // Drops a UTF-8 byte order mark, which would otherwise hide a '#' or '@' opening the first
    // line.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    Parser parser;
    for (std::string_view line : splitLines(text)) {
        parser.line(line);
    }
    return parser.finish();
}

std::optional<HelpBook> loadHelpFile(const std::string& path) {
    std::string text;
    if (!readRegularFile(path, text)) {
        return std::nullopt;
    }
    // The book holds its own strings, so it may outlive the local text.
    return parseHelpFile(text);
}

}  // namespace kv
