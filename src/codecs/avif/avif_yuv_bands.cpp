#include "codecs/avif/avif_yuv_bands.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/avif/libavif.h"
#include "platform/parallel_rows.h"

namespace ketro {

namespace {

// Below this many pixels per band, starting a thread costs more than it saves.
constexpr std::uint64_t kMinPixelsPerBand = std::uint64_t{1} << 19;

/// A view of rows [first, first + rows) of `image`: its planes offset to that row, nothing owned.
/// libavif only reads the header fields and writes through the plane pointers of the image it
/// converts into, so a shallow copy converts exactly those rows of the shared planes.
avifImage bandView(const avifImage& image, std::uint32_t first, std::uint32_t rows,
                   std::uint32_t chromaShiftY) {
    avifImage band = image;
    band.height = rows;
    for (int c = 0; c < AVIF_PLANE_COUNT_YUV; ++c) {
        if (band.yuvPlanes[c] != nullptr) {
            const std::uint32_t planeRow = c == AVIF_CHAN_Y ? first : first >> chromaShiftY;
            band.yuvPlanes[c] += static_cast<std::size_t>(planeRow) * band.yuvRowBytes[c];
        }
    }
    if (band.alphaPlane != nullptr) {
        band.alphaPlane += static_cast<std::size_t>(first) * band.alphaRowBytes;
    }
    band.imageOwnsYUVPlanes = AVIF_FALSE;
    band.imageOwnsAlphaPlane = AVIF_FALSE;
    return band;
}

avifRGBImage rgbRows(const avifRGBImage& rgb, std::uint32_t first, std::uint32_t rows) {
    avifRGBImage band = rgb;
    band.height = rows;
    band.pixels += static_cast<std::size_t>(first) * rgb.rowBytes;
    return band;
}

}  // namespace

unsigned yuvBandCount(std::uint32_t width, std::uint32_t height, unsigned threads) noexcept {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const auto bySize = static_cast<unsigned>(std::min<std::uint64_t>(pixels / kMinPixelsPerBand, 64));
    return std::max(1u, std::min(threads, bySize));
}

avifResult convertRGBToYUVInBands(avifImage& image, const avifRGBImage& rgb, unsigned threads) {
    const unsigned bands = yuvBandCount(image.width, image.height, threads);
    if (bands == 1) {
        return libavif().avifImageRGBToYUV(&image, &rgb);
    }

    const bool withAlpha = libavif().avifRGBFormatHasAlpha(rgb.format) && rgb.ignoreAlpha == AVIF_FALSE;
    if (const avifResult allocated =
            libavif().avifImageAllocatePlanes(&image, withAlpha ? AVIF_PLANES_ALL : AVIF_PLANES_YUV);
        allocated != AVIF_RESULT_OK) {
        return allocated;
    }
    avifPixelFormatInfo format;
    libavif().avifGetPixelFormatInfo(image.yuvFormat, &format);
    const std::uint32_t chromaShiftY =
        format.monochrome ? 0 : static_cast<std::uint32_t>(format.chromaShiftY);

    // Band heights are whole chroma rows (even under 4:2:0); the last band may end on half a one.
    const std::uint32_t unit = 1u << chromaShiftY;
    const std::uint32_t units = (image.height + unit - 1) / unit;
    std::vector<avifResult> results(bands, AVIF_RESULT_OK);
    // The bands are counted in chroma rows, so that each starts on a chroma-row boundary.
    parallelRows(units, bands, [&](unsigned band, std::uint32_t firstUnit, std::uint32_t endUnit) {
        if (firstUnit == endUnit) {
            return;  // a very wide, very short image: fewer chroma rows than bands
        }
        const std::uint32_t first = firstUnit * unit;
        const std::uint32_t rows = std::min(image.height, endUnit * unit) - first;
        avifImage view = bandView(image, first, rows, chromaShiftY);
        const avifRGBImage source = rgbRows(rgb, first, rows);
        results[band] = libavif().avifImageRGBToYUV(&view, &source);
    });
    for (const avifResult result : results) {
        if (result != AVIF_RESULT_OK) {
            return result;
        }
    }
    return AVIF_RESULT_OK;
}

}  // namespace ketro
