#pragma once

#include <filesystem>
#include <functional>

namespace ketro {

/// Walks the folder `root` depth first, each folder's entries in the order the system lists them,
/// a sub-folder's entries right after the sub-folder, and hands every entry to `visit` (files,
/// folders and links alike; hidden entries included) except the program's own hidden temporaries
/// (`isPrivateTemporaryName`), which are another conversion's unfinished output.
///
/// Links to folders are never entered (so a link loop cannot hang the walk), nor are folders with
/// the shape of an automation run's staging folder (`isStagingFolderName`). Every folder is opened
/// on its own: a folder that cannot be opened, or whose listing breaks off, costs only its own
/// entries. Nothing happens when `root` cannot be opened. Never throws except std::bad_alloc or
/// what `visit` throws. Any thread.
void walkFolder(const std::filesystem::path& root,
                const std::function<void(const std::filesystem::directory_entry&)>& visit);

}  // namespace ketro
