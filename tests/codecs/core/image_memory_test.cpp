/*
 * Tests image memory accounting. imageBytes multiplies width, height and bytes per pixel,
 * saturating at the largest 64-bit value. checkImageMemory compares that product with the budget
 * set by ScopedMemoryBudget and throws a ConversionError with a readable message. Constructing an
 * Image applies the same limit.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image.h"
#include "codecs/core/image_memory.h"
#include "platform/memory_budget.h"

namespace ketro {
namespace {

TEST(ImageMemory, BytesSaturateInsteadOfWrapping) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // 22000 × 22000 × 3 = 1,452,000,000, well inside 64 bits, so the exact product comes back.
    EXPECT_EQ(imageBytes(22000, 22000, 3), 1'452'000'000u);
    // 2^32 × 2^32 = 2^64 is one past the largest value, and 2^31 × 2^31 × 8 = 2^65; both must
    // clamp rather than wrap to a small number.
    EXPECT_EQ(imageBytes(std::uint64_t{1} << 32U, std::uint64_t{1} << 32U, 1), most);
    EXPECT_EQ(imageBytes(std::uint64_t{1} << 31U, std::uint64_t{1} << 31U, 8), most);
    EXPECT_EQ(imageBytes(0, 10, 4), 0u);
}

TEST(ImageMemory, RefusesMoreThanTheBudgetWithAReadableReason) {
    const ScopedMemoryBudget budget(10'000'000);
    // 2500 × 1000 × 4 = 10,000,000 bytes equals the budget and passes, while 5 bytes per pixel
    // needs 12,500,000, shown as 13 MB in the message.
    EXPECT_NO_THROW(checkImageMemory(2500, 1000, 4));  // exactly the budget
    try {
        checkImageMemory(2500, 1000, 5);
        FAIL() << "not refused";
    } catch (const ConversionError& error) {
        EXPECT_EQ(
            error.description(),
            "Too large to convert: 2500 × 1000 pixels need 13 MB of memory, more than the 10 MB available.");
    }
}

TEST(ImageMemory, ImagesAreNeverAllocatedBeyondTheBudget) {
    const ScopedMemoryBudget budget(1'000'000);
    // 500 × 500 × 4 one-byte samples is exactly 1,000,000. Sixteen-bit samples double that, as
    // does 1000 × 1000 × 1 × 2, so both must throw.
    EXPECT_NO_THROW(Image(500, 500, 4, SampleType::uint8, AlphaMode::straight));
    EXPECT_THROW(Image(500, 500, 4, SampleType::uint16, AlphaMode::straight), ConversionError);
    EXPECT_THROW(Image(1000, 1000, 1, SampleType::uint16, AlphaMode::none), ConversionError);
}

}  // namespace
}  // namespace ketro
