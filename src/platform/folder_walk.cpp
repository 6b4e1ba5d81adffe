#include "platform/folder_walk.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/private_temporary_name.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

/// One listed folder: its entries in walking order, and how far the walk has come.
struct ListedFolder {
    std::vector<fs::directory_entry> entries;
    std::size_t next = 0;
};

/// Whether the walk enters `entry`: a folder itself, not a link to one.
bool entered(const fs::directory_entry& entry) {
    std::error_code error;
    return fs::is_directory(entry.symlink_status(error)) && !error;
}

/// The entries of `folder` in walking order (non-folders, then folders, each by name byte by
/// byte), as far as it can be listed; none when it cannot be opened.
ListedFolder listFolder(const fs::path& folder) {
    ListedFolder listed;
    std::error_code error;
    fs::directory_iterator walk(folder, error);
    for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
        listed.entries.push_back(*walk);
    }
    std::vector<std::pair<bool, std::string>> keys;
    keys.reserve(listed.entries.size());
    for (const fs::directory_entry& entry : listed.entries) {
        keys.emplace_back(entered(entry), entry.path().filename().native());
    }
    std::vector<std::size_t> order(listed.entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // std::string compares as unsigned bytes (char_traits<char>), whatever the locale.
    std::sort(order.begin(), order.end(),
              [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<fs::directory_entry> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(listed.entries[i]));
    }
    listed.entries = std::move(sorted);
    return listed;
}

}  // namespace

void walkFolder(const fs::path& root, const std::function<void(const fs::directory_entry&)>& visit) {
    std::vector<ListedFolder> stack;
    stack.push_back(listFolder(root));
    while (!stack.empty()) {
        ListedFolder& folder = stack.back();
        if (folder.next == folder.entries.size()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = std::move(folder.entries[folder.next++]);
        const std::string name = entry.path().filename().string();
        if (!isPrivateTemporaryName(name)) {
            visit(entry);
        }
        if (entered(entry) && !isStagingFolderName(name)) {
            stack.push_back(listFolder(entry.path()));  // `folder` is not used past this point
        }
    }
}

}  // namespace ketro
