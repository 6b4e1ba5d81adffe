#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ketro {

/// True when `component` may be used as one file or folder name below a root: not empty, not "."
/// or "..", and free of '/', NUL and other control characters (U+0000-U+001F, U+007F). Pure.
[[nodiscard]] bool isSafePathComponent(std::string_view component) noexcept;

/// Joins `components` below `root` one at a time and returns the result only when every component
/// is safe (isSafePathComponent) and the joined path stays inside `root`; nothing otherwise, and
/// nothing for an empty root. No component means the root itself. The check is lexical: symlinks
/// that already exist inside the root are the owner's and are not resolved.
/// Pure; never throws except std::bad_alloc.
[[nodiscard]] std::optional<std::filesystem::path> joinInside(const std::filesystem::path& root,
                                                              std::span<const std::string> components);
[[nodiscard]] std::optional<std::filesystem::path> joinInside(
    const std::filesystem::path& root, std::initializer_list<std::string_view> components);

}  // namespace ketro
