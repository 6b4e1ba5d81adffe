#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/user_preset.h"
#include "model/uuid.h"
#include "presets/preset_bundle.h"

namespace ketro {

class ConversionViewModel;
class PresetFileDialogs;
class PresetStore;

/// The name "Save current settings…" proposes: "Preset N" with N starting at the number of presets
/// plus one and moving up while some preset has exactly that name. Pure; any thread.
[[nodiscard]] std::string nextPresetName(const std::vector<UserPreset>& presets);

/// What the "My Presets" library shows and does, apart from drawing it: the pin limit texts, the
/// apply, delete, edit and save-current-settings actions, and the export and import with their
/// message. Everything it shows is read from the store at the moment it is asked, so a view that
/// redraws on the store's change signals always shows the store as it is.
///
/// The library's own state is the preset the editor shows (none while the editor is closed), whether
/// that preset is new, and the message of the last import. A new library starts with none of them, so
/// each opening of the popover starts without a message. GUI thread.
class PresetLibraryModel final : public QObject {
    Q_OBJECT

  public:
    /// `store`, `vm` and `dialogs` must outlive the model.
    PresetLibraryModel(PresetStore& store, ConversionViewModel& vm, PresetFileDialogs& dialogs,
                       QObject* parent = nullptr);

    [[nodiscard]] PresetStore& store() const { return store_; }

    /// "N/6 pinned"; none while nothing is pinned.
    [[nodiscard]] std::optional<QString> pinnedCountText() const;
    /// The note that the bar shows only three pins while the suggestions are on; none when the
    /// suggestions are off or fewer than four presets are pinned.
    [[nodiscard]] std::optional<QString> pinLimitNote() const;
    [[nodiscard]] bool isPinned(const Uuid& id) const;
    /// The pin button works unless the preset is unpinned and the pin limit is reached.
    [[nodiscard]] bool canTogglePin(const Uuid& id) const;
    /// "Unpin", "Max 6 pinned" or "Pin to bar".
    [[nodiscard]] QString pinHelp(const Uuid& id) const;
    /// Export needs at least one preset.
    [[nodiscard]] bool canExport() const;

    void togglePin(const Uuid& id);
    /// Writes the preset's settings into the window's settings and answers the marker the preset bar
    /// highlights from now on: the preset's upper-case UUID text.
    [[nodiscard]] std::string apply(const UserPreset& preset);
    /// Deletes at once, without asking.
    void deletePreset(const Uuid& id);

    /// Opens the editor on a new preset made from the current settings, named by nextPresetName()
    /// with the icon "slider.horizontal.3". The store is not changed: the editor adds it, or not.
    /// When the store takes no further preset, the message says so instead and no editor opens.
    void saveCurrentSettings();
    /// Opens the editor on a stored preset.
    void edit(const UserPreset& preset);
    /// The editor has closed (confirmed or not): nothing is edited any more. Writes nothing.
    void endEditing();
    [[nodiscard]] const std::optional<UserPreset>& editing() const { return editing_; }
    [[nodiscard]] bool isNew() const { return isNew_; }

    /// Asks for a file and merges it; sets the message unless the dialog was cancelled or the file
    /// could not be read (an earlier message then stays). A file up to kInlineImportBytes is read and
    /// decoded at once; a larger one on a worker thread, and the merge and the message follow on a
    /// later turn of the GUI thread (importFinished()). The merge happens also when the library is
    /// gone by then.
    void importPresets();
    /// The largest import file decoded on the GUI thread.
    static constexpr std::uintmax_t kInlineImportBytes = 1024U * 1024U;
    /// Asks for a location and writes every preset there. Does nothing while there are no presets.
    void exportPresets();
    /// The footer's message: the last import's result, the last failed save's text
    /// (PresetStore::saveFailed), or why no preset could be added, since the library opened.
    [[nodiscard]] const std::optional<QString>& importMessage() const { return importMessage_; }

  signals:
    /// The editor is to open (editing() holds the preset) or has closed.
    void editingChanged();
    void importMessageChanged(const QString& message);
    /// An import has ended: its message is set, or it was cancelled or its file could not be read.
    void importFinished();

  private:
    void setMessage(QString message);
    void finishImport(PresetBundleDecoding decoding);

    PresetStore& store_;
    ConversionViewModel& vm_;
    PresetFileDialogs& dialogs_;
    std::optional<UserPreset> editing_;
    bool isNew_ = false;
    std::optional<QString> importMessage_;
};

}  // namespace ketro
