#include "codecs/heic/heif_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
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

// A grid image is drawn on the canvas its description gives, which libheif allocates whatever the
// size box says: the fuzzer's input, whose size box gives 6 × 4 pixels and whose grid 18757 ×
// 20036, is refused by the canvas before anything is decoded (libheif took 6.6 GB and a minute
// over it); the seed it came from, whose canvas is its size, decodes.
TEST(HEIFDecoderTest, GridCanvasIsWeighedBeforeDecoding) {
    const ScopedMemoryBudget budget(std::uint64_t{256} << 20U);
    const std::vector<std::uint8_t> claim =
        fuzzInput("regressions/decode_standard_image/oom-30241d346689f6a75fc622e56d4c1cb595b07c75");
    ASSERT_FALSE(claim.empty());
    ASSERT_TRUE(testing::restartPeakResident());
    const std::uint64_t before = testing::peakResidentBytes();
    try {
        static_cast<void>(decoding::decodeHEIF(claim));
        ADD_FAILURE() << "decoded";
    } catch (const ConversionError& error) {
        EXPECT_THAT(error.description(), ::testing::StartsWith("Too large to convert: 18757 × 20036 pixels"));
    }
    EXPECT_LT(testing::peakResidentBytes() - before, std::uint64_t{256} << 20U);

    const std::vector<std::uint8_t> seed = fuzzInput("corpus/decode_standard_image/rgb.heic");
    ASSERT_FALSE(seed.empty());
    const decoding::DecodedPixels decoded = decoding::decodeHEIF(seed);
    EXPECT_EQ(decoded.image.width(), 6U);
    EXPECT_EQ(decoded.image.height(), 4U);
}

}  // namespace
}  // namespace ketro
