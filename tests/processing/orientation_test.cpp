/*
 * Checks that applyOrientation turns and mirrors images the way the Exif orientation values 1 to 8
 * do. The table test starts each case from the 3 x 2 image of numbered(). It compares the result's
 * size and its row-major pixels, read out by values(), with the expected ones. Further tests cover
 * multi-channel 16-bit samples, the mapping from flip codes to orientations, and a large image
 * moved on several threads. In that last test, every sample is checked against a position
 * predicted from transpose and mirror flags.
 */
#include "processing/orientation.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/thread_budget.h"

namespace ketro {
namespace {

// A 3 x 2 image whose pixel values are 1..6 row by row:
//   1 2 3
//   4 5 6
Image numbered() {
    // One uint8 channel, 3 wide and 2 high, with no alpha. Pixel (x=2, y=1) gets 1 + 1*3 + 2 = 6.
    Image image(3, 2, 1, SampleType::uint8, AlphaMode::none);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x) {
            image.row(y)[x] = static_cast<std::uint8_t>(1 + y * 3 + x);
        }
    }
    return image;
}

// Reads the pixels row by row, top row first, so each expected vector in the table lists the
// output's first row before its second.
std::vector<int> values(const Image& image) {
    std::vector<int> v;
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            v.push_back(image.row(y)[x]);
        }
    }
    return v;
}

struct OrientationCase {
    std::uint32_t orientation;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<int> pixels;
};

class OrientationTable : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(OrientationTable, TurnsAndMirrorsLikeExif) {
    const OrientationCase& c = GetParam();
    // Each case gets a fresh numbered() image, so no case sees another case's output.
    const Image result = applyOrientation(numbered(), c.orientation);
    EXPECT_EQ(result.width(), c.width);
    EXPECT_EQ(result.height(), c.height);
    EXPECT_EQ(values(result), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(AllEight, OrientationTable,
                         ::testing::Values(OrientationCase{1, 3, 2, {1, 2, 3, 4, 5, 6}},
                                           OrientationCase{2, 3, 2, {3, 2, 1, 6, 5, 4}},
                                           OrientationCase{3, 3, 2, {6, 5, 4, 3, 2, 1}},
                                           OrientationCase{4, 3, 2, {4, 5, 6, 1, 2, 3}},
                                           OrientationCase{5, 2, 3, {1, 4, 2, 5, 3, 6}},
                                           OrientationCase{6, 2, 3, {4, 1, 5, 2, 6, 3}},
                                           OrientationCase{7, 2, 3, {6, 3, 5, 2, 4, 1}},
                                           OrientationCase{8, 2, 3, {3, 6, 2, 5, 1, 4}},
                                           OrientationCase{0, 3, 2, {1, 2, 3, 4, 5, 6}},
                                           OrientationCase{9, 3, 2, {1, 2, 3, 4, 5, 6}}));

TEST(Orientation, KeepsLayoutOfWideSamples) {
    // Two pixels of four uint16 channels with straight alpha; p covers all 8 samples, which get
    // 1000 to 8000.
    Image image(2, 1, 4, SampleType::uint16, AlphaMode::straight);
    auto* p = image.rowAs<std::uint16_t>(0);
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint16_t>(1000 * (i + 1));
    }
    // Orientation 6 maps source x to output row. Pixel 0 (1000..4000) lands in row 0 and pixel 1
    // (5000..8000) in row 1, and the channel order inside each pixel is kept.
    const Image turned = applyOrientation(std::move(image), 6);
    ASSERT_EQ(turned.width(), 1u);
    ASSERT_EQ(turned.height(), 2u);
    EXPECT_EQ(turned.alphaMode(), AlphaMode::straight);
    EXPECT_EQ(turned.rowAs<std::uint16_t>(0)[0], 1000);
    EXPECT_EQ(turned.rowAs<std::uint16_t>(0)[3], 4000);
    EXPECT_EQ(turned.rowAs<std::uint16_t>(1)[0], 5000);
}

TEST(Orientation, FlipCodesGiveOrientations) {
    // Pins five flip codes to their orientations; code 2 gives 1, the same as code 0.
    EXPECT_EQ(orientationForFlip(0), 1u);
    EXPECT_EQ(orientationForFlip(3), 3u);
    EXPECT_EQ(orientationForFlip(5), 8u);
    EXPECT_EQ(orientationForFlip(6), 6u);
    EXPECT_EQ(orientationForFlip(2), 1u);
}

// Large enough to be moved in row bands on several threads: every pixel must still land where the
// orientation puts it.
TEST(Orientation, BandsOnSeveralThreadsPlaceEveryPixel) {
    const ScopedThreadBudget budget(4);
    // The width and height are unequal, so a swapped pair of sides fails the size asserts instead
    // of passing by chance.
    constexpr std::uint32_t w = 1501;
    constexpr std::uint32_t h = 1003;
    Image source(w, h, 3, SampleType::uint8, AlphaMode::none);
    const auto sample = [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
        // The value depends on x, y and the channel, so a pixel in the wrong place or a channel in
        // the wrong slot almost always differs. The sum wraps to 8 bits.
        return static_cast<std::uint8_t>((x * 7 + y * 13 + c * 101) ^ (x >> 3) ^ (y >> 2));
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                source.row(y)[x * 3 + c] = sample(x, y, c);
            }
        }
    }
    for (std::uint32_t orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // A clone is oriented each time, so source stays unchanged for the next orientation.
        const Image result = applyOrientation(source.clone(), orientation);
        const bool swap = orientation >= 5;
        ASSERT_EQ(result.width(), swap ? h : w);
        ASSERT_EQ(result.height(), swap ? w : h);
        // The expected place is found in two steps: a transpose for 5..8, then a mirror across the
        // result's own sides. For orientation 6, source (0, 0) gives dx = 0, dy = 0, then flipX
        // makes dx = 1003 - 1 = 1002: the top-right corner.
        const bool flipX = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
        const bool flipY = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
        // Mismatches are counted instead of asserted one by one, so each orientation makes a
        // single expectation.
        std::uint64_t wrong = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint32_t dx = swap ? y : x;
                std::uint32_t dy = swap ? x : y;
                dx = flipX ? result.width() - 1 - dx : dx;
                dy = flipY ? result.height() - 1 - dy : dy;
                for (std::uint32_t c = 0; c < 3; ++c) {
                    wrong += result.row(dy)[dx * 3 + c] != sample(x, y, c) ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
}  // namespace ketro
