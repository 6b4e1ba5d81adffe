/*
 * Turns a premultiplied four-channel 8- or 16-bit image back into straight alpha, in place.
 * unpremultiply checks the layout and picks the sample width, and the template rewrites the three
 * colour samples of each pixel.
 */
#include "codecs/core/unpremultiply.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "codecs/core/image.h"

namespace ketro {

namespace {

template <typename T>
void unpremultiplyRows(Image& image) noexcept {
    // Maximum is 255 or 65535, held as uint64 so that a sample times maximum cannot overflow.
    constexpr std::uint64_t maximum = std::numeric_limits<T>::max();
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        T* pixel = image.rowAs<T>(y);
        for (std::uint32_t x = 0; x < image.width(); ++x, pixel += 4) {
            const std::uint64_t alpha = pixel[3];
            if (alpha == maximum) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // Adding alpha / 2 rounds to nearest: 8-bit colour 64 at alpha 128 gives (64·255 +
                // 64) / 128 = 128. The clamp below caps a colour sample that exceeds its alpha.
                const std::uint64_t value = alpha == 0 ? 0 : (pixel[c] * maximum + alpha / 2) / alpha;
                pixel[c] = static_cast<T>(std::min(value, maximum));
            }
        }
    }
}

}  // namespace

void unpremultiply(Image& image) noexcept {
    if (image.alphaMode() != AlphaMode::premultiplied || image.channels() != 4 || image.empty()) {
        return;
    }
    if (image.sampleType() == SampleType::uint8) {
        unpremultiplyRows<std::uint8_t>(image);
    } else if (image.sampleType() == SampleType::uint16) {
        unpremultiplyRows<std::uint16_t>(image);
    } else {
        return;
    }
    // Reached only after a rewrite, so an unsupported sample type keeps its premultiplied mark.
    image.setAlphaMode(AlphaMode::straight);
}

}  // namespace ketro
