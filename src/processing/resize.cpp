/*
 * Turns a requested long and short edge into a pixel box and scales images to fit it. resizeTarget
 * converts each edge with edgeInPixels, gives the larger edge to the image's longer side, and
 * throws when the box is too big. resizeImage and resizeOrientedImage call the Lanczos resampler
 * only when the box differs from the current size. resizeOrientedImage computes the box for the
 * upright picture, maps it back to the stored sides, resamples, and then applies the orientation.
 */
#include "processing/resize.h"

#include <cmath>
#include <string>

#include "codecs/core/conversion_error.h"
#include "codecs/core/pixel_limits.h"
#include "model/number_format.h"
#include "processing/lanczos_resampler.h"
#include "processing/orientation.h"

namespace ketro {

namespace {

// One edge in pixels, truncated toward zero; nothing when not finite.
std::optional<double> edgeInPixels(std::int64_t edge, ResizeUnit unit, double dpi) {
    double pixels = static_cast<double>(edge);
    switch (unit) {
        case ResizeUnit::pixels:
            break;
        case ResizeUnit::cm:
            // Centimetres are divided by 2.54 to get inches and then multiplied by the dpi. For
            // example, 10 cm at 300 dpi gives 1181.10…, which is truncated to 1181.
            pixels = pixels / 2.54 * dpi;
            break;
        case ResizeUnit::inch:
            pixels = pixels * dpi;
            break;
    }
    // An infinite or NaN dpi makes the value non-finite, and it is refused here. A zero or
    // negative result stays finite and is refused by the caller's below-1 test.
    if (!std::isfinite(pixels)) {
        return std::nullopt;
    }
    return std::trunc(pixels);
}

}  // namespace

std::optional<TargetPixelSize> resizeTarget(std::uint32_t imageWidth, std::uint32_t imageHeight,
                                            std::int64_t longEdge, std::int64_t shortEdge, ResizeUnit unit,
                                            double dpi) {
    const std::optional<double> a = edgeInPixels(longEdge, unit, dpi);
    const std::optional<double> b = edgeInPixels(shortEdge, unit, dpi);
    // A negative edge, or one that truncates to 0 (1 cm at 2 dpi gives 0.787, which becomes 0),
    // means there is no box.
    if (!a || !b || *a < 1.0 || *b < 1.0 || imageWidth == 0 || imageHeight == 0) {
        return std::nullopt;
    }
    // The two edges may be passed in either order, because they are sorted here.
    const double larger = std::max(*a, *b);
    const double smaller = std::min(*a, *b);
    // A square is not portrait, so it takes the landscape box. Edges 300 and 200 on a 1000 x 1000
    // image give 300 x 200.
    const bool portrait = imageHeight > imageWidth;
    const double width = portrait ? smaller : larger;
    const double height = portrait ? larger : smaller;
    // The side tests come first, so the integer casts run only on values no larger than
    // kMaxImageSide.
    if (width > kMaxImageSide || height > kMaxImageSide ||
        !isAllowedImageSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        throw ConversionError::writeFailed("Resize failed: the output size " + formatFixed(width, 0) + " x " +
                                           formatFixed(height, 0) + " pixels is outside the pixel limit.");
    }
    return TargetPixelSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Image resizeImage(Image image, std::int64_t longEdge, std::int64_t shortEdge, ResizeUnit unit, double dpi,
                  WorkingEncoding encoding) {
    const std::optional<TargetPixelSize> target =
        resizeTarget(image.width(), image.height(), longEdge, shortEdge, unit, dpi);
    if (!target || image.empty()) {
        return image;
    }
    // A box equal to the current size skips resampling, so the samples are left exactly as they
    // are.
    if (target->width == image.width() && target->height == image.height()) {
        return image;
    }
    return resampleLanczos(image, target->width, target->height, encoding);
}

Image resizeOrientedImage(Image image, std::uint32_t orientation, std::int64_t longEdge,
                          std::int64_t shortEdge, ResizeUnit unit, double dpi, WorkingEncoding encoding) {
    // Orientations 5 to 8 swap the sides; the others keep them.
    const bool swaps = orientation >= 5 && orientation <= 8;
    // A stored 4000 x 3000 image with orientation 6 is upright 3000 x 4000, so it is treated as
    // portrait.
    const std::uint32_t uprightWidth = swaps ? image.height() : image.width();
    const std::uint32_t uprightHeight = swaps ? image.width() : image.height();
    const std::optional<TargetPixelSize> target =
        resizeTarget(uprightWidth, uprightHeight, longEdge, shortEdge, unit, dpi);
    // The orientation is still applied when nothing is resized, so the result is always upright.
    if (!target || image.empty() || (target->width == uprightWidth && target->height == uprightHeight)) {
        return applyOrientation(std::move(image), orientation);
    }
    // With edges 2000 and 1500, the upright portrait box is 1500 x 2000. The stored picture is
    // resampled to 2000 x 1500, and turning it gives 1500 x 2000.
    const std::uint32_t width = swaps ? target->height : target->width;
    const std::uint32_t height = swaps ? target->width : target->height;
    return applyOrientation(resampleLanczos(image, width, height, encoding), orientation);
}

}  // namespace ketro
