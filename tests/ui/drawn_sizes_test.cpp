// The sizes, fills and label styles the window draws with.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <cmath>

#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "ui/add_files_actions.h"
#include "ui/drop_zone_view.h"
#include "ui/file_list_delegate.h"
#include "ui/file_list_model.h"
#include "ui/file_list_view.h"
#include "ui/format_card.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

/// `color` at `opacity` over white.
QColor overWhite(const QColor& color, double opacity) {
    // Blends each channel over white as 255·(1−opacity) + channel·opacity and rounds with lround.
    // For example, channel 0 at 0.3 gives 178.5, which rounds to 179.
    const auto mix = [opacity](int channel) {
        return static_cast<int>(std::lround(255.0 * (1.0 - opacity) + channel * opacity));
    };
    return {mix(color.red()), mix(color.green()), mix(color.blue())};
}

// Sums the absolute differences of red, green and blue and ignores alpha; the tolerances below (6
// and 24) are on this sum.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(DrawnSizes, DropZoneSymbolIs40) {
    WindowFixture f;
    const auto* symbol = f.window->dropZone()->findChild<SymbolIcon*>();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->sizeHint(), QSize(40, 40));
}

// A row without a thumbnail: the placeholder is the separator colour at 0.3 with a 14-point "photo"
// symbol; the remove button's circle is the separator colour at 0.4.
TEST(DrawnSizes, FileRowPlaceholderAndRemoveCircle) {
    WindowFixture f;
    MainWindow& w = *f.window;
    f.files->next = {f.scratch / "a.jpg"};
    w.addFilesActions().addFilesAction()->trigger();
    // Waits until the one item is listed and adding has ended, so that index(0) exists before it
    // is painted.
    ASSERT_TRUE(waitUntil([&] { return w.viewModel().items().size() == 1 && !w.viewModel().isAddingFiles(); },
                          kUiWait));

    // The first row is painted off screen into a white image one row tall, so colours drawn with
    // opacity can be compared with overWhite.
    QImage image(400, FileListDelegate::kRowHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette = w.palette();
        option.state = QStyle::State_Enabled;
        w.fileList()->itemDelegate()->paint(&painter, option, w.fileListModel()->index(0));
    }
    const QColor separator = theme::separator(w.palette());

    // The thumbnail cell is taken as 40 px square at x 12, y 6. The fill is sampled 3 px below the
    // cell's top centre, away from the symbol in its middle.
    const QRect thumb(12, 6, 40, 40);
    const QColor fill(image.pixel(thumb.center().x(), thumb.top() + 3));
    EXPECT_LE(distance(fill, overWhite(separator, 0.3)), 6) << fill.name().toStdString();
    // The symbol: whatever differs from the fill inside the cell.
    QRect drawn;
    // The scan keeps 4 px inside each edge to skip the cell's border. Any pixel more than 24 away
    // from the fill counts as symbol, and its bounding box grows with |=.
    for (int y = thumb.top() + 4; y < thumb.bottom() - 3; ++y) {
        for (int x = thumb.left() + 4; x < thumb.right() - 3; ++x) {
            if (distance(QColor(image.pixel(x, y)), fill) > 24) {
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    // A width of 8 to 15 px and a height of at most 15 px leave room for antialiasing around the
    // 14-point symbol.
    EXPECT_GE(drawn.width(), 8);
    EXPECT_LE(drawn.width(), 15);
    EXPECT_LE(drawn.height(), 15);

    const QRect remove = FileListDelegate::removeButtonRect(image.rect());
    const QColor circle(image.pixel(remove.center().x(), remove.top() + 3));
    // The remove circle is sampled 3 px below its top centre and must be the separator colour at
    // 0.4 over white.
    EXPECT_LE(distance(circle, overWhite(separator, 0.4)), 6) << circle.name().toStdString();
}

// The format card's labels above its controls: 11 px in the secondary text colour.
TEST(DrawnSizes, FormatCardSectionLabels) {
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    OutputProfileList profiles{scratch.path() / "profiles"};
    ConversionViewModelServices services;
    services.backend = std::make_shared<GateBackend>();
    services.settings = &settings;
    ConversionViewModel vm(services);
    FormatCard card(vm, profiles);
    int seen = 0;
    for (const QLabel* label : card.findChildren<QLabel*>()) {
        const QString text = label->text();
        if (text == QStringLiteral("Color") || text == QStringLiteral("Quality") ||
            text == QStringLiteral("Color detail") || text == QStringLiteral("Bit depth")) {
            EXPECT_EQ(label->font().pixelSize(), 11) << text.toStdString();
            EXPECT_EQ(label->palette().color(QPalette::WindowText), theme::secondaryText(card.palette()))
                << text.toStdString();
            ++seen;
        }
    }
    // Four matches fail if a label is missing, unless another of the four texts appears twice.
    EXPECT_EQ(seen, 4);
}

}  // namespace
}  // namespace ketro::testing
