#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ketro {

/// The whole content of a regular file (a link to one is followed). None when the path names
/// anything else (a folder, a FIFO, a device) or cannot be read; a FIFO is never waited on.
/// Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& path);

}  // namespace ketro
