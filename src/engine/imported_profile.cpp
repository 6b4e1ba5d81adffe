#include "engine/imported_profile.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/path_safety.h"

namespace ketro {

std::optional<std::vector<std::uint8_t>> readImportedProfileBytes(const std::filesystem::path& profilesFolder,
                                                                  std::string_view profileID) {
    if (!profileID.starts_with(kImportedProfilePrefix)) {
        return std::nullopt;
    }
    const std::string_view fileName = profileID.substr(kImportedProfilePrefix.size());
    const std::optional<std::filesystem::path> file = joinInside(profilesFolder, {fileName});
    if (!file) {
        return std::nullopt;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(*file, error) || error) {
        return std::nullopt;
    }
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace ketro
