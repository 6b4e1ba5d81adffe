#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "processing/profile_ids.h"

namespace ketro {

/// The whole contents of the imported profile that `profileID` names in `profilesFolder`; none when
/// the id is not an imported one, the file name is not one safe name inside the folder (no "/",
/// "..", control characters), or the file cannot be read as a regular file. Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readImportedProfileBytes(
    const std::filesystem::path& profilesFolder, std::string_view profileID);

}  // namespace ketro
