/*
 * Derives the values a conversion reads from the raw OutputSettings fields, converting doubles to
 * std::int64_t only after range checks.
 */
#include "model/output_settings.h"

#include <cmath>
#include <cstdint>

namespace ketro {

namespace {

/// 2^63, the first double outside the signed 64-bit range.
constexpr double kTwoToThe63 = 9'223'372'036'854'775'808.0;

}  // namespace

std::optional<double> OutputSettings::chosenDpi() const {
    if (!dpiEnabled) {
        return std::nullopt;
    }
    return static_cast<double>(dpiValue);
}

bool OutputSettings::resizesImage() const {
    return resizeEnabled && resizeLongEdge > 0 && resizeShortEdge > 0;
}

std::optional<std::int64_t> OutputSettings::targetFileSize() const {
    if (!targetSizeEnabled) {
        return std::nullopt;
    }
    // Example: 1.5 MB gives trunc(1.5 × 1,048,576) = 1,572,864 bytes, and 0.5 KB gives 512,
    // because truncation comes after the multiplication.
    const double unit = targetSizeUnit == TargetSizeUnit::mb ? 1'048'576.0 : 1024.0;
    const double bytes = std::trunc(targetSizeValue * unit);
    if (!std::isfinite(bytes) || bytes < 0 || bytes >= kTwoToThe63) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(bytes);
}

std::int64_t OutputSettings::targetSizeWholeValue() const {
    if (std::isnan(targetSizeValue)) {
        return 0;
    }
    const double whole = std::trunc(targetSizeValue);
    // Clamps instead of casting, since converting a double at or beyond 2^63 to std::int64_t is
    // undefined.
    if (whole >= kTwoToThe63) {
        return INT64_MAX;
    }
    if (whole < -kTwoToThe63) {
        return INT64_MIN;
    }
    return static_cast<std::int64_t>(whole);
}

}  // namespace ketro
