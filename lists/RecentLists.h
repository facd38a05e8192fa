#pragma once
// The recent lists: the list documents used last, most recent first, shown
// by the nine File menu items N11 to N91 and stored as File LastOpen0 to
// LastOpen8 of the settings file.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/IniFile.h"

namespace kv {

inline constexpr int kRecentItems = 9;
inline constexpr std::string_view kRecentSection = "File";

// The nine menu items, by position 0 to 8.
class IRecentItems {
  public:
    virtual ~IRecentItems() = default;
    virtual void showItem(int k, std::string_view caption) = 0;
    virtual void hideItem(int k) = 0;
};

// "LastOpen" + k.
std::string recentKey(int k);
// "&" + (k + 1) + " " + the file-name part; an "&" in the name keeps the
// menu's meaning (it marks the next character).
std::string recentCaption(int k, std::string_view path);

class RecentLists {
  public:
    std::size_t count() const { return paths_.size(); }
    const std::string& at(std::size_t i) const { return paths_.at(i); }
    const std::vector<std::string>& paths() const { return paths_; }

    // Start-up: reads LastOpen0 to LastOpen8. The paths found go on
    // consecutive items, so a gap in a hand-edited file cannot make an item
    // open a path other than the one it names.
    void restore(const ISettingsFile& ini, IRecentItems& items);

    // Puts path at the top, drops older copies (paths compare exactly, as
    // the file system does), then for k = 0 to 8 writes LastOpen k and
    // updates item k. A refused write throws at that key: the order is
    // already new, the keys and items before it show it, the rest do not.
    void DoLastOpen(const std::string& path, ISettingsFile& ini, IRecentItems& items);

  private:
    std::vector<std::string> paths_;  // not cut to nine; only nine are shown
};

}  // namespace kv
