/*
 * Turns a format's size limits into the one-line refusal shown to the user, or nothing when the
 * size fits. The rules are checked in a fixed order: longest side, then the narrow-side rule, then
 * total pixels. The first rule broken picks the message.
 */
#include "codecs/formats/output_size_limit.h"

#include <algorithm>
#include <limits>

#include "model/number_format.h"

namespace ketro {

namespace {

// Clamps to the int64 maximum before converting, because formatInteger takes a signed value and a
// larger uint64 would turn negative; kNoPixelLimit therefore prints as that maximum.
std::string shown(std::uint64_t value) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return formatInteger(static_cast<std::int64_t>(std::min(value, largest)));
}

}  // namespace

std::optional<std::string> outputSizeRefusal(std::string_view formatName, const OutputSizeLimit& limit,
                                             std::uint64_t width, std::uint64_t height) {
    const std::string start = "Too large for " + std::string(formatName) + ": " + shown(width) + " × " +
                              shown(height) + " pixels, more than the ";
    const std::uint64_t longer = std::max(width, height);
    const std::uint64_t shorter = std::min(width, height);
    if (longer > limit.maxSide) {
        return start + shown(limit.maxSide) + " pixels a side it can hold.";
    }
    // With narrowSide 0 no unsigned side is below it, so this rule stays off unless a format sets
    // it.
    if (shorter < limit.narrowSide && longer > limit.maxSideWhenNarrow) {
        return start + shown(limit.maxSideWhenNarrow) +
               " pixels a side it can hold when the other side is under " + shown(limit.narrowSide) +
               " pixels.";
    }
    // Both sides are within a 32-bit limit here, so the product does not overflow.
    if (width * height > limit.maxPixels) {
        return start + shown(limit.maxPixels) + " pixels it can hold.";
    }
    return std::nullopt;
}

}  // namespace ketro
