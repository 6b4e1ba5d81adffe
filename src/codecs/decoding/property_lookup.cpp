/*
 * Derives an image's resolution and EXIF orientation from its decoded property dictionaries. The
 * resolution comes from the first of the JFIF, PNG or TIFF groups that is present, and every
 * unusable number falls back to 72 dpi. The orientation is checked at the top level first, then in
 * the TIFF group, and anything outside 1..8 gives 1.
 */
#include "codecs/decoding/property_lookup.h"

#include <cmath>
#include <optional>

namespace ketro::decoding {

namespace {

// Scales a stated density to dots per inch and gives 72 when it is missing, non-finite, zero or
// negative, or above one million; for example 118 dots per centimetre × 2.54 gives 299.72.
float dpiOr72(std::optional<double> value, double factor) {
    if (!value) {
        return 72.0f;
    }
    const double dpi = *value * factor;
    if (!std::isfinite(dpi) || dpi <= 0.0 || dpi > 1.0e6) {
        return 72.0f;
    }
    return static_cast<float>(dpi);
}

constexpr double kCentimetresPerInch = 2.54;

}  // namespace

Resolution resolutionFromProperties(const ImageProperties& properties) {
    if (const ImageProperties* jfif = properties.group(kPropJFIFDictionary)) {
        const double unit = jfif->number(kPropJFIFDensityUnit).value_or(0.0);
        // A missing or zero unit means the densities give only an aspect ratio, so the default 72
        // × 72 is returned.
        if (unit != 1.0 && unit != 2.0) {
            return {};  // aspect ratio only
        }
        const double factor = unit == 2.0 ? kCentimetresPerInch : 1.0;
        return {dpiOr72(jfif->number(kPropJFIFXDensity), factor),
                dpiOr72(jfif->number(kPropJFIFYDensity), factor)};
    }
    if (const ImageProperties* png = properties.group(kPropPNGDictionary)) {
        const auto perMetre = png->number(kPropPNGXPixelsPerMeter);
        if (perMetre && *perMetre > 0.0) {
            // 0.0254 metres per inch: 11811 pixels per metre gives about 300 dpi.
            const float dpi = static_cast<float>(*perMetre) * 0.0254f;
            if (std::isfinite(dpi) && dpi > 0.0f) {
                return {dpi, dpi};
            }
        }
        return {};
    }
    if (const ImageProperties* tiff = properties.group(kPropTIFFDictionary)) {
        const double factor =
            tiff->number(kPropTIFFResolutionUnit).value_or(2.0) == 3.0 ? kCentimetresPerInch : 1.0;
        return {dpiOr72(tiff->number(kPropTIFFXResolution), factor),
                dpiOr72(tiff->number(kPropTIFFYResolution), factor)};
    }
    return {};
}

std::uint32_t orientationFromProperties(const ImageProperties& properties) {
    auto value = properties.number(kPropOrientation);
    if (!value) {
        value = properties.number(kPropTIFFDictionary, kPropTIFFOrientation);
    }
    // Written as a negated range so that NaN, which fails every comparison, is also refused.
    if (!value || !(*value >= 1.0 && *value <= 8.0)) {
        return 1;
    }
    // A fractional value in range is truncated by the cast, so 6.5 gives 6.
    return validOrientation(static_cast<long long>(*value));
}

}  // namespace ketro::decoding
