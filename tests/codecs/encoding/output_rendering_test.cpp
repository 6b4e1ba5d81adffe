/*
 * Checks how an image is turned into the pixels an encoder writes. renderForOutput always builds a
 * new image in the target colour space, sample type and alpha handling. prepareForOutput borrows
 * the source when none of these change. prepareOwnedForOutput takes a moved source and hands it
 * back unchanged or rendered. Each test builds a small image, picks one alpha policy (flatten,
 * keep or keepWhenTransparent) and reads back channels, alpha mode and sample values.
 */
#include "codecs/encoding/output_rendering.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"

namespace ketro {
namespace {

// Builds a 2x1 four-channel 8-bit sRGB image whose two pixels hold the same samples, so a result
// can be read at pixel 0.
Image rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a,
            AlphaMode mode = AlphaMode::straight) {
    Image image(2, 1, 4, SampleType::uint8, mode, ColorSpace::sRGB());
    for (std::uint32_t x = 0; x < 2; ++x) {
        std::uint8_t* p = image.row(0) + 4 * x;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    return image;
}

// Flattening onto black scales each colour by alpha: with alpha 128, 200 becomes about 200 × 128 /
// 255 ≈ 100, 100 becomes 50 and 50 becomes 25. The tolerance of 1 absorbs rounding.
TEST(RenderForOutput, FlatteningCompositesOntoBlack) {
    const Image out = renderForOutput(rgba8(200, 100, 50, 128), ColorSpace::sRGB(), SampleType::uint8,
                                      AlphaOutput::flatten, false);
    ASSERT_EQ(out.channels(), 3);
    EXPECT_FALSE(out.hasAlpha());
    EXPECT_NEAR(out.row(0)[0], 100, 1);
    EXPECT_NEAR(out.row(0)[1], 50, 1);
    EXPECT_NEAR(out.row(0)[2], 25, 1);
}

// With alpha below 255, keepWhenTransparent keeps the fourth channel, and straight colour passes
// through unscaled.
TEST(RenderForOutput, KeepsStraightAlphaWhenTransparent) {
    const Image out = renderForOutput(rgba8(200, 100, 50, 128), ColorSpace::sRGB(), SampleType::uint8,
                                      AlphaOutput::keepWhenTransparent, false);
    ASSERT_EQ(out.channels(), 4);
    EXPECT_EQ(out.alphaMode(), AlphaMode::straight);
    EXPECT_EQ(out.row(0)[0], 200);
    EXPECT_EQ(out.row(0)[3], 128);
}

// Premultiplied colour is divided by alpha on the way out: 100 × 255 / 128 ≈ 199.2, so about 199.
TEST(RenderForOutput, PremultipliedSourceComesOutStraight) {
    const Image out = renderForOutput(rgba8(100, 50, 25, 128, AlphaMode::premultiplied), ColorSpace::sRGB(),
                                      SampleType::uint8, AlphaOutput::keep, false);
    ASSERT_EQ(out.channels(), 4);
    EXPECT_NEAR(out.row(0)[0], 199, 1);
    EXPECT_EQ(out.row(0)[3], 128);
}

// Under keepWhenTransparent, an image whose alpha is 255 everywhere loses its alpha channel. Under
// keep, even a source with no alpha gains one, filled with the output type's maximum, 65535 for 16
// bits.
TEST(RenderForOutput, OpaqueAlphaIsDroppedUnlessKept) {
    const Image dropped = renderForOutput(rgba8(1, 2, 3, 255), ColorSpace::sRGB(), SampleType::uint8,
                                          AlphaOutput::keepWhenTransparent, false);
    EXPECT_EQ(dropped.channels(), 3);
    Image rgb(1, 1, 3, SampleType::uint8, AlphaMode::none, nullptr);
    const Image kept = renderForOutput(rgb, ColorSpace::sRGB(), SampleType::uint16, AlphaOutput::keep, false);
    ASSERT_EQ(kept.channels(), 4);
    EXPECT_EQ(kept.rowAs<std::uint16_t>(0)[3], 65535);
}

TEST(RenderForOutput, ConvertsIntoTheTargetSpace) {
    // Pure sRGB green is not pure green in Adobe RGB; white stays white.
    Image image(2, 1, 3, SampleType::uint8, AlphaMode::none, ColorSpace::sRGB());
    // The first pixel (samples 0–2) is pure green and the second (samples 3–5) white. In Adobe RGB
    // the green needs some red and blue, so samples 0 and 2 rise above 0, while white stays at or
    // near 255.
    image.row(0)[1] = 255;
    image.row(0)[3] = image.row(0)[4] = image.row(0)[5] = 255;
    const Image out =
        renderForOutput(image, ColorSpace::adobeRGB(), SampleType::uint8, AlphaOutput::flatten, true);
    EXPECT_TRUE(out.colorSpace()->sameAs(*ColorSpace::adobeRGB()));
    EXPECT_GT(out.row(0)[0], 0);
    EXPECT_GT(out.row(0)[2], 0);
    EXPECT_GE(out.row(0)[3], 254);
    EXPECT_GE(out.row(0)[5], 254);
}

// The test expects the very object passed in to come back when space, type and alpha need nothing.
// This holds even though this source has no colour space and the target is sRGB. A change of space
// or a wider sample type makes a new image.
TEST(PrepareForOutput, BorrowsAnImageThatNeedsNoChange) {
    const Image rgb(4, 4, 3, SampleType::uint8, AlphaMode::none, nullptr);
    EXPECT_EQ(
        &prepareForOutput(rgb, ColorSpace::sRGB(), SampleType::uint8, AlphaOutput::flatten, false).image(),
        &rgb);
    const auto converted =
        prepareForOutput(rgb, ColorSpace::displayP3(), SampleType::uint8, AlphaOutput::flatten, false);
    EXPECT_NE(&converted.image(), &rgb);
    EXPECT_TRUE(converted.image().colorSpace()->sameAs(*ColorSpace::displayP3()));
    const auto widened =
        prepareForOutput(rgb, ColorSpace::sRGB(), SampleType::uint16, AlphaOutput::flatten, false);
    EXPECT_EQ(widened.image().sampleType(), SampleType::uint16);
    // A fully transparent source is borrowed under keepWhenTransparent, but flattening must build
    // a three-channel copy.
    const Image transparent = rgba8(1, 2, 3, 0);
    EXPECT_EQ(&prepareForOutput(transparent, ColorSpace::sRGB(), SampleType::uint8,
                                AlphaOutput::keepWhenTransparent, false)
                   .image(),
              &transparent);
    EXPECT_EQ(
        prepareForOutput(transparent, ColorSpace::sRGB(), SampleType::uint8, AlphaOutput::flatten, false)
            .image()
            .channels(),
        3);
}

// A source given up comes back itself, samples unmoved, when nothing needs to change, and as its
// rendering otherwise.
TEST(PrepareOwnedForOutput, ReturnsTheSourceItselfWhenNothingChanges) {
    Image rgb(4, 4, 3, SampleType::uint8, AlphaMode::none, nullptr);
    // The sample pointer is taken before the move, so the result can be checked to own the same
    // buffer rather than a copy.
    const std::uint8_t* samples = rgb.data();
    const Image same = prepareOwnedForOutput(std::move(rgb), ColorSpace::sRGB(), SampleType::uint8,
                                             AlphaOutput::flatten, false);
    EXPECT_EQ(same.data(), samples);
    // When something does change, the owned path must produce exactly the bytes renderForOutput
    // produces for the same input.
    const Image converted = prepareOwnedForOutput(rgba8(200, 10, 10, 128), ColorSpace::displayP3(),
                                                  SampleType::uint8, AlphaOutput::keepWhenTransparent, false);
    const Image expected = renderForOutput(rgba8(200, 10, 10, 128), ColorSpace::displayP3(),
                                           SampleType::uint8, AlphaOutput::keepWhenTransparent, false);
    ASSERT_EQ(converted.byteSize(), expected.byteSize());
    EXPECT_EQ(std::memcmp(converted.data(), expected.data(), expected.byteSize()), 0);
    EXPECT_TRUE(converted.colorSpace()->sameAs(*ColorSpace::displayP3()));
}

TEST(RenderForOutput, EmptyImageFailsWithTheRenderMessage) {
    // An empty image cannot be rendered. The failure surfaces as a ConversionError with the
    // generic rendering description.
    try {
        (void)renderForOutput(Image(), ColorSpace::sRGB(), SampleType::uint8, AlphaOutput::flatten, false);
        FAIL();
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.description(), "Rendering the image for output failed");
    }
}

}  // namespace
}  // namespace ketro
