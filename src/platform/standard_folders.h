#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ketro {

/// Looks up one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// The folder name under each XDG base folder that holds this program's files.
inline constexpr std::string_view kAppFolderName = "com.ketro.convert";

/// The process environment (getenv). HOME, when unset, empty or relative, comes from the user's
/// passwd entry (and is none when that names no absolute folder either).
/// Any thread, as long as nothing changes the environment meanwhile.
[[nodiscard]] EnvironmentLookup processEnvironment();

// Every function below is pure in its lookup, creates no folder and never throws except
// std::bad_alloc. XDG variables that are unset, empty or relative are ignored, as the XDG base
// directory rules require; the fallbacks need an absolute HOME and give nothing without one.

/// $HOME when set and absolute.
[[nodiscard]] std::optional<std::filesystem::path> homeFolder(
    const EnvironmentLookup& env = processEnvironment());

/// $XDG_DATA_HOME, else ~/.local/share.
[[nodiscard]] std::optional<std::filesystem::path> xdgDataHome(
    const EnvironmentLookup& env = processEnvironment());
/// $XDG_CONFIG_HOME, else ~/.config.
[[nodiscard]] std::optional<std::filesystem::path> xdgConfigHome(
    const EnvironmentLookup& env = processEnvironment());
/// $XDG_CACHE_HOME, else ~/.cache.
[[nodiscard]] std::optional<std::filesystem::path> xdgCacheHome(
    const EnvironmentLookup& env = processEnvironment());

/// The program's data folder: xdgDataHome()/com.ketro.convert.
[[nodiscard]] std::optional<std::filesystem::path> dataHome(
    const EnvironmentLookup& env = processEnvironment());
/// The program's settings folder: xdgConfigHome()/com.ketro.convert.
[[nodiscard]] std::optional<std::filesystem::path> configHome(
    const EnvironmentLookup& env = processEnvironment());
/// The program's cache folder: xdgCacheHome()/com.ketro.convert.
[[nodiscard]] std::optional<std::filesystem::path> cacheHome(
    const EnvironmentLookup& env = processEnvironment());

/// The system temporary folder: $TMPDIR when set and absolute, else /tmp.
[[nodiscard]] std::filesystem::path temporaryFolder(const EnvironmentLookup& env = processEnvironment());

/// Folders that hold installed ICC profiles, in search order: /usr/share/color/icc,
/// /usr/local/share/color/icc, xdgDataHome()/icc, ~/.color/icc (the last two only when known).
/// The folders need not exist.
[[nodiscard]] std::vector<std::filesystem::path> iccProfileFolders(
    const EnvironmentLookup& env = processEnvironment());

}  // namespace ketro
