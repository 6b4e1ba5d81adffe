#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/user_preset.h"
#include "model/uuid.h"
#include "presets/preset_capture.h"
#include "settings/user_settings.h"

namespace ketro {

class ConversionViewModel;

/// The application's user presets, the ordered pins and the switch for the built-in suggestions,
/// kept in the user settings under "userPresets.v1" (bytes: one compact JSON array),
/// "userPresetsPinned.v1" (upper-case UUID texts in pin order) and "userPresetsShowSuggestions.v1".
///
/// One store serves every window of the process: the application creates it, which loads the stored
/// state once, and hands it to each window; it never re-reads the settings afterwards. Every change
/// of the presets or pins is saved at once by the operation that makes it; the switch is written on
/// every assignment.
///
/// A save encodes and writes the whole list, which takes a second for the largest lists, so it runs
/// on the store's own writer thread while the window goes on: save() hands over the list as it is
/// (a shared, unchanging copy) and returns. Saves are written in the order they were asked for; one
/// that is overtaken by a later one before its turn is skipped, since the later one holds all of it.
/// waitForSaves() and the destructor wait until everything asked for is written.
///
/// Invariants: every list the store holds can be stored (a preset whose numbers have no JSON form is
/// refused on the way in), so the stored bytes always follow the list. The list grows to at most
/// maxStoredPresets; a longer list stored by an older version is loaded and kept whole, and then
/// only shrinks. A stored list that could not
/// be read (whatever its kind) is kept aside exactly as stored, with the pins stored beside it, under
/// "userPresets.v1.unreadable" and "userPresetsPinned.v1.unreadable" (or the first free numbered
/// pair, ".2", ".3", ...) by the same write of the first save that replaces it; an earlier copy is
/// never overwritten. A save that does not reach the settings file emits saveFailed() on the GUI
/// thread as soon as its write has failed.
///
/// Change signals are emitted after the change. GUI thread only; nothing here throws except
/// std::bad_alloc.
class PresetStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<ketro::UserPreset> presets READ presets NOTIFY presetsChanged)
    Q_PROPERTY(std::vector<ketro::Uuid> pinnedIDs READ pinnedIDs NOTIFY pinnedIDsChanged)
    Q_PROPERTY(
        bool showSuggestions READ showSuggestions WRITE setShowSuggestions NOTIFY showSuggestionsChanged)

  public:
    /// The most presets that pinning allows.
    static constexpr std::size_t maxPinned = 6;
    /// The most presets the store takes (by import or by adding one).
    static constexpr std::size_t maxStoredPresets = 10000;

    /// Loads the stored state from `settings`, which must outlive the store: the presets (none when
    /// the stored bytes do not decode), the pins that name a loaded preset, each once (none when the
    /// stored value is not a list of texts; texts that are not UUIDs are dropped), and the switch (on when
    /// missing or not a yes/no), which is written back at once. `knowsProfile` answers for the profile
    /// ids of applied presets.
    PresetStore(UserSettings& settings, ProfileLookup knowsProfile, QObject* parent = nullptr);
    ~PresetStore() override;

    PresetStore(const PresetStore&) = delete;
    PresetStore& operator=(const PresetStore&) = delete;

    [[nodiscard]] const std::vector<UserPreset>& presets() const { return *presets_; }
    [[nodiscard]] const std::vector<Uuid>& pinnedIDs() const { return pinnedIDs_; }
    [[nodiscard]] bool showSuggestions() const { return showSuggestions_; }

    /// The pinned presets in pin order: for each pinned id the first preset with that id; ids
    /// without a preset are skipped.
    [[nodiscard]] std::vector<UserPreset> pinnedPresets() const;

    /// Whether a list of `count` presets may replace the current one: up to maxStoredPresets, and a
    /// list already longer than that (kept from an older version) must not grow.
    [[nodiscard]] bool acceptsPresetCount(std::size_t count) const;
    /// How many presets the store would hold after importing `presets` (importPresets()).
    [[nodiscard]] std::size_t presetCountAfterImport(const std::vector<UserPreset>& presets) const;

    /// Replaces the whole list without saving (a caller that adds a preset appends it to a copy,
    /// sets it and calls save()). Refused, with nothing changed, when a preset has no JSON form or
    /// acceptsPresetCount() refuses the list's length.
    [[nodiscard]] bool setPresets(std::vector<UserPreset> presets);
    /// Sets the switch and writes it to "userPresetsShowSuggestions.v1".
    void setShowSuggestions(bool value);

    /// Writes the whole list and the whole pin list in one write of the settings file, on the
    /// writer thread. The pins are written even when the list cannot be. Emits saveFailed() when the
    /// write does not reach the file.
    void save();
    /// Blocks until every save asked for so far has been written, and reports a failed one
    /// (saveFailed()) before it returns.
    void waitForSaves();
    /// Replaces the preset with the same id in place and saves. Answers no, with nothing changed or
    /// written, when no preset has that id or the preset has no JSON form.
    [[nodiscard]] bool update(const UserPreset& preset);
    /// Removes every preset with this id and every pin of it, then saves (also when nothing was
    /// removed).
    void deletePreset(const Uuid& id);
    /// Unpins a pinned id, or pins it at the end. Answers no only when a new pin is refused because
    /// maxPinned presets are pinned already; then nothing changes and nothing is written.
    [[nodiscard]] bool togglePin(const Uuid& id);

    /// A new preset from the view model's current settings; the store is not changed.
    [[nodiscard]] static UserPreset makePreset(const ConversionViewModel& model, std::string name,
                                               std::string icon);
    /// Writes the preset's settings into the view model (applyPreset()), with profile ids checked
    /// against this store's profile lookup.
    void apply(const UserPreset& preset, ConversionViewModel& model) const;

    /// The bundle file of all presets (PresetBundle), or none when it cannot be encoded.
    [[nodiscard]] std::optional<QByteArray> exportData() const;
    /// Merges the presets of a bundle file or bare array, in file order: a preset whose id is in the
    /// list replaces the first one with that id in place, any other is appended. Saves once and
    /// answers the number of presets in the file. Answers 0 with nothing changed or written when the
    /// bytes do not decode (one bad preset rejects the file), hold no preset, or would make the list
    /// longer than acceptsPresetCount() allows. Pins are untouched.
    [[nodiscard]] int importData(const QByteArray& bytes);
    /// As importData() for presets already decoded (PresetBundle::decode()), merged in one pass.
    [[nodiscard]] int importPresets(std::vector<UserPreset> presets);

    /// What saveFailed() tells the user.
    [[nodiscard]] static QString saveFailedMessage();
    /// Why a store of `count` presets takes no further preset (acceptsPresetCount(count + 1) is no).
    [[nodiscard]] static QString limitReachedMessage(std::size_t count);

  signals:
    void presetsChanged(const std::vector<ketro::UserPreset>& presets);
    void pinnedIDsChanged(const std::vector<ketro::Uuid>& pinnedIDs);
    void showSuggestionsChanged(bool showSuggestions);
    /// A save did not reach the settings file (a folder that cannot be written, settings kept in
    /// memory only): `message` (saveFailedMessage()) is for the user.
    void saveFailed(const QString& message);

  private:
    /// A stored list that did not decode, as stored, with the pins stored beside it.
    struct UnreadableList {
        QVariant list;
        std::optional<QVariant> pins;
    };
    /// What one save writes.
    struct SaveJob {
        std::shared_ptr<const std::vector<UserPreset>> presets;
        QStringList pins;
        std::optional<UnreadableList> unreadable;
    };

    void load();
    void setPinnedIDs(std::vector<Uuid> ids);
    /// Writer thread: writes the pending jobs until none is left.
    void writePendingSaves();
    /// Writer thread: one job in one write of the settings; answers whether it reached the file.
    [[nodiscard]] bool write(const SaveJob& job);

    UserSettings& settings_;
    ProfileLookup knowsProfile_;
    /// Replaced whole on every change, never changed in place, so that a save can hold it.
    std::shared_ptr<const std::vector<UserPreset>> presets_;
    std::vector<Uuid> pinnedIDs_;
    bool showSuggestions_ = true;
    /// The stored list as loaded when it did not decode; kept aside by the first save.
    std::optional<UnreadableList> unreadableStoredList_;

    /// One thread: the writes of the settings happen one after another.
    QThreadPool writer_;
    std::mutex saveMutex_;
    /// The save to write next (guarded by saveMutex_).
    std::unique_ptr<SaveJob> pendingSave_;
    /// A writer task is running (guarded by saveMutex_).
    bool writing_ = false;
};

}  // namespace ketro
