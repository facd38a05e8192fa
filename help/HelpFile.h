#pragma once
// The help file: plain text a person can edit.
//
//   # A line starting with '#' is a comment.
//   @topic searching
//   @title Searching for text
//   @keywords search; Start Search; find text
//   @contents            (this topic is the contents page; else the first is)
//
//   A paragraph runs until a blank line; its lines are joined.
//   - A list item starts with "- "; following lines continue it.
//   Links: [[refining]] shows the topic's title, [[refining|other text]].
//
// Text before the first @topic is ignored; an unknown @ line is body text.
// Ids and keywords compare without regard to the case of A-Z.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A piece of body text; a link when target is not empty. A link with empty
// text shows the target topic's title.
struct HelpSpan {
    std::string text;
    std::string target;
};

struct HelpBlock {
    enum class Kind { Paragraph, Item };
    Kind kind = Kind::Paragraph;
    std::vector<HelpSpan> spans;
};

struct HelpTopic {
    std::string id;
    std::string title;
    std::vector<std::string> keywords;
    std::vector<HelpBlock> body;
};

struct HelpIndexEntry {
    std::string keyword;
    std::vector<std::size_t> topics;  // positions in HelpBook::topics()
};

class HelpBook {
  public:
    HelpBook() = default;
    HelpBook(std::vector<HelpTopic> topics, std::size_t contentsTopic);

    const std::vector<HelpTopic>& topics() const { return topics_; }
    bool empty() const { return topics_.empty(); }
    // Nullptr when there are no topics.
    const HelpTopic* contentsTopic() const;
    std::size_t contentsPosition() const { return contents_; }
    // The first topic with this id; nullopt for none or an empty id.
    std::optional<std::size_t> findTopic(std::string_view id) const;

    // Sorted without regard to case; a keyword given by several topics is one
    // entry naming each of them once.
    const std::vector<HelpIndexEntry>& index() const { return index_; }
    // The entry equal to the keyword, ignoring case.
    std::optional<std::size_t> findKeyword(std::string_view keyword) const;
    // The first entry starting with the prefix, ignoring case; an empty prefix
    // gives the first entry.
    std::optional<std::size_t> findKeywordPrefix(std::string_view prefix) const;

  private:
    std::vector<HelpTopic> topics_;
    std::size_t contents_ = 0;
    std::vector<HelpIndexEntry> index_;
};

// Never fails: what cannot be understood is kept as text or left out.
HelpBook parseHelpFile(std::string_view text);
// Nullopt when the file cannot be read.
std::optional<HelpBook> loadHelpFile(const std::string& path);

}  // namespace kv
