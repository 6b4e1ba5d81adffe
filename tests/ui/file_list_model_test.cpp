/*
 * Tests FileListModel, the Qt list model over ConversionItem values. setItems compares a new item
 * vector with the rows it holds and emits row insertions, removals and per-row dataChanged rather
 * than resets. updateItems applies single changed items looked up by id and merges rows that end
 * up adjacent into one range. Spies records the four row signals so each test can count them.
 * RowTexts checks what the display, tooltip and custom roles return for each status and format.
 */
#include "ui/file_list_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui_test_support.h"

namespace ketro::testing {
namespace {

// Paths repeat across calls (img0.jpg again in a later call); the first test tells such items
// apart by id(), not by path.
std::vector<ConversionItem> makeItems(int count) {
    std::vector<ConversionItem> items;
    for (int i = 0; i < count; ++i) {
        items.emplace_back("/photos/img" + std::to_string(i) + ".jpg", OutputFormat::jpeg);
    }
    return items;
}

// A Spies must be built after any setup whose signals should not be counted, as the second test
// does.
struct Spies {
    explicit Spies(FileListModel& model)
        : reset(&model, &FileListModel::modelReset),
          inserted(&model, &FileListModel::rowsInserted),
          removed(&model, &FileListModel::rowsRemoved),
          changed(&model, &FileListModel::dataChanged) {}
    QSignalSpy reset;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy changed;
};

// A running batch changes one item at a time: each change must reach exactly its own row, never
// as a reset that would rebuild 10,000 rows and lose the scroll position.
TEST(FileListModel, FollowsTheViewModelRowByRowWithoutResets) {
    FileListModel model;
    std::vector<ConversionItem> items = makeItems(3);
    Spies spies(model);
    model.setItems(items);
    EXPECT_EQ(model.rowCount(), 3);
    // The first fill of an empty model arrives as a single insertion of all three rows.
    ASSERT_EQ(spies.inserted.count(), 1);

    items[1].status = ConversionStatus::converting();
    model.setItems(items);
    ASSERT_EQ(spies.changed.count(), 1);
    EXPECT_EQ(spies.changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(spies.changed[0][1].value<QModelIndex>().row(), 1);

    model.setItems(items);  // nothing changed: nothing emitted
    EXPECT_EQ(spies.changed.count(), 1);

    items[2].status = ConversionStatus::failed("Could not read the file");
    items[0].inputBytes = 2'000'000;
    items[0].outputBytes = 500'000;
    model.setItems(items);
    // Rows 0 and 2 changed but are not adjacent, so they come as two separate emissions: 1 + 2 = 3
    // in total.
    EXPECT_EQ(spies.changed.count(), 3);
    // With binary units: 2,000,000 / 1,048,576 ≈ 1.907, shown as 1.9 MB; 500,000 / 1024 ≈ 488.3,
    // shown as 488 KB; 500,000 / 2,000,000 = 0.25, so -75%.
    EXPECT_EQ(model.index(0).data(FileListModel::SizeChangeRole).toString(),
              QString::fromUtf8("1.9 MB → 488 KB (-75%)"));
    EXPECT_EQ(model.index(2).data(Qt::ToolTipRole).toString(), QStringLiteral("Could not read the file"));
    EXPECT_EQ(model.index(2).data(FileListModel::StatusSymbolRole).toString(),
              QStringLiteral("xmark.circle.fill"));

    items.erase(items.begin() + 1);
    std::vector<ConversionItem> more = makeItems(2);
    items.insert(items.end(), more.begin(), more.end());
    model.setItems(items);
    // Removing row 1 gives one rowsRemoved with first = last = 1. The two appended items add one
    // more insertion, for two in all.
    ASSERT_EQ(spies.removed.count(), 1);
    EXPECT_EQ(spies.removed[0][1].toInt(), 1);
    EXPECT_EQ(spies.removed[0][2].toInt(), 1);
    EXPECT_EQ(spies.inserted.count(), 2);
    ASSERT_EQ(model.rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(model.itemAt(row).id(), items[static_cast<std::size_t>(row)].id());
    }

    // Emptying the model removes its rows without a modelReset.
    model.setItems({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(spies.reset.count(), 0);
}

// Single-item updates are found by id, also after rows before them were removed, and rows that
// end up next to each other are announced together whatever order they came in.
TEST(FileListModel, UpdatesSingleItemsByIdInMergedRanges) {
    FileListModel model;
    std::vector<ConversionItem> items = makeItems(6);
    model.setItems(items);
    // After this setItems, img2 sits at row 1, so lookups by id must use the current positions.
    items.erase(items.begin() + 1);  // rows shift: img2 is now row 1
    model.setItems(items);
    // The spies are attached only now, so the setup signals are not counted.
    Spies spies(model);

    const ConversionItem stranger("/photos/elsewhere.jpg", OutputFormat::jpeg);
    items[4].status = ConversionStatus::done();
    items[1].status = ConversionStatus::done();
    items[2].status = ConversionStatus::failed("Could not read the file");
    // The list holds a stranger whose id is not in the model, a nullptr, and an unchanged
    // items[3]; none of these emits anything. The changed rows come as 4, 2, 1: rows 1 and 2 merge
    // into one range and row 4 stays apart, giving two emissions in ascending row order.
    const std::vector<const ConversionItem*> updates{&items[4], &stranger, &items[2],
                                                     nullptr,   &items[1], &items[3]};  // items[3] unchanged
    model.updateItems(updates);

    ASSERT_EQ(spies.changed.count(), 2);
    EXPECT_EQ(spies.changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(spies.changed[0][1].value<QModelIndex>().row(), 2);
    EXPECT_EQ(spies.changed[1][0].value<QModelIndex>().row(), 4);
    EXPECT_EQ(spies.changed[1][1].value<QModelIndex>().row(), 4);
    EXPECT_EQ(model.rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(model.rowOf(items[static_cast<std::size_t>(row)].id()), row);
        EXPECT_EQ(model.itemAt(row).status, items[static_cast<std::size_t>(row)].status);
    }
    EXPECT_EQ(model.rowOf(stranger.id()), -1);
}

TEST(FileListModel, RowTexts) {
    // The converting row shows no status symbol and is the only one that is not removable.
    struct Case {
        OutputFormat format;
        ConversionStatus status;
        const char* badge;
        const char* symbol;
        bool removable;
    };
    const std::vector<Case> cases{
        {OutputFormat::jpeg, ConversionStatus::pending(), "JPEG", "clock", true},
        {OutputFormat::tiff16, ConversionStatus::converting(), "TIFF 16", "", false},
        {OutputFormat::tiff8, ConversionStatus::done(), "TIFF 8", "checkmark.circle.fill", true},
        {OutputFormat::jxl, ConversionStatus::failed("x"), "JPEG XL", "xmark.circle.fill", true},
    };
    std::vector<ConversionItem> items;
    for (const Case& c : cases) {
        // The display role is expected to show the file name only, without its folder.
        ConversionItem item("/p/a-rather-long-name.dng", c.format);
        item.status = c.status;
        items.push_back(item);
    }
    FileListModel model;
    model.setItems(items);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QModelIndex index = model.index(static_cast<int>(i));
        EXPECT_EQ(index.data(FileListModel::BadgeRole).toString(), QString::fromUtf8(cases[i].badge));
        EXPECT_EQ(index.data(FileListModel::StatusSymbolRole).toString(), QString::fromUtf8(cases[i].symbol));
        EXPECT_EQ(index.data(FileListModel::RemovableRole).toBool(), cases[i].removable);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QStringLiteral("a-rather-long-name.dng"));
        // No byte sizes are set on these items, so every size-change text is empty.
        EXPECT_TRUE(index.data(FileListModel::SizeChangeRole).toString().isEmpty());
    }
    // A pending item has no message, so its tooltip is an invalid QVariant rather than an empty
    // string.
    EXPECT_FALSE(model.index(0).data(Qt::ToolTipRole).isValid());
}

}  // namespace
}  // namespace ketro::testing
