#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/color_space.h"
#include "codecs/core/image.h"
#include "codecs/encoding/banded_rows.h"
#include "codecs/encoding/cmyk_banded_rows.h"
#include "codecs/encoding/cmyk_output.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/output_rendering.h"

namespace ketro {
namespace {

/// Grey with alpha in a grey space, every sample different from its neighbours.
Image greyWithAlpha() {
    Image image(29, 17, 2, SampleType::uint8, AlphaMode::straight, ColorSpace::graySRGB());
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            image.row(y)[2 * x] = static_cast<std::uint8_t>(x * 9 + y * 13);
            image.row(y)[2 * x + 1] = static_cast<std::uint8_t>(255 - x * 3);
        }
    }
    return image;
}

// Every row comes out as the whole frame rendered at once has it, whatever the band size and
// whatever order the rows are asked for in.
TEST(BandedRows, RowsEqualTheWholeFrameRendered) {
    const Image image = greyWithAlpha();
    for (const bool keepAlpha : {false, true}) {
        for (const SampleType type : {SampleType::uint8, SampleType::uint16}) {
            const Image whole = renderForOutput(image, ColorSpace::displayP3(), type,
                                                keepAlpha ? AlphaOutput::keep : AlphaOutput::flatten, false);
            for (const std::size_t bandBytes : {std::size_t{1}, whole.rowBytes() * 4, std::size_t{1} << 20}) {
                SCOPED_TRACE(::testing::Message() << "alpha " << keepAlpha << ", band " << bandBytes);
                BandedRows rows(image, ColorSpace::displayP3(), type, keepAlpha, bandBytes);
                ASSERT_EQ(rows.channels(), whole.channels());
                ASSERT_EQ(rows.rowBytes(), whole.rowBytes());
                std::vector<std::uint32_t> order;
                for (std::uint32_t y = 0; y < image.height(); ++y) {
                    order.push_back(y);
                }
                order.insert(order.end(), {16, 3, 9, 0, 16});
                for (const std::uint32_t y : order) {
                    EXPECT_EQ(std::memcmp(rows.row(y), whole.row(y), whole.rowBytes()), 0) << "row " << y;
                }
            }
        }
    }
}

// CMYK rows rendered a band at a time are those of the whole frame rendered at once, byte for byte,
// for either intent and a source with premultiplied alpha in a space other than the output's.
TEST(CMYKBandedRows, RowsEqualTheWholeFrameRendered) {
    Image image(31, 19, 4, SampleType::uint16, AlphaMode::premultiplied, ColorSpace::displayP3());
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        auto* row = image.rowAs<std::uint16_t>(y);
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            const auto alpha = static_cast<std::uint16_t>(65535 - x * 2000);
            row[4 * x] = static_cast<std::uint16_t>((x * 2111 + y * 977) % 65536 * alpha / 65535);
            row[4 * x + 1] = static_cast<std::uint16_t>((y * 3001) % 65536 * alpha / 65535);
            row[4 * x + 2] = static_cast<std::uint16_t>((x * 503 + 7000) % 65536 * alpha / 65535);
            row[4 * x + 3] = alpha;
        }
    }
    const auto cmykSpace = defaultCMYKColorSpace();
    ASSERT_NE(cmykSpace, nullptr);
    for (const bool relative : {false, true}) {
        EncodeSettings settings;
        settings.colorProfile = OutputColorProfile::cmyk;
        settings.cmykRelativeColorimetric = relative;
        const Image whole = renderCMYKForOutput(image, settings, cmykSpace);
        for (const std::size_t bandBytes : {std::size_t{1}, whole.rowBytes() * 4, std::size_t{1} << 20}) {
            SCOPED_TRACE(::testing::Message() << "relative " << relative << ", band " << bandBytes);
            CMYKBandedRows rows(image, settings, cmykSpace, bandBytes);
            ASSERT_EQ(rows.rowBytes(), whole.rowBytes());
            for (const std::uint32_t y : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 18u, 3u, 0u}) {
                EXPECT_EQ(std::memcmp(rows.row(y), whole.row(y), whole.rowBytes()), 0) << "row " << y;
            }
        }
    }
}

}  // namespace
}  // namespace ketro
