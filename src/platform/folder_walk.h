#pragma once

#include <filesystem>
#include <functional>

namespace ketro {

/// Walks the folder `root` in one fixed order, the same on every machine and file system whatever
/// order the system lists a folder in: in each folder, first its entries that are not folders
/// (files, links, anything else), then its sub-folders, each group by name compared byte by byte
/// (so "B.jpg" before "a.jpg", "a.jpg" before "a_2.jpg"); a sub-folder is handed over right before
/// its own entries. Every entry goes to `visit` (files, folders and links alike; hidden entries
/// included) except the program's own hidden temporaries (`isPrivateTemporaryName`), which are
/// another conversion's unfinished output.
///
/// Links to folders are never entered (so a link loop cannot hang the walk), nor are folders with
/// the shape of an automation run's staging folder (`isStagingFolderName`). Every folder is opened
/// on its own: a folder that cannot be opened costs only its own entries, and one whose listing
/// breaks off only those not listed yet. Nothing happens when `root` cannot be opened. Each folder's
/// entries are listed whole before the first of them is visited. Never throws except
/// std::bad_alloc or what `visit` throws. Any thread.
void walkFolder(const std::filesystem::path& root,
                const std::function<void(const std::filesystem::directory_entry&)>& visit);

}  // namespace ketro
