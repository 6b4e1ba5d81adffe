#pragma once

#include <cstdint>

#include <avif/avif.h>

namespace ketro {

/// How many bands convertRGBToYUVInBands uses for a `width` x `height` image and `threads`
/// threads: one per half-megapixel at most, at least 1, at most `threads` and 64.
[[nodiscard]] unsigned yuvBandCount(std::uint32_t width, std::uint32_t height, unsigned threads) noexcept;

/// Converts `rgb` into `image`'s YUV (and alpha) planes like avifImageRGBToYUV, in horizontal bands
/// on up to `threads` threads (the calling thread included). Allocates the planes first, so every
/// band writes into the one image. Bands start on chroma-row boundaries, and libavif converts each
/// pixel (and each subsampled chroma block) from its own rows alone, so the planes are the same
/// bytes as one whole-image call. Small images run on the calling thread. `rgb` must describe
/// `image->height` rows of `image->width` pixels.
[[nodiscard]] avifResult convertRGBToYUVInBands(avifImage& image, const avifRGBImage& rgb, unsigned threads);

}  // namespace ketro
