/*
 * Checks that PresetListModel, built over a PresetLibraryModel that wraps a PresetStore, mirrors
 * the store's list row for row after each kind of store change, and reports each change to views
 * in the expected form. The cases run in order against one store, so each starts from the state
 * the previous one left. The Told record is cleared before each change and compared afterwards,
 * and then every row's roles are checked against the store. QAbstractItemModelTester watches the
 * model throughout and ends the test at once on any inconsistent signal.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <functional>
#include <string>
#include <vector>

#include "presets/preset_bundle.h"
#include "presets/preset_file_dialogs.h"
#include "presets/preset_library_model.h"
#include "presets/preset_list_model.h"
#include "presets/preset_store.h"
#include "presets_test_support.h"

namespace ketro {
namespace {

using testing::minimalPreset;
using testing::PresetsHarness;

// Both dialog methods return nullopt, so nothing in this test can open a file chooser or pick a
// path.
class NoDialogs final : public PresetFileDialogs {
  public:
    std::optional<std::filesystem::path> chooseExportLocation(std::string_view /*proposedName*/) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseImportFile() override { return std::nullopt; }
};

/// What the model told its views about one change of the store.
struct Told {
    // Each (first, last) pair as sent by rowsInserted, in the order the signals arrive.
    std::vector<std::pair<int, int>> inserted;
    std::vector<std::pair<int, int>> removed;
    int resets = 0;
    // Counted only: no case compares it, so a pin or an edit may report any number of dataChanged
    // signals.
    int changes = 0;
};

/// The rows follow the store through every kind of change, and the common ones (an import, a pin, an
/// edit, a delete) reach the views as insertions, removals and changes of rows, never as a reset that
/// would lose the list's current row and scroll position.
TEST(PresetListModel, RowsFollowTheStoreAndCommonChangesKeepTheRows) {
    PresetsHarness harness;
    PresetStore store(harness.settings, [](const std::string&) { return true; });
    NoDialogs dialogs;
    PresetLibraryModel library(store, *harness.model, dialogs);
    PresetListModel model(library);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Told told;
    QObject::connect(
        &model, &QAbstractItemModel::rowsInserted,
        [&told](const QModelIndex&, int first, int last) { told.inserted.emplace_back(first, last); });
    QObject::connect(
        &model, &QAbstractItemModel::rowsRemoved,
        [&told](const QModelIndex&, int first, int last) { told.removed.emplace_back(first, last); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&told] { ++told.resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&told] { ++told.changes; });

    const std::vector<UserPreset> three{minimalPreset("A"), minimalPreset("B"), minimalPreset("C")};
    // The copy keeps C's id, so the edit case replaces C in place instead of adding a preset.
    UserPreset renamed = three[2];
    renamed.name = "C2";
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<std::pair<int, int>> inserted;
        std::vector<std::pair<int, int>> removed;
        // Expected modelReset count; only the reorder case, which hands the store a whole new
        // order, expects one.
        int resets;
    } cases[] = {
        {"import into an empty store", [&] { ASSERT_EQ(store.importPresets(three), 3); }, {{0, 2}}, {}, 0},
        {"pin", [&] { ASSERT_TRUE(store.togglePin(three[1].id)); }, {}, {}, 0},
        {"edit", [&] { ASSERT_TRUE(store.update(renamed)); }, {}, {}, 0},
        {"import that adds and replaces",
         [&] {
             // The store holds A, B and C2 at this point. D and E are new and arrive as rows 3 to
             // 4 in one insertion, while three[0] shares A's id and replaces it, so importPresets
             // still counts 3.
             ASSERT_EQ(store.importPresets({minimalPreset("D"), three[0], minimalPreset("E")}), 3);
         },
         {{3, 4}},
         {},
         0},
        {"delete", [&] { store.deletePreset(three[1].id); }, {}, {{1, 1}}, 0},
        {"reorder",
         [&] {
             std::vector<UserPreset> reversed(store.presets().rbegin(), store.presets().rend());
             ASSERT_TRUE(store.setPresets(reversed));
         },
         {},
         {},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model and its connections, so clearing here keeps each expectation
        // to its own change.
        told = Told{};
        c.change();
        EXPECT_EQ(told.inserted, c.inserted);
        EXPECT_EQ(told.removed, c.removed);
        EXPECT_EQ(told.resets, c.resets);
        // Asserted, because the row loop below indexes store.presets() by model row.
        ASSERT_EQ(model.rowCount(), static_cast<int>(store.presets().size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            const UserPreset& preset = store.presets()[static_cast<std::size_t>(row)];
            const QModelIndex index = model.index(row);
            EXPECT_EQ(index.data(PresetListModel::IdRole).toString(),
                      QString::fromStdString(preset.id.uuidString()));
            EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QString::fromStdString(preset.name));
            EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(),
                      QString::fromStdString(preset.summaryText()));
            EXPECT_EQ(index.data(PresetListModel::PinnedRole).toBool(), library.isPinned(preset.id));
            EXPECT_EQ(model.rowOf(preset.id), row);
        }
    }
    // The later import replaced A, not C, so the edited name lasts to the end.
    EXPECT_EQ(model.index(model.rowOf(renamed.id)).data().toString(), QStringLiteral("C2"));
    // B's row went away in the delete case, and rowOf answers -1 for an id that has no row.
    EXPECT_EQ(model.rowOf(three[1].id), -1);
    // One past the last row has no preset.
    EXPECT_EQ(model.presetAt(model.rowCount()), nullptr);
}

}  // namespace
}  // namespace ketro
