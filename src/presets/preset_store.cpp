#include "presets/preset_store.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "presets/preset_bundle.h"
#include "presets/preset_list_codec.h"
#include "settings/settings_keys.h"

namespace ketro {

PresetStore::PresetStore(UserSettings& settings, ProfileLookup knowsProfile, QObject* parent)
    : QObject(parent),
      settings_(settings),
      knowsProfile_(std::move(knowsProfile)),
      presets_(std::make_shared<const std::vector<UserPreset>>()) {
    writer_.setMaxThreadCount(1);
    load();
}

PresetStore::~PresetStore() {
    // Nothing asked for is lost: the last saves are written before the store goes.
    writer_.waitForDone();
}

namespace {

/// `base`, or `base` with ".N" for the Nth copy (N from 2 on).
std::string numberedKey(std::string_view base, int number) {
    std::string key(base);
    if (number > 1) {
        key += '.';
        key += std::to_string(number);
    }
    return key;
}

}  // namespace

void PresetStore::load() {
    // Any stored value that is not bytes of a readable list (text where bytes belong, bytes that
    // are not Base64, a list a later version wrote) is kept aside by the first save.
    if (std::optional<QVariant> stored = settings_.value(settings_keys::userPresets)) {
        std::optional<std::vector<UserPreset>> decoded;
        if (stored->metaType().id() == QMetaType::QByteArray) {
            const QByteArray bytes = stored->toByteArray();
            decoded =
                decodePresetList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
        if (decoded) {
            presets_ = std::make_shared<const std::vector<UserPreset>>(std::move(*decoded));
        } else {
            unreadableStoredList_ =
                UnreadableList{std::move(*stored), settings_.value(settings_keys::userPresetsPinned)};
        }
    }

    // A stored value that is not a list of texts reads as none: no pins.
    if (const std::optional<QStringList> stored = settings_.userPresetsPinned()) {
        std::unordered_set<Uuid> known;
        for (const UserPreset& preset : *presets_) {
            known.insert(preset.id);
        }
        std::unordered_set<Uuid> pinned;
        for (const QString& text : *stored) {
            const std::optional<Uuid> id = Uuid::parse(text.toStdString());
            // A pin listed twice (a hand edit) is one pin.
            if (id && known.contains(*id) && pinned.insert(*id).second) {
                pinnedIDs_.push_back(*id);
            }
        }
    }

    setShowSuggestions(settings_.userPresetsShowSuggestions());
}

std::vector<UserPreset> PresetStore::pinnedPresets() const {
    std::vector<UserPreset> pinned;
    for (const Uuid& id : pinnedIDs_) {
        const auto found = std::find_if(presets_->begin(), presets_->end(),
                                        [&id](const UserPreset& preset) { return preset.id == id; });
        if (found != presets_->end()) {
            pinned.push_back(*found);
        }
    }
    return pinned;
}

bool PresetStore::acceptsPresetCount(std::size_t count) const {
    return count <= std::max(maxStoredPresets, presets_->size());
}

std::size_t PresetStore::presetCountAfterImport(const std::vector<UserPreset>& presets) const {
    std::unordered_set<Uuid> ids;
    ids.reserve(presets_->size() + presets.size());
    for (const UserPreset& preset : *presets_) {
        ids.insert(preset.id);
    }
    std::size_t count = presets_->size();
    for (const UserPreset& preset : presets) {
        count += ids.insert(preset.id).second ? 1 : 0;
    }
    return count;
}

bool PresetStore::setPresets(std::vector<UserPreset> presets) {
    if (!acceptsPresetCount(presets.size()) || !isEncodable(presets)) {
        return false;
    }
    presets_ = std::make_shared<const std::vector<UserPreset>>(std::move(presets));
    emit presetsChanged(*presets_);
    return true;
}

void PresetStore::setPinnedIDs(std::vector<Uuid> ids) {
    pinnedIDs_ = std::move(ids);
    emit pinnedIDsChanged(pinnedIDs_);
}

void PresetStore::setShowSuggestions(bool value) {
    showSuggestions_ = value;
    emit showSuggestionsChanged(showSuggestions_);
    settings_.setUserPresetsShowSuggestions(showSuggestions_);
}

void PresetStore::save() {
    auto job = std::make_unique<SaveJob>();
    job->presets = presets_;
    job->pins.reserve(static_cast<qsizetype>(pinnedIDs_.size()));
    for (const Uuid& id : pinnedIDs_) {
        job->pins.append(QString::fromStdString(id.uuidString()));
    }
    job->unreadable = std::exchange(unreadableStoredList_, std::nullopt);
    {
        const std::lock_guard lock(saveMutex_);
        // An overtaken save that was to keep the unreadable list aside hands that on.
        if (pendingSave_ && pendingSave_->unreadable && !job->unreadable) {
            job->unreadable = std::move(pendingSave_->unreadable);
        }
        pendingSave_ = std::move(job);
        if (writing_) {
            return;
        }
        writing_ = true;
    }
    writer_.start([this] { writePendingSaves(); });
}

void PresetStore::waitForSaves() {
    writer_.waitForDone();
    // A failure the writer reported waits in the event queue.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void PresetStore::writePendingSaves() {
    for (;;) {
        std::unique_ptr<SaveJob> job;
        {
            const std::lock_guard lock(saveMutex_);
            job = std::move(pendingSave_);
            if (!job) {
                writing_ = false;
                return;
            }
        }
        if (!write(*job)) {
            QMetaObject::invokeMethod(
                this, [this] { emit saveFailed(saveFailedMessage()); }, Qt::QueuedConnection);
        }
    }
}

bool PresetStore::write(const SaveJob& job) {
    const QVariant pins(job.pins);
    const std::optional<std::string> bytes = encodePresetList(*job.presets);
    if (!bytes) {
        // Not reached while the list holds only encodable presets. The stored list stays as it is,
        // so an unreadable one is still to be kept aside by the next save.
        if (job.unreadable) {
            QMetaObject::invokeMethod(
                this,
                [this, unreadable = *job.unreadable] {
                    if (!unreadableStoredList_) {
                        unreadableStoredList_ = unreadable;
                    }
                },
                Qt::QueuedConnection);
        }
        return settings_.setValues({{settings_keys::userPresetsPinned, pins}});
    }
    const QVariant list(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    if (!job.unreadable) {
        return settings_.setValues(
            {{settings_keys::userPresets, list}, {settings_keys::userPresetsPinned, pins}});
    }
    // The unreadable list and its pins go, in the same write that replaces them, to the first
    // numbered pair of keys that holds no earlier copy.
    int number = 1;
    while (settings_.contains(numberedKey(settings_keys::userPresetsUnreadable, number)) ||
           settings_.contains(numberedKey(settings_keys::userPresetsPinnedUnreadable, number))) {
        ++number;
    }
    const std::string listCopy = numberedKey(settings_keys::userPresetsUnreadable, number);
    const std::string pinsCopy = numberedKey(settings_keys::userPresetsPinnedUnreadable, number);
    const UnreadableList& unreadable = *job.unreadable;
    return unreadable.pins ? settings_.setValues({{listCopy, unreadable.list},
                                                  {pinsCopy, *unreadable.pins},
                                                  {settings_keys::userPresets, list},
                                                  {settings_keys::userPresetsPinned, pins}})
                           : settings_.setValues({{listCopy, unreadable.list},
                                                  {settings_keys::userPresets, list},
                                                  {settings_keys::userPresetsPinned, pins}});
}

QString PresetStore::saveFailedMessage() {
    return QStringLiteral(
        "Your presets could not be saved: the settings file cannot be written. Changes made "
        "now are lost when Ketro Convert quits.");
}

QString PresetStore::limitReachedMessage(std::size_t count) {
    const QString have = QStringLiteral("You have %1 presets, ").arg(count);
    const QString limit = count > maxStoredPresets
                              ? QStringLiteral("more than the %1 that can be kept.").arg(maxStoredPresets)
                              : QStringLiteral("the most that can be kept.");
    return have + limit + QStringLiteral(" Delete some to add more.");
}

bool PresetStore::update(const UserPreset& preset) {
    const auto found = std::find_if(presets_->begin(), presets_->end(),
                                    [&preset](const UserPreset& stored) { return stored.id == preset.id; });
    if (found == presets_->end()) {
        return false;
    }
    std::vector<UserPreset> changed = *presets_;
    changed[static_cast<std::size_t>(found - presets_->begin())] = preset;
    if (!setPresets(std::move(changed))) {
        return false;
    }
    save();
    return true;
}

void PresetStore::deletePreset(const Uuid& presetID) {
    // A copy: the caller's id may live in the list that is replaced here.
    const Uuid id = presetID;
    std::vector<UserPreset> remaining = *presets_;
    std::erase_if(remaining, [&id](const UserPreset& preset) { return preset.id == id; });
    presets_ = std::make_shared<const std::vector<UserPreset>>(std::move(remaining));
    emit presetsChanged(*presets_);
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
    const std::optional<std::string> bytes = PresetBundle{*presets_}.encode();
    if (!bytes) {
        return std::nullopt;
    }
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

int PresetStore::importData(const QByteArray& bytes) {
    std::optional<PresetBundle> bundle =
        PresetBundle::decode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!bundle) {
        return 0;
    }
    return importPresets(std::move(bundle->presets));
}

int PresetStore::importPresets(std::vector<UserPreset> imported) {
    if (imported.empty()) {
        return 0;
    }
    const std::size_t count = imported.size();
    std::vector<UserPreset> merged = *presets_;
    // One pass: the position of the first preset with each id, so that a large file merges in
    // time linear in its size.
    std::unordered_map<Uuid, std::size_t> positions;
    positions.reserve(merged.size() + imported.size());
    for (std::size_t index = 0; index < merged.size(); ++index) {
        positions.emplace(merged[index].id, index);
    }
    for (UserPreset& preset : imported) {
        const auto [position, added] = positions.emplace(preset.id, merged.size());
        if (added) {
            merged.push_back(std::move(preset));
        } else {
            merged[position->second] = std::move(preset);
        }
    }
    // A file that decodes but could not be stored again, or would pass the limit, is refused like one
    // that does not decode.
    if (!setPresets(std::move(merged))) {
        return 0;
    }
    save();
    return count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                             : static_cast<int>(count);
}

}  // namespace ketro
