#include "codecs/heic/heif_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/core/conversion_error.h"
#include "platform/memory_budget.h"
#include "support/peak_memory.h"

namespace ketro {
namespace {

std::vector<std::uint8_t> fuzzInput(const std::string& name) {
    std::ifstream in(std::string(KETRO_FUZZ_INPUTS_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Expects `file` refused with a description that begins with `refusal`, having taken far less
/// memory than the 256 MiB the tests' budget gives (run under that budget).
void expectRefusedUnread(const std::vector<std::uint8_t>& file, const std::string& refusal) {
    ASSERT_TRUE(testing::restartPeakResident());
    const std::uint64_t before = testing::peakResidentBytes();
    try {
        static_cast<void>(decoding::decodeHEIF(file));
        ADD_FAILURE() << "decoded";
    } catch (const ConversionError& error) {
        EXPECT_THAT(error.description(), ::testing::StartsWith(refusal));
    }
    EXPECT_LT(testing::peakResidentBytes() - before, std::uint64_t{256} << 20U);
}

// A grid image is drawn on the canvas its description gives, which libheif allocates whatever the
// size box says: the fuzzer's input, whose size box gives 6 × 4 pixels and whose grid 18757 ×
// 20036, is refused by the canvas before anything is decoded (libheif took 6.6 GB and a minute
// over it); the seed it came from, whose canvas is its size, decodes.
TEST(HEIFDecoderTest, GridCanvasIsWeighedBeforeDecoding) {
    const ScopedMemoryBudget budget(std::uint64_t{256} << 20U);
    const std::vector<std::uint8_t> claim =
        fuzzInput("regressions/decode_standard_image/oom-30241d346689f6a75fc622e56d4c1cb595b07c75");
    ASSERT_FALSE(claim.empty());
    expectRefusedUnread(claim, "Too large to convert: 18757 × 20036 pixels");

    const std::vector<std::uint8_t> seed = fuzzInput("corpus/decode_standard_image/rgb.heic");
    ASSERT_FALSE(seed.empty());
    const decoding::DecodedPixels decoded = decoding::decodeHEIF(seed);
    EXPECT_EQ(decoded.image.width(), 6U);
    EXPECT_EQ(decoded.image.height(), 4U);
}

/// `grid` (the seed: a 'grid' primary item of one tile, its description in 'idat') with that item
/// made an overlay ('iovl') of its tile on a `width` × `height` canvas. An overlay's description is
/// longer than a grid's, so it moves to a 'free' box at the end of the file, where the item's
/// location (construction method 0, file offsets) now points.
std::vector<std::uint8_t> overlayOnCanvas(std::vector<std::uint8_t> grid, std::uint16_t width,
                                          std::uint16_t height) {
    const auto find = [&grid](std::string_view tag) {
        return static_cast<std::size_t>(std::search(grid.begin(), grid.end(), tag.begin(), tag.end()) -
                                        grid.begin());
    };
    const auto put = [&grid](std::size_t at, std::uint64_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            grid[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
        }
    };
    std::copy_n("iovl", 4, grid.begin() + static_cast<std::ptrdiff_t>(find("grid")));
    // 'iloc' version 1 with 4-byte offsets, lengths and base offsets; after its count, the tile's
    // entry (20 bytes), then the grid's: ID, construction method, data reference, base offset,
    // extent count, extent offset, extent length.
    const std::size_t entry = find("iloc") + 4 + 4 + 2 + 2 + 20;
    const std::size_t description = grid.size() + 8;
    put(entry + 2, 0, 2);
    put(entry + 6, description, 4);
    // Version 0, flags 0 (16-bit fields), four fill values, the canvas, and the tile's offset.
    const std::vector<std::uint8_t> overlay = {0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               static_cast<std::uint8_t>(width >> 8U),
                                               static_cast<std::uint8_t>(width),
                                               static_cast<std::uint8_t>(height >> 8U),
                                               static_cast<std::uint8_t>(height),
                                               0,
                                               0,
                                               0,
                                               0};
    put(entry + 16, overlay.size(), 4);
    const std::size_t box = grid.size();
    grid.resize(box + 8);
    put(box, 8 + overlay.size(), 4);
    std::copy_n("free", 4, grid.begin() + static_cast<std::ptrdiff_t>(box + 4));
    grid.insert(grid.end(), overlay.begin(), overlay.end());
    return grid;
}

// An overlay's canvas is weighed as a grid's is: the seed made an overlay whose canvas is the
// fuzzer's 18757 × 20036 is refused before anything is decoded; on a canvas of its own size it
// decodes.
TEST(HEIFDecoderTest, OverlayCanvasIsWeighedBeforeDecoding) {
    const ScopedMemoryBudget budget(std::uint64_t{256} << 20U);
    const std::vector<std::uint8_t> seed = fuzzInput("corpus/decode_standard_image/rgb.heic");
    ASSERT_FALSE(seed.empty());
    const decoding::DecodedPixels decoded = decoding::decodeHEIF(overlayOnCanvas(seed, 6, 4));
    EXPECT_EQ(decoded.image.width(), 6U);
    EXPECT_EQ(decoded.image.height(), 4U);

    expectRefusedUnread(overlayOnCanvas(seed, 18757, 20036), "Too large to convert: 18757 × 20036 pixels");
}

}  // namespace
}  // namespace ketro
