#include "codecs/core/grid_table_transform.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/core/color_space.h"

namespace ketro {
namespace {

/// Rows of pseudo-random 16-bit RGB pixels, with the ends of the range and runs of equal channels
/// (ties between the positions in a grid cell) mixed in.
std::vector<std::uint16_t> gridTestPixels(std::uint32_t pixels) {
    std::vector<std::uint16_t> samples(std::size_t{pixels} * 3);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        state = state * 1103515245u + 12345u;
        samples[i] = static_cast<std::uint16_t>(state >> 12);
    }
    const std::uint16_t specials[] = {0, 1, 2047, 2048, 32767, 32768, 65534, 65535};
    for (std::size_t p = 0; p + 1 < pixels; p += 7) {
        const std::uint16_t v = specials[p % 8];
        samples[3 * p] = v;
        samples[3 * p + 1] = (p % 3 == 0) ? v : samples[3 * p + 1];
        samples[3 * p + 2] = (p % 5 == 0) ? v : samples[3 * p + 2];
    }
    return samples;
}

// The conversion gives exactly LittleCMS's own transform's bytes, for 8- and 16-bit output, over
// rows whose widths are not whole groups of eight pixels; a pair LittleCMS does not resample into
// a table (a linear source, which it leaves unoptimised) converts through LittleCMS.
TEST(GridTableTransform, GivesLittleCMSsOwnResults) {
    struct SpacePair {
        const char* what;
        std::shared_ptr<const ColorSpace> (*source)();
        std::shared_ptr<const ColorSpace> (*target)();
        int outputBytes;
        bool table;  // whether the transform is one grid table
    };
    const std::vector<SpacePair> cases = {
        {"prophoto to srgb, 8-bit", &ColorSpace::proPhotoRGB, &ColorSpace::sRGB, 1, true},
        {"prophoto to srgb, 16-bit", &ColorSpace::proPhotoRGB, &ColorSpace::sRGB, 2, true},
        {"srgb to display p3, 8-bit", &ColorSpace::sRGB, &ColorSpace::displayP3, 1, true},
        {"linear srgb to srgb, 8-bit", &ColorSpace::linearSRGB, &ColorSpace::sRGB, 1, false},
    };
    for (const SpacePair& c : cases) {
        const CmsProfile in = c.source()->openProfile();
        const CmsProfile out = c.target()->openProfile();
        const std::uint32_t outFormat = c.outputBytes == 1 ? TYPE_RGB_8 : TYPE_RGB_16;
        const auto ours = GridTableTransform::build(in.get(), out.get(), TYPE_RGB_16, outFormat,
                                                    INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        ASSERT_NE(ours, nullptr) << c.what;
        EXPECT_EQ(ours->evaluatesTable(), c.table) << c.what;
        const CmsTransform theirs(cmsCreateTransform(in.get(), TYPE_RGB_16, out.get(), outFormat,
                                                     INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
        ASSERT_NE(theirs, nullptr) << c.what;
        for (const std::uint32_t width : {1u, 8u, 9u, 203u}) {
            const std::uint32_t rows = 301;
            const std::vector<std::uint16_t> pixels = gridTestPixels(width * rows);
            const std::size_t outStride = std::size_t{width} * 3 * static_cast<std::size_t>(c.outputBytes);
            std::vector<std::uint8_t> expected(outStride * rows);
            std::vector<std::uint8_t> actual(outStride * rows, 0xAB);
            cmsDoTransform(theirs.get(), pixels.data(), expected.data(), width * rows);
            ours->convert(reinterpret_cast<const std::uint8_t*>(pixels.data()), std::size_t{width} * 6,
                          actual.data(), outStride, width, rows);
            EXPECT_EQ(actual, expected) << c.what << ", " << width << " pixels a row";
        }
    }
}

}  // namespace
}  // namespace ketro
