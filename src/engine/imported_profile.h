#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ketro {

/// The prefix of the ids of output profiles imported into the profiles folder; the rest of the id
/// is the file's name in that folder.
inline constexpr std::string_view kImportedProfilePrefix = "imported.";

/// The whole contents of the imported profile that `profileID` names in `profilesFolder`; none when
/// the id is not an imported one, the file name is not one safe name inside the folder (no "/",
/// "..", control characters), or the file cannot be read as a regular file. Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readImportedProfileBytes(
    const std::filesystem::path& profilesFolder, std::string_view profileID);

}  // namespace ketro
