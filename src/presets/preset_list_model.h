#pragma once

#include <QAbstractListModel>
#include <unordered_map>
#include <vector>

#include "model/user_preset.h"
#include "model/uuid.h"

namespace ketro {

class PresetLibraryModel;

/// The store's presets as a list model for the "My Presets" list, one row per preset in list order,
/// so that a view makes only the rows it shows. Rows follow the store as it changes: an appended
/// run (an import, an added preset) is inserted, removed presets are removed and a list of the same
/// presets is changed in place, so a view keeps its current row and scroll position; any other
/// change resets the model. A change of the pins changes the pin roles of every row.
///
/// Roles: Qt::DisplayRole and Qt::AccessibleTextRole give the name, Qt::AccessibleDescriptionRole
/// and SummaryRole the summary (summaryText()), and the roles below. GUI thread.
class PresetListModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        /// The preset's upper-case UUID text.
        IdRole = Qt::UserRole + 1,
        SummaryRole,
        /// The symbol name.
        IconRole,
        PinnedRole,
        /// The pin can be toggled (PresetLibraryModel::canTogglePin()).
        PinEnabledRole,
        /// "Unpin", "Max 6 pinned" or "Pin to bar".
        PinHelpRole,
    };

    /// `library` (with its store) must outlive the model.
    explicit PresetListModel(PresetLibraryModel& library, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    /// The preset of `row`; null for a row that does not exist.
    [[nodiscard]] const UserPreset* presetAt(int row) const;
    /// The row of the first preset with `id`; -1 when none.
    [[nodiscard]] int rowOf(const Uuid& id) const;

  private:
    void presetsChanged();
    void pinsChanged();
    void takeIds(std::vector<Uuid> ids);

    PresetLibraryModel& library_;
    /// The ids of the rows as the views know them; equal to the store's list between changes.
    std::vector<Uuid> ids_;
    /// The first row of each id in ids_.
    std::unordered_map<Uuid, int> rows_;
    /// The position of each id in the store's list, for the rows the views still know while they
    /// are told of a change the store has already made.
    std::unordered_map<Uuid, std::size_t> storePositions_;
};

}  // namespace ketro
