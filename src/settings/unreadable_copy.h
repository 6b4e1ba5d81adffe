#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace ketro {

/// Where keepUnreadableCopy() put the bytes, or why it could not.
struct [[nodiscard]] UnreadableCopy {
    std::optional<std::filesystem::path> path;
    std::error_code error;
};

/// Keeps `bytes` (a file this program could not read) beside `file`, under the first free name of
/// "<name>.unreadable", "<name>.unreadable.2", "<name>.unreadable.3", ...: the copy is written
/// completely before it gets its name, and no earlier copy (or anything else) is ever replaced.
/// Any thread; never throws except std::bad_alloc.
UnreadableCopy keepUnreadableCopy(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

}  // namespace ketro
