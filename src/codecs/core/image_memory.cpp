/*
 * Computes saturating byte counts for pixel blocks and compares them, together with already-held
 * bytes, against the calling thread's memory budget. When the budget is exceeded it throws, giving
 * the sizes in decimal megabytes.
 */
#include "codecs/core/image_memory.h"

#include <charconv>
#include <limits>
#include <string>

#include "codecs/core/conversion_error.h"
#include "platform/memory_budget.h"

namespace ketro {

namespace {

constexpr std::uint64_t kMegabyte = 1'000'000;

// 24 characters is enough for the 20 digits of the largest uint64 value.
std::string decimal(std::uint64_t value) {
    char text[24];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    return {text, result.ptr};
}

}  // namespace

std::uint64_t imageBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel) noexcept {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // An empty block costs nothing and so always passes the budget check.
    if (width == 0 || height == 0 || bytesPerPixel == 0) {
        return 0;
    }
    // Tests width × height for overflow by division before multiplying; on overflow the result
    // saturates at the maximum.
    if (width > most / height) {
        return most;
    }
    const std::uint64_t pixels = width * height;
    return pixels > most / bytesPerPixel ? most : pixels * bytesPerPixel;
}

void checkImageMemory(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel) {
    checkImageMemory(width, height, bytesPerPixel, 0);
}

void checkImageMemory(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                      std::uint64_t heldBytes) {
    const std::uint64_t pixelBytes = imageBytes(width, height, bytesPerPixel);
    // Adding held bytes saturates too, so a huge request can never wrap into a small one.
    const std::uint64_t needed = pixelBytes > std::numeric_limits<std::uint64_t>::max() - heldBytes
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : pixelBytes + heldBytes;
    const std::uint64_t available = memoryBudget();
    if (needed <= available) {
        return;
    }
    // Rounded so that the two figures never read as equal: what is needed up, what is left down.
    const std::uint64_t neededMB = needed / kMegabyte + (needed % kMegabyte != 0 ? 1 : 0);
    // For example, 2,000,001 bytes needed against 1,999,999 available reads as 3 MB needed and 1
    // MB available.
    throw ConversionError::writeFailed("Too large to convert: " + decimal(width) + " × " + decimal(height) +
                                       " pixels need " + decimal(neededMB) + " MB of memory, more than the " +
                                       decimal(available / kMegabyte) + " MB available.");
}

}  // namespace ketro
