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

}  // namespace ketro
