#include "platform/folder_walk.h"

#include <system_error>
#include <vector>

#include "platform/private_temporary_name.h"

namespace ketro {

namespace fs = std::filesystem;

void walkFolder(const fs::path& root, const std::function<void(const fs::directory_entry&)>& visit) {
    std::vector<fs::directory_iterator> stack;
    std::error_code error;
    stack.emplace_back(root, error);
    if (error) {
        return;
    }
    while (!stack.empty()) {
        fs::directory_iterator& walk = stack.back();
        if (walk == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *walk;
        walk.increment(error);
        if (error) {
            // The rest of this folder cannot be listed: leave it and go on with its parent.
            error.clear();
            walk = fs::directory_iterator();
        }
        const std::string name = entry.path().filename().string();
        if (!isPrivateTemporaryName(name)) {
            visit(entry);
        }
        std::error_code typeError;
        // symlink_status: a link to a folder is listed as a link and never entered.
        if (fs::is_directory(entry.symlink_status(typeError)) && !isStagingFolderName(name)) {
            fs::directory_iterator child(entry.path(), typeError);
            if (!typeError) {
                stack.push_back(std::move(child));
            }
        }
    }
}

}  // namespace ketro
