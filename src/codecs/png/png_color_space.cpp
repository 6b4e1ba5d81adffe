/*
 * Picks the colour space of a decoded PNG by checking its colour chunks in order of weight: an
 * embedded iCCP profile, then an sRGB chunk, then gAMA with an optional cHRM, and otherwise the
 * untagged default. Each helper in the anonymous namespace reads one chunk through libpng and
 * turns an absent or unusable value into an empty result, so pngColorSpace only has to choose
 * among them. gammaSpace turns the gamma into a transfer curve. It falls back to the untagged
 * space when both the curve and the primaries are sRGB's, or when the builder returns no space.
 */
#include "codecs/png/png_color_space.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "codecs/decoding/source_color_space.h"

namespace ketro::decoding {

namespace {

// gAMA and cHRM store their values times 100000.
constexpr double kPngFixedOne = 100000.0;
// The gAMA of 1/2.2 that stands for the sRGB curve.
constexpr png_fixed_point kSRGBGamma = 45455;
// Chromaticities this close to sRGB's are sRGB's, written with fewer digits.
constexpr double kSameChromaticity = 0.0002;

std::span<const std::uint8_t> embeddedProfile(png_structp png, png_infop info) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep data = nullptr;
    png_uint_32 length = 0;
    // A missing iCCP chunk or a null data pointer gives an empty span rather than an error.
    if (png_get_iCCP(png, info, &name, &compression, &data, &length) == 0 || data == nullptr) {
        return {};
    }
    return {data, length};
}

std::optional<png_fixed_point> fileGamma(png_structp png, png_infop info) {
    png_fixed_point gamma = 0;
    // A zero or negative gamma is dropped here, so gammaSpace never divides by zero when it forms
    // 100000 / gamma.
    if (png_get_gAMA_fixed(png, info, &gamma) == 0 || gamma <= 0) {
        return std::nullopt;
    }
    return gamma;
}

// Twice the signed area of the triangle (a, b, c) in the xy plane.
double twiceArea(double ax, double ay, double bx, double by, double cx, double cy) noexcept {
    return (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
}

bool isChromaticity(double x, double y) noexcept {
    return std::isfinite(x) && std::isfinite(y) && x >= 0 && y > 0 && x + y <= 1;
}

// Real chromaticities whose white lies inside the primaries' triangle, so that each primary adds
// a positive amount of light to white.
bool isPlausible(const Chromaticities& c) noexcept {
    if (!isChromaticity(c.whiteX, c.whiteY) || !isChromaticity(c.redX, c.redY) ||
        !isChromaticity(c.greenX, c.greenY) || !isChromaticity(c.blueX, c.blueY)) {
        return false;
    }
    // r, g and b are the barycentric weights of white against the primaries, each a sub-triangle's
    // area over the whole. All three are positive only when white lies strictly inside. A
    // degenerate triangle (whole == 0) gives infinities or NaN, which the isfinite checks reject.
    const double whole = twiceArea(c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY);
    const double r = twiceArea(c.whiteX, c.whiteY, c.greenX, c.greenY, c.blueX, c.blueY) / whole;
    const double g = twiceArea(c.redX, c.redY, c.whiteX, c.whiteY, c.blueX, c.blueY) / whole;
    const double b = twiceArea(c.redX, c.redY, c.greenX, c.greenY, c.whiteX, c.whiteY) / whole;
    return std::isfinite(r) && std::isfinite(g) && std::isfinite(b) && r > 0 && g > 0 && b > 0;
}

std::optional<Chromaticities> fileChromaticities(png_structp png, png_infop info) {
    // libpng returns white x, y, then red, green and blue x, y; they are handed to the
    // Chromaticities aggregate in that order.
    png_fixed_point v[8]{};
    if (png_get_cHRM_fixed(png, info, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == 0) {
        return std::nullopt;
    }
    const Chromaticities c{v[0] / kPngFixedOne, v[1] / kPngFixedOne, v[2] / kPngFixedOne,
                           v[3] / kPngFixedOne, v[4] / kPngFixedOne, v[5] / kPngFixedOne,
                           v[6] / kPngFixedOne, v[7] / kPngFixedOne};
    if (!isPlausible(c)) {
        return std::nullopt;  // ignored, as libpng ignores those it cannot invert
    }
    return c;
}

bool areSRGBs(const Chromaticities& c) noexcept {
    const Chromaticities& s = kSRGBChromaticities;
    const double pairs[][2] = {{c.whiteX, s.whiteX}, {c.whiteY, s.whiteY}, {c.redX, s.redX},
                               {c.redY, s.redY},     {c.greenX, s.greenX}, {c.greenY, s.greenY},
                               {c.blueX, s.blueX},   {c.blueY, s.blueY}};
    for (const auto& pair : pairs) {
        // Every coordinate must lie within 0.0002 of sRGB's: a difference of 0.00015 passes, while
        // 0.0003 marks the set as the file's own.
        if (std::fabs(pair[0] - pair[1]) > kSameChromaticity) {
            return false;
        }
    }
    return true;
}

std::string describe(png_fixed_point gamma, bool ownChromaticities) {
    char text[64];
    // For example, gamma 45455 with its own primaries gives "PNG gamma 0.45455 with
    // chromaticities", which fits well within 64 bytes.
    std::snprintf(text, sizeof text, "PNG gamma %.5f%s", gamma / kPngFixedOne,
                  ownChromaticities ? " with chromaticities" : "");
    return text;
}

std::shared_ptr<const ColorSpace> untagged(int colorChannels) {
    return colorChannels == 1 ? ColorSpace::graySRGB() : ColorSpace::sRGB();
}

// The space of a file whose only colour chunks are gAMA and perhaps cHRM.
std::shared_ptr<const ColorSpace> gammaSpace(png_fixed_point gamma,
                                             const std::optional<Chromaticities>& chromaticities,
                                             int colorChannels) {
    // Every gAMA but 45455 becomes a pure power; for example, 45000 gives an exponent of 100000 /
    // 45000 ≈ 2.222. fileGamma has already made gamma positive.
    const TransferCurve curve =
        gamma == kSRGBGamma ? TransferCurve::sRGBCurve() : TransferCurve::power(kPngFixedOne / gamma);
    // A grey space has no primaries, so cHRM is ignored for one channel, and chromaticities within
    // tolerance of sRGB's do not count as the file's own.
    const bool own = colorChannels != 1 && chromaticities.has_value() && !areSRGBs(*chromaticities);
    // An sRGB curve with sRGB primaries returns the untagged space instead of building an
    // equivalent one.
    if (curve.sRGB && !own) {
        return untagged(colorChannels);
    }
    auto space = colorChannels == 1 ? ColorSpace::gray(curve, describe(gamma, false))
                                    : ColorSpace::rgb(own ? *chromaticities : kSRGBChromaticities, curve,
                                                      describe(gamma, own));
    // When the builder gives no space, the untagged one stands in.
    return space != nullptr ? space : untagged(colorChannels);
}

}  // namespace

std::shared_ptr<const ColorSpace> pngColorSpace(png_structp png, png_infop info, int colorChannels) {
    // The profile is used only when embeddedColorSpace yields a space; otherwise the checks fall
    // through to the sRGB chunk.
    if (auto space = embeddedColorSpace(embeddedProfile(png, info), colorChannels)) {
        return space;
    }
    if (png_get_valid(png, info, PNG_INFO_sRGB) != 0) {
        return untagged(colorChannels);
    }
    if (const std::optional<png_fixed_point> gamma = fileGamma(png, info)) {
        // cHRM is read only beside a valid gAMA; a cHRM chunk alone leaves the file untagged.
        return gammaSpace(*gamma, fileChromaticities(png, info), colorChannels);
    }
    return untagged(colorChannels);
}

}  // namespace ketro::decoding
