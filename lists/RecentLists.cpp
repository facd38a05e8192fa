/*
 * Keeps a most-recent-first list of paths in step with nine settings keys and nine menu items.
 * restore fills the list at start-up; DoLastOpen then reorders it and rewrites the keys and items
 * together, since one move can shift them all.
 */
#include "RecentLists.h"

#include "ListDocument.h"

namespace kv {

std::string recentKey(int k) {
    return "LastOpen" + std::to_string(k);
}

std::string recentCaption(int k, std::string_view path) {
    return "&" + std::to_string(k + 1) + " " + fileNamePart(path);
}

void RecentLists::restore(const ISettingsFile& ini, IRecentItems& items) {
    for (int k = 0; k < kRecentItems; ++k) {
        std::string path = ini.readString(kRecentSection, recentKey(k), "");
        if (!path.empty()) {
            paths_.push_back(std::move(path));
        }
    }
    for (int k = 0; k < kRecentItems; ++k) {
        if (static_cast<std::size_t>(k) < paths_.size()) {
            items.showItem(k, recentCaption(k, paths_[static_cast<std::size_t>(k)]));
        } else {
            items.hideItem(k);
        }
    }
}

void RecentLists::DoLastOpen(const std::string& path, ISettingsFile& ini, IRecentItems& items) {
    paths_.insert(paths_.begin(), path);
    // Goes backwards so that an erase moves no entry still to be compared, and stops at 1 to spare
    // the new copy.
    for (std::size_t i = paths_.size() - 1; i >= 1; --i) {
        if (paths_[i] == path) {
            paths_.erase(paths_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (int k = 0; k < kRecentItems; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (i < paths_.size()) {
            ini.writeString(kRecentSection, recentKey(k), paths_[i]);
            items.showItem(k, recentCaption(k, paths_[i]));
        } else {
            // restore skips an empty value, so this clears the slot.
            ini.writeString(kRecentSection, recentKey(k), "");
            items.hideItem(k);
        }
    }
}

}  // namespace kv
