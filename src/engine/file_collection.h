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

/// Collects the files that `locations` name, in the order given:
/// - an existing folder is walked recursively, hidden entries included, without following links to
///   folders; its accepted regular files (isAcceptedImageLocation) are collected with their relative
///   path, computed by components below the folder's canonical path, so a trailing slash or ".." in
///   the given location can never make it escape; a folder that cannot be read is skipped and
///   unreadable subfolders are passed over;
/// - anything else (a file, or nothing at that path) is collected without relative path when it
///   passes the acceptance rule.
/// Duplicates are kept. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] std::vector<CollectedFile> collectFiles(std::span<const std::filesystem::path> locations);

}  // namespace ketro
