#include "presets/preset_store.h"

#include <QStringList>
#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "presets/preset_bundle.h"
#include "presets/preset_list_codec.h"
#include "settings/settings_keys.h"

namespace ketro {

PresetStore::PresetStore(UserSettings& settings, ProfileLookup knowsProfile, QObject* parent)
    : QObject(parent), settings_(settings), knowsProfile_(std::move(knowsProfile)) {
    load();
}

PresetStore::~PresetStore() = default;

void PresetStore::load() {
    if (const std::optional<QByteArray> stored = settings_.bytesValue(settings_keys::userPresets)) {
        std::optional<std::vector<UserPreset>> decoded =
            decodePresetList(std::string_view(stored->constData(), static_cast<std::size_t>(stored->size())));
        if (decoded) {
            presets_ = std::move(*decoded);
        } else {
            unreadableStoredList_ = *stored;
        }
    }

    // A stored value that is not a list of texts reads as none: no pins.
    if (const std::optional<QStringList> stored =
            settings_.stringListValue(settings_keys::userPresetsPinned)) {
        std::unordered_set<Uuid> known;
        for (const UserPreset& preset : presets_) {
            known.insert(preset.id);
        }
        for (const QString& text : *stored) {
            const std::optional<Uuid> id = Uuid::parse(text.toStdString());
            if (id && known.contains(*id)) {
                pinnedIDs_.push_back(*id);
            }
        }
    }

    setShowSuggestions(settings_.boolValue(settings_keys::userPresetsShowSuggestions)
                           .value_or(settings_keys::userPresetsShowSuggestionsDefault));
}

std::vector<UserPreset> PresetStore::pinnedPresets() const {
    std::vector<UserPreset> pinned;
    for (const Uuid& id : pinnedIDs_) {
        const auto found = std::find_if(presets_.begin(), presets_.end(),
                                        [&id](const UserPreset& preset) { return preset.id == id; });
        if (found != presets_.end()) {
            pinned.push_back(*found);
        }
    }
    return pinned;
}

bool PresetStore::setPresets(std::vector<UserPreset> presets) {
    if (!isEncodable(presets)) {
        return false;
    }
    presets_ = std::move(presets);
    emit presetsChanged(presets_);
    return true;
}

void PresetStore::setPinnedIDs(std::vector<Uuid> ids) {
    pinnedIDs_ = std::move(ids);
    emit pinnedIDsChanged(pinnedIDs_);
}

void PresetStore::setShowSuggestions(bool value) {
    showSuggestions_ = value;
    emit showSuggestionsChanged(showSuggestions_);
    settings_.setBool(settings_keys::userPresetsShowSuggestions, showSuggestions_);
}

void PresetStore::save() {
    if (const std::optional<std::string> bytes = encodePresetList(presets_)) {
        writePresets(*bytes);
    }
    writePins();
}

void PresetStore::writePresets(const std::string& bytes) {
    if (unreadableStoredList_) {
        if (!settings_.contains(settings_keys::userPresetsUnreadable)) {
            settings_.setBytes(settings_keys::userPresetsUnreadable, *unreadableStoredList_);
        }
        unreadableStoredList_.reset();
    }
    settings_.setBytes(settings_keys::userPresets,
                       QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void PresetStore::writePins() {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(pinnedIDs_.size()));
    for (const Uuid& id : pinnedIDs_) {
        texts.append(QString::fromStdString(id.uuidString()));
    }
    settings_.setStringList(settings_keys::userPresetsPinned, texts);
}

bool PresetStore::update(const UserPreset& preset) {
    const auto found = std::find_if(presets_.begin(), presets_.end(),
                                    [&preset](const UserPreset& stored) { return stored.id == preset.id; });
    if (found == presets_.end()) {
        return false;
    }
    std::vector<UserPreset> changed = presets_;
    changed[static_cast<std::size_t>(found - presets_.begin())] = preset;
    if (!setPresets(std::move(changed))) {
        return false;
    }
    save();
    return true;
}

void PresetStore::deletePreset(const Uuid& id) {
    std::vector<UserPreset> remaining = presets_;
    std::erase_if(remaining, [&id](const UserPreset& preset) { return preset.id == id; });
    presets_ = std::move(remaining);
    emit presetsChanged(presets_);
    std::vector<Uuid> pins = pinnedIDs_;
    std::erase(pins, id);
    setPinnedIDs(std::move(pins));
    save();
}

bool PresetStore::togglePin(const Uuid& id) {
    std::vector<Uuid> pins = pinnedIDs_;
    const auto found = std::find(pins.begin(), pins.end(), id);
    if (found != pins.end()) {
        pins.erase(found);
    } else if (pins.size() >= maxPinned) {
        return false;
    } else {
        pins.push_back(id);
    }
    setPinnedIDs(std::move(pins));
    save();
    return true;
}

UserPreset PresetStore::makePreset(const ConversionViewModel& model, std::string name, std::string icon) {
    return ketro::makePreset(model, std::move(name), std::move(icon));
}

void PresetStore::apply(const UserPreset& preset, ConversionViewModel& model) const {
    applyPreset(preset, model, knowsProfile_);
}

std::optional<QByteArray> PresetStore::exportData() const {
    const std::optional<std::string> bytes = PresetBundle{presets_}.encode();
    if (!bytes) {
        return std::nullopt;
    }
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

int PresetStore::importData(const QByteArray& bytes) {
    std::optional<PresetBundle> bundle =
        PresetBundle::decode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!bundle || bundle->presets.empty()) {
        return 0;
    }
    std::vector<UserPreset> merged = presets_;
    for (const UserPreset& preset : bundle->presets) {
        const auto found = std::find_if(merged.begin(), merged.end(), [&preset](const UserPreset& stored) {
            return stored.id == preset.id;
        });
        if (found != merged.end()) {
            *found = preset;
        } else {
            merged.push_back(preset);
        }
    }
    // A file that decodes but could not be stored again is refused like one that does not decode.
    if (!setPresets(std::move(merged))) {
        return 0;
    }
    save();
    const std::size_t count = bundle->presets.size();
    return count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                             : static_cast<int>(count);
}

}  // namespace ketro
