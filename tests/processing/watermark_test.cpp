/*
 * Checks the watermark step: where a logo or a text lands, how big a logo is drawn, the
 * single-pixel blend formulas, how a logo is composited in each working encoding, which settings
 * draw what, how text is measured, placed and coloured, how font names resolve, and that absurd
 * numbers skip a part instead of drawing it. Placement works in y-up coordinates from the item's
 * lower-left corner, while the pixel checks read rows as the image stores them, counted from the
 * top. Samples are read through `at`, and blended values are mostly compared within one code.
 */
#include "processing/watermark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "codecs/core/color_space.h"
#include "installed_fonts.h"
#include "processing/text_renderer.h"
#include "raw_fixture.h"

namespace ketro {
namespace {

// One anchor with its horizontal and vertical offsets, as fractions of the image's width and
// height, and the lower-left corner the placement must give.
struct PlacementCase {
    WatermarkPosition position;
    double offsetX;
    double offsetY;
    WatermarkPoint expected;
};

class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, AnchorsTheLowerLeftCorner) {
    // A 600 x 300 item on a 6000 x 4000 image.
    const PlacementCase& c = GetParam();
    EXPECT_EQ(watermarkOrigin(c.position, 6000, 4000, 600, 300, c.offsetX, c.offsetY), c.expected);
}

// Worked numbers: bottomRight gives x = 6000 − 600 − 0.02 × 6000 = 5280 and y = 0.02 × 4000 = 80;
// topLeft gives y = 4000 − 300 − 80 = 3620; a centred axis gives (6000 − 600) / 2 = 2700 or (4000
// − 300) / 2 = 1850 and ignores that axis's offset, as the centre case with 0.3 and −0.1 shows.
INSTANTIATE_TEST_SUITE_P(
    NineAnchors, PlacementTable,
    ::testing::Values(PlacementCase{WatermarkPosition::bottomRight, 0.02, 0.02, {5280, 80}},
                      PlacementCase{WatermarkPosition::center, 0.02, 0.02, {2700, 1850}},
                      PlacementCase{WatermarkPosition::center, 0.3, -0.1, {2700, 1850}},
                      PlacementCase{WatermarkPosition::topLeft, 0.02, 0.02, {120, 3620}},
                      PlacementCase{WatermarkPosition::topCenter, 0.02, 0.02, {2700, 3620}},
                      PlacementCase{WatermarkPosition::topRight, 0.02, 0.02, {5280, 3620}},
                      PlacementCase{WatermarkPosition::middleLeft, 0.02, 0.02, {120, 1850}},
                      PlacementCase{WatermarkPosition::middleRight, 0.02, 0.02, {5280, 1850}},
                      PlacementCase{WatermarkPosition::bottomLeft, 0.02, 0.02, {120, 80}},
                      PlacementCase{WatermarkPosition::bottomCenter, 0.02, 0.02, {2700, 80}}));

// The logo's longer side becomes the fraction times the shorter image side, 0.15 × 4000 = 600, and
// the other side is scaled by the same factor, so 400 × 200 gives 600 × 300.
TEST(Watermark, LogoKeepsItsProportionsWithTheLongerSideAFractionOfTheShorterImageSide) {
    const auto wide = placedLogoSize(6000, 4000, 400, 200, 0.15);
    ASSERT_TRUE(wide.has_value());
    EXPECT_DOUBLE_EQ(wide->width, 600);
    EXPECT_DOUBLE_EQ(wide->height, 300);
    const auto tall = placedLogoSize(6000, 4000, 200, 400, 0.15);
    ASSERT_TRUE(tall.has_value());
    EXPECT_DOUBLE_EQ(tall->width, 300);
    EXPECT_DOUBLE_EQ(tall->height, 600);
    // A NaN or negative fraction, or a logo with zero width, gives no size at all.
    EXPECT_FALSE(placedLogoSize(6000, 4000, 200, 400, std::nan("")).has_value());
    EXPECT_FALSE(placedLogoSize(6000, 4000, 200, 400, -0.1).has_value());
    EXPECT_FALSE(placedLogoSize(6000, 4000, 0, 400, 0.1).has_value());
}

TEST(Watermark, BlendFormulasOnSinglePixels) {
    // Screen is 1 − (1 − a)(1 − b): 0.5 and 0.5 give 1 − 0.25 = 0.75; black leaves the image,
    // white gives white.
    EXPECT_FLOAT_EQ(blendScreen(0.5f, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(blendScreen(0.0f, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(blendScreen(1.0f, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(blendMultiply(0.5f, 0.5f, 1.0f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(blendMultiply(0.0f, 0.7f, 0.0f, 1.0f), 0.7f);  // transparent source: image
    // Matches the product of source and image (0.25 × 0.5) plus the image weighted by one minus
    // the source alpha (0.5 × 0.5).
    EXPECT_FLOAT_EQ(blendMultiply(0.25f, 0.5f, 0.5f, 1.0f), 0.125f + 0.25f);
    // 0.4 at alpha 0.5 over 0.8 gives 0.4 + 0.8 × 0.5 = 0.8, which matches a source already
    // multiplied by its alpha.
    EXPECT_FLOAT_EQ(blendSourceOver(0.4f, 0.8f, 0.5f), 0.8f);
    EXPECT_FLOAT_EQ(blendSourceOver(0.0f, 0.8f, 0.0f), 0.8f);
}

// A uniform image of value v; with four channels the alpha is straight and also v, otherwise there
// is no alpha.
Image grey(std::uint32_t w, std::uint32_t h, std::uint8_t v, int channels = 3) {
    Image image(w, h, channels, SampleType::uint8, channels == 4 ? AlphaMode::straight : AlphaMode::none);
    std::fill(image.data(), image.data() + image.byteSize(), v);
    return image;
}

// On a 100 × 100 image the logo's longer side is 0.1 × 100 = 10 px, so it covers columns 0..9 of
// rows 90..99 in stored order.
WatermarkSettings logoSettings() {
    WatermarkSettings s;
    s.isEnabled = true;
    s.mode = WatermarkMode::image;
    s.imageSizePercent = 0.1;
    s.logoPosition = WatermarkPosition::bottomLeft;
    s.offsetXPercent = 0.0;
    s.offsetYPercent = 0.0;
    s.opacity = 1.0;
    return s;
}

// Sample c of pixel (x, y), with y counted from the top row as stored.
int at(const Image& image, std::uint32_t x, std::uint32_t y, int c = 0) {
    return image.row(y)[x * static_cast<std::uint32_t>(image.channels()) + static_cast<std::uint32_t>(c)];
}

// A 10 x 10 logo on a 100 x 100 grey image, on encoded values so that the formulas read directly.
struct LogoCase {
    WatermarkBlendMode blend;
    double opacity;
    int expected;
};

class LogoBlendTable : public ::testing::TestWithParam<LogoCase> {};

// A 20 × 20 logo scaled to 10 × 10: (5, 95) and (0, 90) lie inside it, while (10, 95) and (5, 89)
// lie one past its right and top edges and keep 128.
TEST_P(LogoBlendTable, CombinesInsideTheLogoOnly) {
    const LogoCase& c = GetParam();
    WatermarkSettings s = logoSettings();
    s.blendMode = c.blend;
    s.opacity = c.opacity;
    const Image result =
        compositeLogoWatermark(grey(100, 100, 128), grey(20, 20, 64), s, WorkingEncoding::sRGBEncoded);
    ASSERT_EQ(result.width(), 100u);
    EXPECT_NEAR(at(result, 5, 95), c.expected, 1);
    EXPECT_NEAR(at(result, 0, 90), c.expected, 1);
    EXPECT_EQ(at(result, 10, 95), 128);
    EXPECT_EQ(at(result, 5, 89), 128);
}

// Worked on codes 128 (image) and 64 (logo): normal at 0.5 gives (64 + 128) / 2 = 96, multiply 64
// × 128 / 255 ≈ 32, screen 255 − 191 × 127 / 255 ≈ 160; an opacity of 2.0 gives the same as 1.0.
INSTANTIATE_TEST_SUITE_P(Blends, LogoBlendTable,
                         ::testing::Values(LogoCase{WatermarkBlendMode::normal, 1.0, 64},
                                           LogoCase{WatermarkBlendMode::normal, 0.5, 96},
                                           LogoCase{WatermarkBlendMode::multiply, 1.0, 32},
                                           LogoCase{WatermarkBlendMode::screen, 1.0, 160},
                                           LogoCase{WatermarkBlendMode::screen, 2.0, 160}));

TEST(Watermark, RemovedBackgroundKeepsDarkPartsAndDropsWhiteEvenWithMultiply) {
    // A white 20 × 20 logo with a black bar on rows 4..15; scaled to 10 px the bar covers image
    // rows 92..97, so (5, 95) lies on the bar and (5, 90) on the white ground.
    Image logo = grey(20, 20, 255);
    for (std::uint32_t x = 0; x < 20; ++x) {
        for (std::uint32_t y = 4; y < 16; ++y) {
            std::fill(logo.row(y) + x * 3, logo.row(y) + x * 3 + 3, 0);
        }
    }
    WatermarkSettings s = logoSettings();
    s.removeBackground = true;
    s.blendMode = WatermarkBlendMode::multiply;  // not used with the background removed
    const Image result = compositeLogoWatermark(grey(100, 100, 100), logo, s, WorkingEncoding::sRGBEncoded);
    EXPECT_NEAR(at(result, 5, 90), 100, 1);  // white ground: alpha 0.001
    EXPECT_NEAR(at(result, 5, 95), 0, 1);    // black bar: opaque
}

TEST(Watermark, LogoPushedPastTheEdgeIsCroppedToTheImage) {
    WatermarkSettings s = logoSettings();
    // −0.05 of 100 px puts the logo's lower-left corner at (−5, −5), half of it off the image on
    // each axis.
    s.offsetXPercent = -0.05;
    s.offsetYPercent = -0.05;
    const Image result =
        compositeLogoWatermark(grey(100, 100, 128), grey(10, 10, 0), s, WorkingEncoding::linearLight);
    // The part past the edge is dropped, not the image enlarged.
    EXPECT_EQ(result.width(), 100u);
    EXPECT_EQ(result.height(), 100u);
    // Only the logo's upper right quarter (columns 0..4, rows 95..99) lies on the image.
    EXPECT_EQ(at(result, 4, 99), 0);
    EXPECT_EQ(at(result, 0, 95), 0);
    EXPECT_EQ(at(result, 5, 99), 128);
    EXPECT_EQ(at(result, 4, 94), 128);
}

TEST(Watermark, GreyImageBecomesColourWhereALogoIsDrawn) {
    // A red logo: only the first sample of each pixel is set. On the 50 × 50 single-channel image
    // it becomes 5 px, columns 0..4 of rows 45..49.
    Image logo(4, 4, 3, SampleType::uint8, AlphaMode::none);
    for (std::size_t i = 0; i < logo.byteSize(); i += 3) {
        logo.data()[i] = 255;
    }
    const Image result =
        compositeLogoWatermark(grey(50, 50, 90, 1), logo, logoSettings(), WorkingEncoding::linearLight);
    ASSERT_EQ(result.colorChannels(), 3);
    EXPECT_GT(at(result, 2, 48, 0), 250);
    EXPECT_LT(at(result, 2, 48, 1), 5);
    // Outside the logo every channel of the result carries the former grey value.
    EXPECT_NEAR(at(result, 30, 10, 1), 90, 1);
}

TEST(Watermark, ModesDecideWhatIsDrawn) {
    // A default WatermarkSettings draws nothing until isEnabled is set; `changed` looks for any
    // sample other than the ground's 200.
    WatermarkSettings s;
    s.text = "Ketro";
    s.fontSizePercent = 0.2;
    s.colorR = s.colorG = s.colorB = 0.0;
    s.opacity = 1.0;
    const auto changed = [](const Image& image) {
        return std::any_of(image.data(), image.data() + image.byteSize(),
                           [](std::uint8_t v) { return v != 200; });
    };
    EXPECT_FALSE(changed(applyWatermark(grey(120, 80, 200), s, WorkingEncoding::linearLight)));  // disabled
    s.isEnabled = true;
    EXPECT_TRUE(changed(applyWatermark(grey(120, 80, 200), s, WorkingEncoding::linearLight)));

    s.mode = WatermarkMode::image;  // no logo bytes
    EXPECT_FALSE(changed(applyWatermark(grey(120, 80, 200), s, WorkingEncoding::linearLight)));
    s.imageData = std::vector<std::uint8_t>{1, 2, 3, 4};  // not an image
    EXPECT_FALSE(changed(applyWatermark(grey(120, 80, 200), s, WorkingEncoding::linearLight)));
    s.mode = WatermarkMode::both;  // the text is still drawn
    EXPECT_TRUE(changed(applyWatermark(grey(120, 80, 200), s, WorkingEncoding::linearLight)));

    // Mode both with a PNG logo and an empty text draws the logo only, at the bottom left.
    s.text.clear();
    // An 8 × 8 black PNG; 0.25 × 80 (the shorter side) = 20 px, so it covers columns 0..19 of rows
    // 60..79.
    s.imageData = testing::encodePng(grey(8, 8, 0));
    s.imageSizePercent = 0.25;
    s.logoPosition = WatermarkPosition::bottomLeft;
    s.offsetXPercent = s.offsetYPercent = 0.0;
    const Image logoOnly = applyWatermark(grey(120, 80, 200), s, WorkingEncoding::linearLight);
    EXPECT_EQ(at(logoOnly, 5, 75), 0);
    EXPECT_EQ(at(logoOnly, 60, 20), 200);
}

TEST(Watermark, TextLiesInsideItsMeasuredRectangleOnTheAnchor) {
    WatermarkSettings s;
    s.isEnabled = true;
    s.text = "Ketro Ag";
    s.fontName = "DejaVu Sans";
    // Font size is a fraction of the shorter image side; the offsets 0.02 give 0.02 × 400 = 8 px
    // from the left and 0.02 × 300 = 6 px from the top.
    s.fontSizePercent = 0.1;  // 30 px on a 400 x 300 image
    s.colorR = 1.0;
    s.colorG = 1.0;
    s.colorB = 1.0;
    s.opacity = 1.0;
    s.position = WatermarkPosition::topLeft;
    s.offsetXPercent = 0.02;
    s.offsetYPercent = 0.02;
    const std::optional<TextBitmap> measured = renderText(s.text, s.fontName, 30.0);
    ASSERT_TRUE(measured.has_value());
    // DejaVu Sans: line height 1.164 em; the advance width grows with the text.
    EXPECT_EQ(measured->height, 35u);
    EXPECT_GT(measured->width, 100u);
    const Image result = drawTextWatermark(grey(400, 300, 0), s, WorkingEncoding::linearLight);
    // Lower-left corner at (8, 300 - h - 6) in y-up coordinates: rows 6 .. 6 + h, columns 8 .. 8 + w.
    const std::uint32_t left = 8;
    const std::uint32_t top = 6;
    std::uint32_t inked = 0;
    std::uint32_t lowest = 0;
    for (std::uint32_t y = 0; y < 300; ++y) {
        for (std::uint32_t x = 0; x < 400; ++x) {
            if (at(result, x, y) != 0) {
                ASSERT_GE(x, left);
                ASSERT_LT(x, left + measured->width);
                ASSERT_GE(y, top);
                ASSERT_LT(y, top + measured->height);
                ++inked;
                lowest = std::max(lowest, y);
            }
        }
    }
    // Every inked pixel lay inside the measured rectangle, and enough ink was drawn to rule out an
    // empty rendering.
    EXPECT_GT(inked, 200u);
    // The descender of "g" reaches below the baseline, which lies an ascender (0.928 em) below the top.
    EXPECT_GT(lowest, top + 28);
}

TEST(Watermark, TextColourAndOpacityAreBlendedInTheWorkingEncoding) {
    WatermarkSettings s;
    s.isEnabled = true;
    s.text = "\u2588\u2588\u2588\u2588";  // full blocks give fully covered pixels
    s.fontName = "DejaVu Sans";
    s.fontSizePercent = 0.5;
    s.colorR = 1.0;
    s.colorG = 0.0;
    s.colorB = 0.0;
    s.opacity = 0.5;
    s.position = WatermarkPosition::center;
    const Image encoded = drawTextWatermark(grey(200, 100, 0), s, WorkingEncoding::sRGBEncoded);
    const Image linear = drawTextWatermark(grey(200, 100, 0), s, WorkingEncoding::linearLight);
    // Half of full red over black: 0.5 × 255 ≈ 128 in encoded values; in linear light half the
    // light, re-encoded with the sRGB curve, is ≈ 188.
    EXPECT_NEAR(at(encoded, 100, 50, 0), 128, 1);
    EXPECT_NEAR(at(linear, 100, 50, 0), 188, 1);  // half the light of red
    EXPECT_EQ(at(linear, 100, 50, 1), 0);
}

// Names match regardless of case and by PostScript name; an unknown or empty name resolves to the
// system sans-serif family.
TEST(Watermark, FontNamesResolveToInstalledOrMetricCompatibleFacesElseTheSystemFace) {
    const auto family = [](const std::string& name) {
        const auto face = resolveFont(name);
        return face ? face->family : std::string("<none>");
    };
    // What this machine has decides, as fontconfig tells it: the system face is its sans-serif.
    const std::string system = family(".AppleSystemUIFont");
    EXPECT_EQ(system, testing::systemSansFamily());
    // The faces the program's own packages install.
    EXPECT_EQ(family("DejaVu Serif"), "DejaVu Serif");
    EXPECT_EQ(family("dejavu serif"), "DejaVu Serif");
    EXPECT_EQ(family("LiberationMono"), "Liberation Mono");  // PostScript name
    // Names that may be installed, stand for a metric-compatible face (Liberation Sans for Arial,
    // Nimbus Sans for Helvetica where the PostScript font set is installed), or for nothing here.
    for (const char* name : {"Arial", "Times New Roman", "Helvetica", "Helvetica Neue", "Times", "Courier"}) {
        EXPECT_EQ(family(name), testing::expectedFamily(name).value_or(system)) << name;
    }
    EXPECT_EQ(family("No Such Font 123"), system);
    EXPECT_EQ(family(""), system);
}

TEST(Watermark, MissingFontDrawsWithTheSystemFaceAtTheSameSize) {
    const auto missing = renderText("Hello", "No Such Font", 40.0);
    const auto system = renderText("Hello", ".AppleSystemUIFont", 40.0);
    ASSERT_TRUE(missing && system);
    // A missing font gives the very bitmap of the system face: same size and same coverage, sample
    // for sample.
    EXPECT_EQ(missing->width, system->width);
    EXPECT_EQ(missing->height, system->height);
    EXPECT_EQ(missing->coverage, system->coverage);
}

TEST(Watermark, AbsurdNumbersSkipThePart) {
    WatermarkSettings s;
    s.isEnabled = true;
    s.text = "x";
    // A NaN, huge, negative or zero font size draws nothing, leaving every sample at 7.
    for (const double size : {std::nan(""), 1e12, -1.0, 0.0}) {
        s.fontSizePercent = size;
        const Image result = drawTextWatermark(grey(50, 50, 7), s, WorkingEncoding::linearLight);
        EXPECT_TRUE(std::all_of(result.data(), result.data() + result.byteSize(), [](std::uint8_t v) {
            return v == 7;
        })) << size;
    }
    s.fontSizePercent = 0.2;
    s.offsetXPercent = std::nan("");
    // A NaN offset still gives back an image of the original size.
    const Image result = drawTextWatermark(grey(50, 50, 7), s, WorkingEncoding::linearLight);
    EXPECT_EQ(result.width(), 50u);
    WatermarkSettings logo = logoSettings();
    // An absurd logo size skips the logo: the centre keeps 7 instead of the logo's 0.
    logo.imageSizePercent = 1e9;
    const Image big =
        compositeLogoWatermark(grey(50, 50, 7), grey(4, 4, 0), logo, WorkingEncoding::linearLight);
    EXPECT_EQ(at(big, 25, 25), 7);
}

TEST(Watermark, MultiLineTextStacksLines) {
    const auto one = renderText("Ketro", "DejaVu Sans", 20.0);
    const auto two = renderText("Ketro\nKetro", "DejaVu Sans", 20.0);
    ASSERT_TRUE(one && two);
    // A multi-line bitmap is as wide as its widest line and two line heights tall, 2 × 20 ×
    // 1.1640625 ≈ 46.6 rows; empty text gives no bitmap.
    EXPECT_EQ(two->width, one->width);
    EXPECT_NEAR(static_cast<double>(two->height), 2.0 * 20.0 * 1.1640625, 1.0);
    EXPECT_FALSE(renderText("", "DejaVu Sans", 20.0).has_value());
}

}  // namespace
}  // namespace ketro
