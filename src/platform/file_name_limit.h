#pragma once

#include <cstddef>
#include <filesystem>

namespace ketro {

/// The name limit most Linux file systems have (ext4, XFS, Btrfs, tmpfs): 255 bytes per name.
inline constexpr std::size_t kCommonFileNameLimit = 255;

/// The longest file name, in bytes, that the file system holding `folder` accepts
/// (pathconf(_PC_NAME_MAX)); kCommonFileNameLimit when the folder does not exist yet or the
/// system cannot tell. Any thread.
[[nodiscard]] std::size_t fileNameLimit(const std::filesystem::path& folder);

}  // namespace ketro
