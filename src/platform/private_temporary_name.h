#pragma once

#include <string>
#include <string_view>

namespace ketro {

/// A new name for one of the program's own hidden temporaries in an output folder:
/// ".ketro-" + a new UUID + "." + `extension` (48 bytes for a 4-letter extension, so it fits any
/// file system's name limit). Any thread.
[[nodiscard]] std::string newPrivateTemporaryName(std::string_view extension);

/// Whether a file name (the last path component) has the shape of such a temporary. Folder walks
/// skip these: they are another conversion's unfinished output, never an input. Pure.
[[nodiscard]] bool isPrivateTemporaryName(std::string_view fileName);

/// The prefix of the hidden folders in which the automation actions keep their finished results
/// until a run has converted every file, on file systems that cannot hold them as unnamed files:
/// the prefix and six letters or digits (mkdtemp).
inline constexpr std::string_view kStagingFolderPrefix = ".ketroconvert-";

/// Whether a folder name (the last path component) has the shape of such a staging folder. Folder
/// walks do not enter these: what they hold is another run's unfinished output. Pure.
[[nodiscard]] bool isStagingFolderName(std::string_view folderName);

}  // namespace ketro
