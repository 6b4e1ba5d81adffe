#pragma once

// A staging folder as a killed run leaves it: made by a process that is gone.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/private_temporary_name.h"
#include "shortcuts/private_folder.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace ketro::testing {

/// Makes a staging folder in `parent` from a child process that then ends without removing it,
/// with one finished result (a private temporary holding `contents`) in it; its path, none when
/// that failed.
inline std::optional<std::filesystem::path> makeAbandonedStagingFolder(const std::filesystem::path& parent,
                                                                       const std::string& contents) {
    std::filesystem::create_directories(parent);
    const std::vector<std::string> before = ScratchFolder::entriesOf(parent);
    const ChildEnd end = runInChildProcess([&] {
        std::error_code error;
        const std::optional<PrivateFolder> folder =
            PrivateFolder::create(parent, kStagingFolderPrefix, error);
        if (!folder) {
            return 1;
        }
        writeText(folder->path() / newPrivateTemporaryName("webp"), contents);
        ::_exit(0);  // ends the process before the folder's destructor
    });
    if (!end.exited || end.code != 0) {
        return std::nullopt;
    }
    for (const std::string& name : ScratchFolder::entriesOf(parent)) {
        if (std::find(before.begin(), before.end(), name) == before.end()) {
            return parent / name;
        }
    }
    return std::nullopt;
}

}  // namespace ketro::testing
