#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/core/color_space.h"
#include "codecs/core/image.h"
#include "codecs/encoding/output_rendering.h"
#include "codecs/png/png_decoder.h"
#include "codecs/png/png_encoder.h"

namespace ketro {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// The samples of a PNG as decoded (16-bit in host order), rows top to bottom.
Bytes samplesOf(const Bytes& file) {
    const decoding::DecodedPixels decoded = decoding::decodePNG(file);
    return {decoded.image.data(), decoded.image.data() + decoded.image.byteSize()};
}

/// A grey (+ alpha) picture in a grey space whose samples change from pixel to pixel and row to row.
Image greyPicture(bool alpha, SampleType type) {
    Image image(37, 23, alpha ? 2 : 1, type, alpha ? AlphaMode::straight : AlphaMode::none,
                ColorSpace::graySRGB());
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            const std::size_t at = static_cast<std::size_t>(x) * static_cast<std::size_t>(image.channels());
            const auto value = static_cast<std::uint16_t>((x * 1789 + y * 4099) % 65536);
            const auto opacity = static_cast<std::uint16_t>(65535 - (x * 700 % 30000));
            if (type == SampleType::uint8) {
                image.row(y)[at] = static_cast<std::uint8_t>(value >> 8);
                if (alpha) {
                    image.row(y)[at + 1] = static_cast<std::uint8_t>(opacity >> 8);
                }
            } else {
                image.rowAs<std::uint16_t>(y)[at] = value;
                if (alpha) {
                    image.rowAs<std::uint16_t>(y)[at + 1] = opacity;
                }
            }
        }
    }
    return image;
}

// Widening a band at a time gives exactly the pixels of the whole frame rendered at once: one row
// per band (the row filters then reach across every band edge), a few rows, and one band.
TEST(PNGBandsTest, BandedFileHoldsThePixelsOfTheWholeFrame) {
    const auto space = ColorSpace::sRGB();
    for (const bool sixteenBit : {false, true}) {
        for (const bool alpha : {false, true}) {
            const Image image = greyPicture(alpha, sixteenBit ? SampleType::uint16 : SampleType::uint8);
            const Image whole =
                renderForOutput(image, space, sixteenBit ? SampleType::uint16 : SampleType::uint8,
                                alpha ? AlphaOutput::keep : AlphaOutput::flatten, false);
            const Bytes expected(whole.data(), whole.data() + whole.byteSize());
            for (const std::size_t bandBytes : {std::size_t{1}, whole.rowBytes() * 5, std::size_t{1} << 30}) {
                SCOPED_TRACE(::testing::Message()
                             << "16-bit " << sixteenBit << ", alpha " << alpha << ", band " << bandBytes);
                const std::optional<Bytes> file = pngFileInBands(image, space, sixteenBit, alpha, bandBytes);
                ASSERT_TRUE(file.has_value());
                EXPECT_EQ(samplesOf(*file), expected);
            }
        }
    }
}

// The row filters see the real row above across band edges: rows that repeat a row of noise
// too long for deflate's window to reach compress to almost nothing only through the Up filter.
TEST(PNGBandsTest, FiltersReachAcrossBandEdges) {
    Image image(12000, 6, 1, SampleType::uint8, AlphaMode::none, ColorSpace::graySRGB());
    std::uint32_t state = 99;
    for (std::uint32_t x = 0; x < image.width(); ++x) {
        state = state * 1664525U + 1013904223U;
        image.row(0)[x] = static_cast<std::uint8_t>(state >> 24);
    }
    for (std::uint32_t y = 1; y < image.height(); ++y) {
        std::copy_n(image.row(0), image.width(), image.row(y));
    }
    const std::size_t rowBytes = std::size_t{image.width()} * 3;
    const std::optional<Bytes> file = pngFileInBands(image, ColorSpace::sRGB(), false, false, 1);
    ASSERT_TRUE(file.has_value());
    EXPECT_LT(file->size(), rowBytes * 2) << "one row of noise, then rows filtered against it";
}

}  // namespace
}  // namespace ketro
