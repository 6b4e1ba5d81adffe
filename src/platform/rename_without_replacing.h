#pragma once

#include <filesystem>

#include "platform/claim_result.h"

namespace ketro {

/// The ways of giving a file a new name without replacing anything, strongest first.
enum class ClaimMethod {
    renameNoReplace,        ///< renameat2(RENAME_NOREPLACE): one atomic step
    linkThenUnlink,         ///< link() the new name (fails on any existing entry), then unlink() the old
    placeholderThenRename,  ///< claimPath() the new name, then rename() over that empty placeholder
};

/// Renames `from` to `to` only when nothing (file, folder, symlink, dangling or not) is at `to`.
/// Starts with `first` and moves to the next method when the file system does not support the
/// current one (EINVAL/ENOSYS/EOPNOTSUPP for the rename; EPERM/EOPNOTSUPP/ENOSYS for link()).
/// Both paths must be on the same file system. Never throws except std::bad_alloc; any thread.
///
/// The placeholder method, needed only where a file system offers neither of the others, leaves a
/// short window in which another program could swap the placeholder for its own file.
[[nodiscard]] ClaimResult renameWithoutReplacing(const std::filesystem::path& from,
                                                 const std::filesystem::path& to,
                                                 ClaimMethod first = ClaimMethod::renameNoReplace);

}  // namespace ketro
