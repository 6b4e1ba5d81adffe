#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codecs/core/icc_profile_check.h"
#include "processing/profile_ids.h"

namespace ketro {

/// One selectable saved output profile. Despite the name an entry may be an RGB printer profile.
struct CMYKProfileRef {
    enum class Source { bundled, imported };

    std::string id;
    std::string name;
    Source source = Source::bundled;
    OutputProfileSpace space = OutputProfileSpace::cmyk;

    friend bool operator==(const CMYKProfileRef&, const CMYKProfileRef&) = default;
};

/// A CMYK or RGB printer profile installed in the system.
struct InstalledCMYKProfile {
    std::string name;
    std::string path;
    OutputProfileSpace space = OutputProfileSpace::cmyk;

    friend bool operator==(const InstalledCMYKProfile&, const InstalledCMYKProfile&) = default;
};

/// Why an import was refused.
enum class ProfileImportError { notValidICC, notCMYKOrRGB, saveFailed };

/// "Not a valid ICC profile.", "Not a CMYK or RGB output profile." or "Could not save the profile.".
[[nodiscard]] std::string_view profileImportErrorText(ProfileImportError error);

/// The list of selectable saved output profiles: the built-in press profile first, then the ICC
/// files of the profiles folder in file-name order. Not thread-safe: one thread (the GUI thread
/// in the application) owns a store. `onChange` runs after every reload that changed the list.
class CMYKProfileStore final {
  public:
    explicit CMYKProfileStore(std::filesystem::path profilesDirectory, std::function<void()> onChange = {});

    /// The default folder: the program's data folder followed by "CMYKProfiles".
    [[nodiscard]] static std::filesystem::path defaultProfilesDirectory();

    [[nodiscard]] const std::vector<CMYKProfileRef>& profiles() const noexcept { return profiles_; }
    /// The folder, created when missing (a failure to create it is ignored).
    [[nodiscard]] const std::filesystem::path& profilesDirectory() const;
    /// Rebuilds the list from the folder.
    void reload();
    /// True when an entry has exactly this id.
    [[nodiscard]] bool contains(std::string_view id) const;
    /// Validates and saves the bytes under the suggested name ("/" and control characters become
    /// "-"); the same bytes imported again reuse their file. Gives the new entry or why not.
    [[nodiscard]] std::variant<CMYKProfileRef, ProfileImportError> importProfile(
        const std::vector<std::uint8_t>& bytes, std::string_view suggestedName);
    /// Deletes an imported entry's file and reloads; the built-in entry is left alone.
    void removeProfile(const CMYKProfileRef& profile);
    /// The bytes of the file behind an "imported." id, or none (unknown id, a file part that is not a
    /// plain file name, or an unreadable file).
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> importedProfileBytes(std::string_view id) const;

    /// CMYK profiles of every class and RGB profiles of the printer class found in `folders`
    /// (recursively), sorted by name case-insensitively. Any thread.
    [[nodiscard]] static std::vector<InstalledCMYKProfile> installedProfiles(
        const std::vector<std::filesystem::path>& folders);
    [[nodiscard]] static std::vector<InstalledCMYKProfile> installedProfiles();

  private:
    std::filesystem::path directory_;
    std::function<void()> onChange_;
    std::vector<CMYKProfileRef> profiles_;
};

/// The file name behind an "imported." id when it is a plain file name; none otherwise.
[[nodiscard]] std::optional<std::string> importedProfileFileName(std::string_view id);

}  // namespace ketro
