#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "ui/check_row.h"
#include "ui/elided_label.h"
#include "ui/radio_cell_group.h"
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

/// Six buttons in two rows of three as one radio group, between two other Tab stops.
struct RadioGridHarness {
    RadioGridHarness() {
        auto* layout = new QHBoxLayout(&window);
        // Created in Tab order.
        before = new QToolButton(&window);
        layout->addWidget(before);
        for (int i = 0; i < 6; ++i) {
            auto* cell = new QToolButton(&window);
            cell->setAccessibleName(QStringLiteral("Cell %1").arg(i + 1));
            layout->addWidget(cell);
            cells.push_back(cell);
        }
        after = new QToolButton(&window);
        layout->addWidget(after);
        group = new RadioCellGroup(cells, 3, QStringLiteral("Grid"), &window);
        group->setChecked(4);
        window.show();
        window.activateWindow();
        static_cast<void>(QTest::qWaitForWindowActive(&window));
    }
    [[nodiscard]] QAbstractButton* cell(int index) const { return cells[static_cast<std::size_t>(index)]; }
    QWidget window;
    std::vector<QAbstractButton*> cells;
    QToolButton* before = nullptr;
    QToolButton* after = nullptr;
    RadioCellGroup* group = nullptr;
};

// A reader hears each cell as a radio button with its place in the group; the group is one Tab stop,
// the checked cell.
TEST(RadioCellGroup, IsOneTabStopOfRadioButtons) {
    RadioGridHarness h;
    for (int i = 0; i < 6; ++i) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(h.cell(i));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
        EXPECT_EQ(accessible->state().checked, i == 4) << i;
        EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Grid, %1 of 6").arg(i + 1));
    }
    h.before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(h.before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), h.cell(4));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), h.after);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), h.cell(4));

    // With no cell checked, the first is the stop.
    h.group->setChecked(-1);
    EXPECT_EQ(h.group->checked(), -1);
    h.before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(h.before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), h.cell(0));
}

// Arrow keys, Home and End choose and move the focus with the choice; nothing moves past an edge.
TEST(RadioCellGroup, ArrowKeysMoveTheChoice) {
    RadioGridHarness h;
    QSignalSpy chosen(h.group, &RadioCellGroup::chosen);
    h.cell(4)->setFocus(Qt::TabFocusReason);
    struct Step {
        Qt::Key key;
        int expected;
    };
    const std::vector<Step> steps{{Qt::Key_Left, 3}, {Qt::Key_Left, 2}, {Qt::Key_Down, 5},
                                  {Qt::Key_Down, 5}, {Qt::Key_Up, 2},   {Qt::Key_Home, 0},
                                  {Qt::Key_Up, 0},   {Qt::Key_End, 5},  {Qt::Key_Right, 5}};
    for (const Step& step : steps) {
        chosen.clear();
        const int from = h.group->checked();
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(h.group->checked(), step.expected) << step.key;
        EXPECT_EQ(QApplication::focusWidget(), h.cell(step.expected)) << step.key;
        EXPECT_EQ(chosen.count(), from == step.expected ? 0 : 1) << step.key;
        if (!chosen.isEmpty()) {
            EXPECT_EQ(chosen[0][0].toInt(), step.expected);
        }
    }
    // The Tab stop went with the choice.
    h.before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(h.before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), h.cell(5));
}

// A click reports once, on a new cell and on the checked one; choosing from code reports nothing.
TEST(RadioCellGroup, ClicksReportOnceAndCodeNever) {
    RadioGridHarness h;
    QSignalSpy chosen(h.group, &RadioCellGroup::chosen);
    h.group->setChecked(1);
    EXPECT_EQ(chosen.count(), 0);
    QTest::mouseClick(h.cell(2), Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), 2);
    EXPECT_TRUE(h.cell(2)->isChecked());
    EXPECT_FALSE(h.cell(1)->isChecked());
    QTest::mouseClick(h.cell(2), Qt::LeftButton);
    EXPECT_EQ(chosen.count(), 2);
    EXPECT_TRUE(h.cell(2)->isChecked());
    QTest::keyClick(h.cell(3), Qt::Key_Space);
    EXPECT_EQ(chosen.count(), 3);
    EXPECT_EQ(h.group->checked(), 3);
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

// An icon made of a symbol is drawn afresh at the screen's device pixel ratio, fractional ones too:
// what it gives is what drawing the symbol at that ratio gives, pixel for pixel, never a picture
// made for another ratio and scaled.
TEST(SharedWidgets, SymbolIconsAreDrawnAtTheDevicePixelRatio) {
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
        for (const auto& [name, size] :
             {std::pair{"slider.horizontal.3", 10}, std::pair{"sidebar.right", 18}}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(ratio));
            const QPixmap pixmap =
                symbolIcon(QString::fromLatin1(name), Qt::black, size).pixmap(QSize(size, size), ratio);
            const int side = qRound(size * ratio);
            ASSERT_EQ(pixmap.size(), QSize(side, side));
            EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
            QImage drawn(side, side, QImage::Format_ARGB32_Premultiplied);
            drawn.setDevicePixelRatio(ratio);
            drawn.fill(Qt::transparent);
            {
                QPainter painter(&drawn);
                ASSERT_TRUE(
                    paintSymbol(painter, QRectF(0, 0, size, size), QString::fromLatin1(name), Qt::black));
            }
            EXPECT_EQ(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn);
        }
    }
}

// A limit of Qt 6.4, not of this program: the accessible interface Qt gives an item view's cells
// reports the view's current item as focused, and the one it gives a tab bar's tabs the current tab,
// whether or not the view or bar has the focus; nothing public lets a program replace them (the
// cells have no object of their own to register an interface for, and the view's interface is
// private to Qt). So the file list's current row, the camera browser's current cell and the Settings
// window's current tab say "focused" beside the control that has the focus. This test shows the
// limit; once it fails, Qt reports only the focused object and this can go.
TEST(ToolkitLimits, CurrentItemsOfUnfocusedViewsReportFocused) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* list = new QListView(&window);
    QStringListModel rows({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    list->setModel(&rows);
    auto* tabs = new QTabBar(&window);
    tabs->addTab(QStringLiteral("General"));
    tabs->addTab(QStringLiteral("Cache"));
    layout->addWidget(field);
    layout->addWidget(list);
    layout->addWidget(tabs);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setCurrentIndex(rows.index(1));
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(field->hasFocus());

    QAccessibleInterface* listAccessible = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(listAccessible, nullptr);
    int focusedRows = 0;
    for (int i = 0; i < listAccessible->childCount(); ++i) {
        QAccessibleInterface* child = listAccessible->child(i);
        if (child != nullptr && child->role() == QAccessible::ListItem && child->state().focused) {
            ++focusedRows;
        }
    }
    EXPECT_EQ(focusedRows, 1) << "Qt now reports an unfocused view's current row as it is";

    QAccessibleInterface* tabsAccessible = QAccessible::queryAccessibleInterface(tabs);
    ASSERT_NE(tabsAccessible, nullptr);
    int focusedTabs = 0;
    for (int i = 0; i < tabsAccessible->childCount(); ++i) {
        QAccessibleInterface* child = tabsAccessible->child(i);
        if (child != nullptr && child->role() == QAccessible::PageTab && child->state().focused) {
            ++focusedTabs;
        }
    }
    EXPECT_EQ(focusedTabs, 1) << "Qt now reports an unfocused tab bar's current tab as it is";
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(field)->state().focused);
}

}  // namespace
}  // namespace ketro::testing
