#pragma once

#include <cstdint>
#include <optional>

#include "codecs/core/image.h"
#include "model/resize_unit.h"
#include "processing/working_encoding.h"

namespace ketro {

/// A target size in pixels. (Distinct from the engine's displayed PixelSize: one program links both.)
struct TargetPixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const TargetPixelSize&, const TargetPixelSize&) = default;
};

/// The output box for an image of `imageWidth` x `imageHeight` and a long and short edge in
/// `unit` (centimetres and inches at `dpi`, truncated toward zero). The larger edge goes to the
/// image's longer side (a square counts as landscape). Nothing when an edge converts below 1
/// pixel or is not a finite number, or the image is empty.
///
/// Throws `ConversionError::writeFailed` when the box is larger than the pixel limit. Any thread.
[[nodiscard]] std::optional<TargetPixelSize> resizeTarget(std::uint32_t imageWidth, std::uint32_t imageHeight,
                                                          std::int64_t longEdge, std::int64_t shortEdge,
                                                          ResizeUnit unit, double dpi);

/// Scales `image` to exactly the box of `resizeTarget` (the two scale factors are independent:
/// other proportions stretch the image) with the Lanczos-3 resampler, computed in `encoding`.
/// Returns the image unchanged when there is no box. The result keeps the image's layout and
/// colour space.
///
/// Throws `ConversionError::writeFailed` when the box is larger than the pixel limit. Any thread.
[[nodiscard]] Image resizeImage(Image image, std::int64_t longEdge, std::int64_t shortEdge, ResizeUnit unit,
                                double dpi, WorkingEncoding encoding);

/// `resizeImage` of the picture `applyOrientation(image, orientation)` gives, done in the other
/// order: the stored picture is scaled to the box turned back by the orientation, and the smaller
/// result is turned. The size and the picture are the same; the samples may differ from the other
/// order by the rounding of the working values. Throws as resizeImage. Any thread.
[[nodiscard]] Image resizeOrientedImage(Image image, std::uint32_t orientation, std::int64_t longEdge,
                                        std::int64_t shortEdge, ResizeUnit unit, double dpi,
                                        WorkingEncoding encoding);

}  // namespace ketro
