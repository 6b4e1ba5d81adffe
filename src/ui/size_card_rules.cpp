/*
 * Parses a number field's text into a clamped 64-bit whole number, and converts between the long
 * and short edge of a resize through a ratio. parseWholeNumber builds the value digit by digit
 * with overflow checks. The two edge functions share clampedWhole for the step from double back to
 * integer.
 */
#include "ui/size_card_rules.h"

#include <cmath>
#include <limits>

namespace ketro {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

/// Truncates toward zero and clamps; 2^63 is the first double above the range.
std::optional<std::int64_t> clampedWhole(double value) {
    if (std::isnan(value)) {
        return std::nullopt;
    }
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) {
        return kMax;
    }
    // -2^63 itself is in range, so only values below it clamp; anything between converts after
    // truncation.
    if (value < -kLimit) {
        return kMin;
    }
    return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

std::optional<std::int64_t> parseWholeNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < trimmed.size() && (trimmed[at] == u'-' || trimmed[at] == u'+')) {
        negative = trimmed[at] == u'-';
        ++at;
    }
    // Empty text or a lone sign gives none.
    if (at == trimmed.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    bool clamped = false;
    for (; at < trimmed.size(); ++at) {
        const QChar c = trimmed[at];
        // Only ASCII digits are accepted, and a bad character rejects the text even after
        // clamping.
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c.unicode() - u'0';
        // Accumulate toward the sign so that the minimum is reachable; stop changing once clamped.
        if (!clamped) {
            if (negative) {
                // "-9223372036854775808" reaches kMin exactly, while "9223372036854775808" clamps:
                // 922337203685477580 exceeds (kMax - 8) / 10 = 922337203685477579.
                if (value < (kMin + digit) / 10) {
                    clamped = true;
                    value = kMin;
                } else {
                    value = value * 10 - digit;
                }
            } else {
                if (value > (kMax - digit) / 10) {
                    clamped = true;
                    value = kMax;
                } else {
                    value = value * 10 + digit;
                }
            }
        }
    }
    return value;
}

std::optional<std::int64_t> shortEdgeFor(std::int64_t longEdge, double ratio) {
    // The negated test also rejects a NaN ratio.
    if (!(ratio > 0.0)) {
        return std::nullopt;
    }
    // For example, 3000 / 1.5 gives 2000, while 3000 / 7 = 428.57 truncates to 428.
    return clampedWhole(static_cast<double>(longEdge) / ratio);
}

std::optional<std::int64_t> longEdgeFor(std::int64_t shortEdge, double ratio) {
    if (!(ratio > 0.0)) {
        return std::nullopt;
    }
    return clampedWhole(static_cast<double>(shortEdge) * ratio);
}

}  // namespace ketro
