#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace ketro {

/// How long a temporary must have been left unwritten before a sweep takes it for abandoned. A
/// writer changes its temporary with every write, and names or drops it within moments of the last
/// one; a day leaves a wide margin for another running process of the program (the action
/// sub-command, the D-Bus service, another session's application) that writes a large file slowly.
inline constexpr std::chrono::hours kAbandonedTemporaryAge{24};

/// Whether `name` is exactly the hidden temporary an AtomicFile names (".ketro-<uuid>.tmp"). Pure.
[[nodiscard]] bool isAtomicTemporaryName(std::string_view name) noexcept;

/// Removes from `folder` the temporaries a killed process of the program left there: entries named
/// exactly as an AtomicFile names its temporary (isAtomicTemporaryName), regular files of this user,
/// last written at least kAbandonedTemporaryAge before `now`. The folder is opened without following
/// a link in its place (OwnFolder::open); a link, another name or a younger file stays, and nothing
/// below the folder is looked at. Failures are ignored. Any thread.
void removeAbandonedTemporaries(
    const std::filesystem::path& folder,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) noexcept;

}  // namespace ketro
