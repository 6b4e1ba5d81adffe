#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "settings/settings_keys.h"
#include "settings/user_settings.h"

namespace ketro {

/// Remembers the chosen output folder across launches: its absolute path, byte for byte, under
/// "outputFolderBookmark" in the user settings. One folder at a time; each save replaces the last.
/// GUI thread only.
class BookmarkService final {
  public:
    /// The settings key.
    static constexpr std::string_view key = settings_keys::outputFolderBookmark;

    explicit BookmarkService(UserSettings& settings) : settings_(settings) {}

    /// The service over UserSettings::standard(), created on first use.
    [[nodiscard]] static BookmarkService& shared();

    /// Stores the absolute form of `folder`. Fails with std::errc::invalid_argument for an empty
    /// path, or with the error of making it absolute; nothing is stored then.
    [[nodiscard]] std::error_code save(const std::filesystem::path& folder);

    /// The stored folder; none when nothing usable is stored or when that path no longer names a
    /// folder. The stored value is kept in every case.
    [[nodiscard]] std::optional<std::filesystem::path> restore() const;

    /// Opens access to a restored folder for a batch run. Folders need no grant here: always true.
    /// Kept so that the run brackets its use of the folder in one place.
    bool startAccessing(const std::filesystem::path& folder) const;
    /// Closes what startAccessing() opened; nothing to do here.
    void stopAccessing(const std::filesystem::path& folder) const;

  private:
    UserSettings& settings_;
};

}  // namespace ketro
