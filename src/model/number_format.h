#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ketro {

/// `value` with exactly `decimals` digits after the point, rounded like printf("%.*f") in the C
/// locale: the decimal point is always ".", whatever the process locale. Pure; any thread.
[[nodiscard]] std::string formatFixed(double value, int decimals);

/// `value` in plain decimal digits (a leading "-" when negative), locale-independent.
[[nodiscard]] std::string formatInteger(std::int64_t value);

/// `value` truncated toward zero, or none when it is NaN, infinite or outside the 64-bit range, so
/// that no out-of-range conversion is ever attempted.
[[nodiscard]] std::optional<std::int64_t> truncatedInt64(double value);

}  // namespace ketro
