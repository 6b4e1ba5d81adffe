/*
 * Reads an imported profile by its id: the prefix is stripped to get a file name, which is joined
 * inside the profiles folder and read whole.
 */
#include "engine/imported_profile.h"

#include <string>

#include "platform/file_bytes.h"
#include "platform/path_safety.h"

namespace ketro {

std::optional<std::vector<std::uint8_t>> readImportedProfileBytes(const std::filesystem::path& profilesFolder,
                                                                  std::string_view profileID) {
    if (!profileID.starts_with(kImportedProfilePrefix)) {
        return std::nullopt;
    }
    const std::string_view fileName = profileID.substr(kImportedProfilePrefix.size());
    // When joinInside refuses the name, the function returns none and no file is opened.
    const std::optional<std::filesystem::path> file = joinInside(profilesFolder, {fileName});
    if (!file) {
        return std::nullopt;
    }
    return readFileBytes(*file);
}

}  // namespace ketro
