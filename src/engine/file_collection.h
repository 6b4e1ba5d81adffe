#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ketro {

/// One file found for the batch list: its location and, for a file found inside an added folder,
/// its folder path below the output folder ("<added folder's name>[/<subfolder>...]", "/"-separated).
struct CollectedFile {
    std::filesystem::path location;
    std::optional<std::string> relativePath;

    friend bool operator==(const CollectedFile&, const CollectedFile&) = default;
};

/// Collects the files that `locations` name, in the order given. Each location is first made
/// absolute and lexically normal ("." and ".." resolved by name, no trailing "/"); links are never
/// resolved, so a folder added through a link keeps the link's name and a file reached through the
/// link and directly has one location.
/// - an existing folder is walked recursively, depth first in listing order, hidden entries
///   included, without entering links to folders; its accepted regular files (links to files
///   included; isAcceptedImageLocation) are collected with their relative path, computed by
///   components below the folder, so nothing outside it can be collected; a folder that cannot be
///   read is skipped, and a subfolder that cannot be opened or listed to the end costs only its own
///   entries: the walk goes on with what can be read;
/// - anything else (a file, or nothing at that path) is collected without relative path when it
///   passes the acceptance rule.
/// Duplicates are kept. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] std::vector<CollectedFile> collectFiles(std::span<const std::filesystem::path> locations);

}  // namespace ketro
