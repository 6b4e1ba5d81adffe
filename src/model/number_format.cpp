#include "model/number_format.h"

#include <array>
#include <charconv>
#include <cmath>

namespace ketro {

std::string formatFixed(double value, int decimals) {
    // Large enough for any double in fixed notation (309 integral digits) plus the requested decimals.
    std::string buffer(static_cast<std::size_t>(330 + (decimals > 0 ? decimals : 0)), '\0');
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
    return buffer;
}

std::string formatInteger(std::int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::optional<std::int64_t> truncatedInt64(double value) {
    // -2^63 is representable as a double; 2^63 is the first value above the range.
    constexpr double kLowest = -9223372036854775808.0;
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double truncated = std::trunc(value);
    if (truncated < kLowest || truncated >= kLimit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
}

}  // namespace ketro
