/*
 * Backs the "My Presets" library. nextPresetName() proposes names. PresetLibraryModel reads pins
 * and presets from the store on each call, passes pin, apply and delete actions on to it, and
 * holds the editor's preset and the footer message. saveCurrentSettings() and edit() set the
 * editor's preset and emit editingChanged(), and endEditing() clears it. Imports end in
 * finishImport(), which sets the message through setMessage(), the same path a failed store save
 * takes.
 */
#include "presets/preset_library_model.h"

#include <QPointer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/thread_dispatch.h"
#include "presets/preset_file_dialogs.h"
#include "settings/gui_thread_post.h"

#include "presets/preset_file_flows.h"
#include "presets/preset_store.h"

namespace ketro {

std::string nextPresetName(const std::vector<UserPreset>& presets) {
    // With two presets named "Preset 3" and "Preset 4", the search starts at 3, skips 3 and 4, and
    // answers "Preset 5".
    std::size_t number = presets.size() + 1;
    const auto taken = [&presets](const std::string& name) {
        return std::any_of(presets.begin(), presets.end(),
                           [&name](const UserPreset& preset) { return preset.name == name; });
    };
    std::string candidate = "Preset " + std::to_string(number);
    while (taken(candidate)) {
        ++number;
        candidate = "Preset " + std::to_string(number);
    }
    return candidate;
}

PresetLibraryModel::PresetLibraryModel(PresetStore& store, ConversionViewModel& vm,
                                       PresetFileDialogs& dialogs, QObject* parent)
    : QObject(parent), store_(store), vm_(vm), dialogs_(dialogs) {
    // A failed save is reported after the change that asked for it, so its text replaces that
    // change's message (an import's "Imported N" included).
    connect(&store_, &PresetStore::saveFailed, this, &PresetLibraryModel::setMessage);
}

void PresetLibraryModel::setMessage(QString message) {
    importMessage_ = std::move(message);
    emit importMessageChanged(*importMessage_);
}

std::optional<QString> PresetLibraryModel::pinnedCountText() const {
    const std::size_t pinned = store_.pinnedIDs().size();
    if (pinned == 0) {
        return std::nullopt;
    }
    // Two pins give "2/6 pinned".
    return QString::number(pinned) + QStringLiteral("/6 pinned");
}

std::optional<QString> PresetLibraryModel::pinLimitNote() const {
    const std::size_t pinned = store_.pinnedIDs().size();
    // With suggestions on, the bar shows three pins, so the note starts at four; five pins end it
    // with "show all 5."
    if (!store_.showSuggestions() || pinned < 4) {
        return std::nullopt;
    }
    return QStringLiteral("Showing first 3 pinned on the bar. Turn off suggestions to show all ") +
           QString::number(std::min<std::size_t>(pinned, PresetStore::maxPinned)) + QStringLiteral(".");
}

bool PresetLibraryModel::isPinned(const Uuid& id) const {
    const std::vector<Uuid>& pins = store_.pinnedIDs();
    return std::find(pins.begin(), pins.end(), id) != pins.end();
}

bool PresetLibraryModel::canTogglePin(const Uuid& id) const {
    // A pinned preset can always be unpinned; an unpinned one can be pinned only while fewer than
    // maxPinned are pinned.
    return isPinned(id) || store_.pinnedIDs().size() < PresetStore::maxPinned;
}

QString PresetLibraryModel::pinHelp(const Uuid& id) const {
    if (isPinned(id)) {
        return QStringLiteral("Unpin");
    }
    if (!canTogglePin(id)) {
        return QStringLiteral("Max 6 pinned");
    }
    return QStringLiteral("Pin to bar");
}

bool PresetLibraryModel::canExport() const {
    return !store_.presets().empty();
}

void PresetLibraryModel::togglePin(const Uuid& id) {
    // A refused pin changes nothing; the button is disabled in that state anyway.
    [[maybe_unused]] const bool changed = store_.togglePin(id);
}

std::string PresetLibraryModel::apply(const UserPreset& preset) {
    store_.apply(preset, vm_);
    return preset.id.uuidString();
}

void PresetLibraryModel::deletePreset(const Uuid& id) {
    store_.deletePreset(id);
}

void PresetLibraryModel::saveCurrentSettings() {
    const std::size_t count = store_.presets().size();
    // The limit is checked before a preset is made, so at the limit only the message changes and
    // the editor stays closed.
    if (!store_.acceptsPresetCount(count + 1)) {
        setMessage(PresetStore::limitReachedMessage(count));
        return;
    }
    // isNew_ and editing_ are both set before editingChanged(), so a listener reads a matching
    // pair.
    isNew_ = true;
    editing_ = PresetStore::makePreset(vm_, nextPresetName(store_.presets()), "slider.horizontal.3");
    emit editingChanged();
}

void PresetLibraryModel::edit(const UserPreset& preset) {
    isNew_ = false;
    editing_ = preset;
    emit editingChanged();
}

void PresetLibraryModel::endEditing() {
    // Closing an editor that is not open emits nothing.
    if (!editing_) {
        return;
    }
    editing_.reset();
    emit editingChanged();
}

void PresetLibraryModel::importPresets() {
    const std::optional<std::filesystem::path> location = dialogs_.chooseImportFile();
    if (!location) {
        emit importFinished();
        return;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(*location, error);
    // A size that cannot be read is handled inline, where readPresetImportFile() reads or fails as
    // it would anyway.
    if (error || size <= kInlineImportBytes) {
        std::optional<PresetBundleDecoding> decoding = readPresetImportFile(*location);
        if (decoding) {
            finishImport(std::move(*decoding));
        }
        emit importFinished();
        return;
    }
    // Reading and decoding a large file (up to kMaxBundleBytes) takes seconds: off the GUI thread.
    QPointer<PresetStore> store(&store_);
    QPointer<PresetLibraryModel> library(this);
    engineThreadPool().start([store, library, file = *location] {
        // The decoding sits behind a shared pointer so the posted closure can carry it and move
        // the result out of it once.
        auto decoding = std::make_shared<std::optional<PresetBundleDecoding>>(readPresetImportFile(file));
        postToGuiThread([store, library, decoding] {
            if (library) {
                if (*decoding) {
                    library->finishImport(std::move(**decoding));
                }
                emit library->importFinished();
            } else if (store && *decoding) {
                [[maybe_unused]] const QString message = finishPresetImport(*store, std::move(**decoding));
            }
        });
    });
}

void PresetLibraryModel::finishImport(PresetBundleDecoding decoding) {
    setMessage(finishPresetImport(store_, std::move(decoding)));
}

void PresetLibraryModel::exportPresets() {
    if (!canExport()) {
        return;
    }
    ketro::exportPresets(store_, dialogs_);
}

}  // namespace ketro
