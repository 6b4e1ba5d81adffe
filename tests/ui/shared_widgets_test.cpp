#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include "ui/check_row.h"
#include "ui/elided_label.h"
#include "ui/segmented_control.h"
#include "ui/symbol_icon.h"

namespace ketro::testing {
namespace {

// Views refresh controls from the model; only a user's action may report a change, or a refresh
// would write back into the model.
TEST(SharedWidgets, OnlyUserActionsReportChanges) {
    SegmentedControl segments({"Text", "Logo", "Both"});
    QSignalSpy activated(&segments, &SegmentedControl::activated);
    segments.setCurrentIndex(2);
    EXPECT_EQ(segments.currentIndex(), 2);
    EXPECT_EQ(activated.count(), 0);
    segments.findChildren<QAbstractButton*>()[1]->click();
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 1);
    EXPECT_EQ(segments.currentIndex(), 1);
    segments.setCurrentIndex(-1);
    EXPECT_EQ(segments.currentIndex(), -1);

    CheckRow row(QStringLiteral("Remove GPS"));
    QSignalSpy toggled(&row, &CheckRow::toggledByUser);
    row.setChecked(true);
    EXPECT_EQ(toggled.count(), 0);
    row.resize(200, 30);
    row.show();
    QTest::mouseClick(row.label(), Qt::LeftButton);  // the label does not toggle
    EXPECT_TRUE(row.isChecked());
    EXPECT_EQ(toggled.count(), 0);
    row.checkBox()->click();
    EXPECT_FALSE(row.isChecked());
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(row.checkBox()->accessibleName(), QStringLiteral("Remove GPS"));
}

TEST(SharedWidgets, ElidedLabelCutsInTheMiddleAndKeepsTheWholeText) {
    ElidedLabel label(Qt::ElideMiddle);
    label.setText(QStringLiteral("IMG_2024_05_11_holiday_on_the_coast_0001.CR3"));
    label.resize(120, 20);
    label.show();
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("IMG")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".CR3")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(label.accessibleName(), label.text());
    EXPECT_EQ(label.toolTip(), label.text());
}

TEST(SharedWidgets, EverySymbolTheWindowUsesIsKnown) {
    for (const char* name :
         {"photo", "photo.on.rectangle.angled", "clock", "checkmark.circle.fill", "xmark.circle.fill",
          "xmark", "sidebar.right", "circle", "trash", "magnifyingglass"}) {
        EXPECT_TRUE(isKnownSymbol(QString::fromLatin1(name))) << name;
    }
    EXPECT_FALSE(isKnownSymbol(QStringLiteral("no.such.symbol")));
}

}  // namespace
}  // namespace ketro::testing
