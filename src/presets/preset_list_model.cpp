/*
 * Presents the store's presets as the rows of a Qt list model and keeps those rows in step as the
 * store's list changes. On each presetsChanged the new id list is compared with ids_ to pick the
 * narrowest notice: a refresh when the ids are the same, an insert for an appended tail, removals
 * for deleted runs, otherwise a reset. While views are being told of a change they still address
 * the old rows, so presetAt() falls back to storePositions_ to find those presets in the new list.
 * A pin change refreshes only the pin roles.
 */
#include "presets/preset_list_model.h"

#include <algorithm>

#include "presets/preset_library_model.h"
#include "presets/preset_store.h"

namespace ketro {
namespace {

std::vector<Uuid> idsOf(const std::vector<UserPreset>& presets) {
    std::vector<Uuid> ids;
    ids.reserve(presets.size());
    for (const UserPreset& preset : presets) {
        ids.push_back(preset.id);
    }
    return ids;
}

/// The runs [first, last] of `before` that are missing from `after`, when `after` is `before` with
/// some entries removed and the rest in order; none when it is not.
std::optional<std::vector<std::pair<int, int>>> removedRuns(const std::vector<Uuid>& before,
                                                            const std::vector<Uuid>& after) {
    std::vector<std::pair<int, int>> runs;
    std::size_t kept = 0;
    // Example: before [a,b,c,d], after [a,d]: a and d are kept in turn, while b opens run (1,1)
    // and c extends it to (1,2).
    for (std::size_t index = 0; index < before.size(); ++index) {
        if (kept < after.size() && before[index] == after[kept]) {
            ++kept;
            continue;
        }
        const int row = static_cast<int>(index);
        if (!runs.empty() && runs.back().second == row - 1) {
            runs.back().second = row;
        } else {
            runs.emplace_back(row, row);
        }
    }
    // If not every entry of `after` was matched in order, `after` holds a new or reordered id, so
    // it is not a pure removal.
    if (kept != after.size()) {
        return std::nullopt;
    }
    return runs;
}

}  // namespace

PresetListModel::PresetListModel(PresetLibraryModel& library, QObject* parent)
    : QAbstractListModel(parent), library_(library) {
    // Between changes ids_ equals the store's list, so storePositions_ is not needed until the
    // first presetsChanged().
    takeIds(idsOf(library_.store().presets()));
    connect(&library_.store(), &PresetStore::presetsChanged, this, &PresetListModel::presetsChanged);
    connect(&library_.store(), &PresetStore::pinnedIDsChanged, this, &PresetListModel::pinsChanged);
}

int PresetListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

const UserPreset* PresetListModel::presetAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) {
        return nullptr;
    }
    const std::vector<UserPreset>& presets = library_.store().presets();
    const Uuid& id = ids_[static_cast<std::size_t>(row)];
    // Fast path for a row whose store position is unchanged. Example: after deleting b from
    // [a,b,c], a view still knows row 2 as c; presets[2] no longer exists, so c is found at
    // position 1 through storePositions_.
    if (static_cast<std::size_t>(row) < presets.size() && presets[static_cast<std::size_t>(row)].id == id) {
        return &presets[static_cast<std::size_t>(row)];
    }
    // While the views are told of a change, the store already holds the new list.
    const auto found = storePositions_.find(id);
    return found != storePositions_.end() && found->second < presets.size() ? &presets[found->second]
                                                                            : nullptr;
}

int PresetListModel::rowOf(const Uuid& id) const {
    const auto found = rows_.find(id);
    return found == rows_.end() ? -1 : found->second;
}

QVariant PresetListModel::data(const QModelIndex& index, int role) const {
    const UserPreset* preset = index.isValid() ? presetAt(index.row()) : nullptr;
    if (preset == nullptr) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString::fromStdString(preset->name);
        case Qt::AccessibleDescriptionRole:
        case SummaryRole:
            return QString::fromStdString(preset->summaryText());
        case IdRole:
            return QString::fromStdString(preset->id.uuidString());
        case IconRole:
            return QString::fromStdString(preset->icon);
        case PinnedRole:
            return library_.isPinned(preset->id);
        case PinEnabledRole:
            return library_.canTogglePin(preset->id);
        case PinHelpRole:
            return library_.pinHelp(preset->id);
        default:
            return {};
    }
}

void PresetListModel::takeIds(std::vector<Uuid> ids) {
    ids_ = std::move(ids);
    rows_.clear();
    rows_.reserve(ids_.size());
    for (std::size_t row = 0; row < ids_.size(); ++row) {
        // emplace keeps the first row of a repeated id, which is the row rowOf() reports.
        rows_.emplace(ids_[row], static_cast<int>(row));  // the first row of an id
    }
}

void PresetListModel::presetsChanged() {
    std::vector<Uuid> ids = idsOf(library_.store().presets());
    // Rebuilt before any begin call, so presetAt() can serve the old rows while the views are
    // notified; emplace keeps the first position of a repeated id.
    storePositions_.clear();
    for (std::size_t position = 0; position < ids.size(); ++position) {
        storePositions_.emplace(ids[position], position);
    }
    const std::size_t before = ids_.size();
    if (ids == ids_) {
        // Edited or replaced in place.
        if (before > 0) {
            // No roles are given, so every role of every row is refreshed; the presets' contents
            // may have changed.
            emit dataChanged(index(0), index(static_cast<int>(before) - 1));
        }
        return;
    }
    // The old ids are a prefix of the new ones. Example: [a,b] to [a,b,c] inserts row 2 only.
    if (ids.size() > before && std::equal(ids_.begin(), ids_.end(), ids.begin())) {
        // Appended (an import may also have replaced presets in place).
        beginInsertRows({}, static_cast<int>(before), static_cast<int>(ids.size()) - 1);
        takeIds(std::move(ids));
        endInsertRows();
        if (before > 0) {
            emit dataChanged(index(0), index(static_cast<int>(before) - 1));
        }
        return;
    }
    if (const std::optional<std::vector<std::pair<int, int>>> runs = removedRuns(ids_, ids)) {
        // Deleted; the last run first, so that the rows of the others stay as they are.
        for (auto run = runs->rbegin(); run != runs->rend(); ++run) {
            // Example: removing b, c and e from [a,b,c,d,e] gives runs (1,2) and (4,4); row 4 goes
            // first, since removing rows 1–2 first would move e to row 2. ids_ is updated inside
            // each begin/end pair to match what the views were told.
            beginRemoveRows({}, run->first, run->second);
            std::vector<Uuid> remaining = ids_;
            remaining.erase(remaining.begin() + run->first, remaining.begin() + run->second + 1);
            takeIds(std::move(remaining));
            endRemoveRows();
        }
        if (!ids_.empty()) {
            emit dataChanged(index(0), index(static_cast<int>(ids_.size()) - 1));
        }
        return;
    }
    // A reorder, or a mix of added and removed ids, has no narrower notice.
    beginResetModel();
    takeIds(std::move(ids));
    endResetModel();
}

void PresetListModel::pinsChanged() {
    if (!ids_.empty()) {
        // Only the three pin roles are listed, so views keep their other data.
        emit dataChanged(index(0), index(static_cast<int>(ids_.size()) - 1),
                         {PinnedRole, PinEnabledRole, PinHelpRole});
    }
}

}  // namespace ketro
