#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ketro::cli {

/// The input files one command-line path names: the file itself when its extension is accepted,
/// every accepted file below it when it is a folder (in the order the folder walk meets them, no
/// sorting, hidden files included), nothing when nothing exists there. Relative paths are taken
/// against the current folder. Never fails and never prints.
///
/// Only the named path itself is followed when it is a link; links to folders met inside a folder
/// are not entered, so a link loop cannot hang the walk. A sub-folder that cannot be read is
/// skipped.
[[nodiscard]] std::vector<std::filesystem::path> expandInputPath(const std::string& path);

}  // namespace ketro::cli
