#pragma once

#include <cstdint>
#include <optional>

#include "codecs/core/image.h"
#include "model/watermark_position.h"
#include "model/watermark_settings.h"
#include "processing/working_encoding.h"

namespace ketro {

/// A point in the watermark's coordinates: origin at the image's lower-left corner, y upwards.
struct WatermarkPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const WatermarkPoint&, const WatermarkPoint&) = default;
};

/// The lower-left corner of an item of `itemWidth` x `itemHeight` anchored at `position` on an
/// image of `width` x `height`. The offsets (fractions of the image's width and height) apply
/// only along an axis on which the anchor sits at an edge; centred axes ignore them. Pure.
[[nodiscard]] WatermarkPoint watermarkOrigin(WatermarkPosition position, double width, double height,
                                             double itemWidth, double itemHeight, double offsetXPercent,
                                             double offsetYPercent) noexcept;

/// The size of the placed logo: its longer side is min(width, height) x `imageSizePercent`, its
/// proportions are kept. Nothing when a size is not positive or not finite.
struct LogoSize {
    double width = 0.0;
    double height = 0.0;
};
[[nodiscard]] std::optional<LogoSize> placedLogoSize(double width, double height, std::uint32_t logoWidth,
                                                     std::uint32_t logoHeight,
                                                     double imageSizePercent) noexcept;

/// The blend formulas on premultiplied samples: s and d are one channel of the watermark
/// (source) and of the image (destination), sa and da their alphas. Applied to the alpha channel
/// as well (with s = sa, d = da).
[[nodiscard]] constexpr float blendSourceOver(float s, float d, float sa) noexcept {
    return s + d * (1.0f - sa);
}
[[nodiscard]] constexpr float blendScreen(float s, float d) noexcept {
    return s + d - s * d;
}
[[nodiscard]] constexpr float blendMultiply(float s, float d, float sa, float da) noexcept {
    return s * d + s * (1.0f - da) + d * (1.0f - sa);
}

/// Draws the watermark `settings` describe onto `image`: nothing when it is disabled; the logo
/// (modes image and both, when its bytes decode as an image) and then the text on top of it
/// (modes text and both, when the text is not empty). Everything is computed in `encoding`
/// and cropped to the image; the result has the image's size, sample type and colour space (a
/// grey or CMYK image becomes sRGB when something is drawn on it).
///
/// Never throws: a logo that does not decode, a text that measures empty or a value that is not a
/// finite number skips that part. Any thread.
[[nodiscard]] Image applyWatermark(Image image, const WatermarkSettings& settings,
                                   WorkingEncoding encoding) noexcept;

/// Scales `logo` to `placedLogoSize` (Lanczos-3), removes its background when asked (alpha
/// becomes 1 - 0.333 (R + G + B) of its working colours, replacing its own alpha), fades it by
/// `opacity` when that is below 1, places it at `logoPosition` and blends it with `blendMode`
/// (screen or multiply; the cleaned logo always source-over). Never throws. Any thread.
[[nodiscard]] Image compositeLogoWatermark(Image image, const Image& logo, const WatermarkSettings& settings,
                                           WorkingEncoding encoding) noexcept;

/// Renders `text` in `fontName` at min(width, height) x `fontSizePercent` pixels per em in the
/// colour (colorR, colorG, colorB) of sRGB with alpha `opacity` and composites it source-over at
/// `position`. Returns the image unchanged when the text measures empty. Never throws. Any
/// thread; fontconfig is set up on the first text drawn in the process.
[[nodiscard]] Image drawTextWatermark(Image image, const WatermarkSettings& settings,
                                      WorkingEncoding encoding) noexcept;

}  // namespace ketro
