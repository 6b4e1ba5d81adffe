/*
 * Checks the application icon both as drawn at runtime, at the sizes the Help and About windows
 * use, and as the PNGs rendered per size into a build directory. Each image must have some mostly
 * opaque pixel, so a blank or fully transparent picture fails.
 */
#include "app/application_icon.h"

#include <gtest/gtest.h>

#include <QImage>

namespace ketro::testing {
namespace {

/// Whether some pixel is mostly opaque: a blank or fully transparent picture is no icon.
bool hasOpaquePixels(const QImage& image) {
    // Converting first lets qAlpha read alpha the same way whatever format the source image has.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) > 200) {
                return true;
            }
        }
    }
    return false;
}

TEST(ApplicationIcon, BuiltInIconDrawsAtTheWindowsSizes) {
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : {72, 80}) {  // Help, About
        const QImage image = icon.pixmap(QSize(side, side)).toImage();
        EXPECT_EQ(image.size(), QSize(side, side));
        EXPECT_TRUE(hasOpaquePixels(image)) << side;
    }
}

TEST(ApplicationIcon, RenderedInEverySizeDesktopsAskFor) {
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // The directory macro is a string literal joined to the pattern at compile time; %1 fills
        // both width and height, giving for example 48x48/com.ketro.convert.png.
        const QString path =
            QStringLiteral(KETRO_RENDERED_ICONS_DIR "/%1x%1/com.ketro.convert.png").arg(side);
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.size(), QSize(side, side)) << side;
        EXPECT_TRUE(image.hasAlphaChannel()) << side;
        EXPECT_TRUE(hasOpaquePixels(image)) << side;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << side;  // rounded corners stay see-through
    }
}

}  // namespace
}  // namespace ketro::testing
