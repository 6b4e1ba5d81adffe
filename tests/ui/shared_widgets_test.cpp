#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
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

// The selected segment must stand out as drawn, in a light and in a dark palette.
TEST(SharedWidgets, SelectedSegmentStandsOutInLightAndDarkPalettes) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Button, QColor(0x32, 0x32, 0x32));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Highlight, QColor(0x2f, 0x7c, 0xf6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    QPalette light;
    light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    for (const QPalette& palette : {light, dark}) {
        SegmentedControl segments({"Perceptual", "Relative colorimetric"});
        segments.setPalette(palette);
        segments.setCurrentIndex(1);
        segments.resize(segments.sizeHint());
        segments.show();
        QApplication::processEvents();
        const QImage image = segments.grab().toImage();
        const auto buttons = segments.findChildren<QAbstractButton*>();
        ASSERT_EQ(buttons.size(), 2);
        // A spot inside each segment, clear of its border and its text.
        const auto fill = [&image, &segments](const QAbstractButton* button) {
            const QPoint spot = button->mapTo(&segments, QPoint(4, button->height() / 2));
            return QColor(image.pixel(spot));
        };
        const QColor selected = fill(buttons[1]);
        const QColor other = fill(buttons[0]);
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        EXPECT_GT(distance(selected, other), 120)
            << selected.name().toStdString() << " vs " << other.name().toStdString();
        segments.setCurrentIndex(0);  // the mark follows the selection
        QApplication::processEvents();
        const QImage after = segments.grab().toImage();
        EXPECT_LT(
            distance(QColor(after.pixel(buttons[1]->mapTo(&segments, QPoint(4, buttons[1]->height() / 2)))),
                     other),
            40);
    }
    // The application's palette turns dark after the user changed the selection: the mark stays on
    // the selected segment only.
    // The cards around the control carry style sheets that they set again when the palette changes.
    const QPalette before = QApplication::palette();
    QFrame card;
    card.setStyleSheet(QStringLiteral("QFrame { border: 1px solid gray; }"));
    auto* layout = new QHBoxLayout(&card);
    auto* segmentsInCard = new SegmentedControl({"Perceptual", "Relative colorimetric"}, &card);
    layout->addWidget(segmentsInCard);
    SegmentedControl& segments = *segmentsInCard;
    segments.setCurrentIndex(0);
    card.show();
    const auto buttons = segments.findChildren<QAbstractButton*>();
    buttons[1]->click();
    QApplication::processEvents();
    QApplication::setPalette(dark);
    card.setStyleSheet(QStringLiteral("QFrame { border: 1px solid black; }"));
    QApplication::processEvents();
    const QImage image = segments.grab().toImage();
    QApplication::setPalette(before);
    const auto spot = [&segments](const QAbstractButton* button) {
        return button->mapTo(&segments, QPoint(4, button->height() / 2));
    };
    EXPECT_GT(QColor(image.pixel(spot(buttons[1]))).blue(), 200);
    EXPECT_LT(QColor(image.pixel(spot(buttons[0]))).blue(), 120);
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
