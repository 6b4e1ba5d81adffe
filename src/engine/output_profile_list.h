#pragma once

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "processing/output_profile_store.h"

namespace ketro {

/// The GUI thread's observable list of selectable output profiles: the built-in press profile and
/// the imported files. Emits `profilesChanged` when a reload changed the list. GUI thread only.
class OutputProfileList final : public QObject {
    Q_OBJECT

  public:
    /// Uses `profilesDirectory`, or the program's data folder's "CMYKProfiles" when none is given.
    explicit OutputProfileList(std::optional<std::filesystem::path> profilesDirectory = std::nullopt,
                               QObject* parent = nullptr);

    [[nodiscard]] const std::vector<CMYKProfileRef>& profiles() const noexcept { return store_.profiles(); }
    [[nodiscard]] bool contains(const std::string& id) const { return store_.contains(id); }
    void reload() { store_.reload(); }
    /// Saves a profile; gives the new entry or why it was refused.
    [[nodiscard]] std::variant<CMYKProfileRef, ProfileImportError> importProfile(
        const std::vector<std::uint8_t>& bytes, const std::string& suggestedName) {
        return store_.importProfile(bytes, suggestedName);
    }
    void removeProfile(const CMYKProfileRef& profile) { store_.removeProfile(profile); }
    [[nodiscard]] const std::filesystem::path& profilesDirectory() const {
        return store_.profilesDirectory();
    }

  signals:
    void profilesChanged();

  private:
    CMYKProfileStore store_;
};

}  // namespace ketro
