#include "processing/orientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/parallel_rows.h"

namespace ketro {

namespace {

// Where the source pixel (x, y) lands for each orientation, in a result of size (rw, rh).
struct Mapping {
    bool swap;   // result is transposed (quarter turns and diagonal mirrors)
    bool flipX;  // result x counts from the right
    bool flipY;  // result y counts from the bottom
};

Mapping mappingFor(std::uint32_t orientation) {
    switch (orientation) {
        case 2:
            return {false, true, false};
        case 3:
            return {false, true, true};
        case 4:
            return {false, false, true};
        case 5:
            return {true, false, false};
        case 6:
            return {true, true, false};
        case 7:
            return {true, true, true};
        case 8:
            return {true, false, true};
        default:
            return {false, false, false};
    }
}

/// Moves the source rows [firstRow, endRow) to their places in `dst`. Every source pixel has its
/// own destination pixel, so bands of rows can move side by side.
template <std::size_t N>
void moveTiles(const Image& src, Image& dst, const Mapping& m, std::uint32_t firstRow, std::uint32_t endRow) {
    // Tiles keep both the reads and the transposed writes inside the cache.
    constexpr std::uint32_t kTile = 64;
    const std::uint32_t w = src.width();
    const std::uint32_t rw = dst.width();
    const std::uint32_t rh = dst.height();
    for (std::uint32_t ty = firstRow; ty < endRow; ty += kTile) {
        const std::uint32_t yEnd = std::min(endRow, ty + kTile);
        for (std::uint32_t tx = 0; tx < w; tx += kTile) {
            const std::uint32_t xEnd = std::min(w, tx + kTile);
            for (std::uint32_t y = ty; y < yEnd; ++y) {
                const std::uint8_t* s = src.row(y) + static_cast<std::size_t>(tx) * N;
                for (std::uint32_t x = tx; x < xEnd; ++x, s += N) {
                    std::uint32_t dx = m.swap ? y : x;
                    std::uint32_t dy = m.swap ? x : y;
                    if (m.flipX) {
                        dx = rw - 1 - dx;
                    }
                    if (m.flipY) {
                        dy = rh - 1 - dy;
                    }
                    std::memcpy(dst.row(dy) + static_cast<std::size_t>(dx) * N, s, N);
                }
            }
        }
    }
}

}  // namespace

Image applyOrientation(Image image, std::uint32_t orientation) {
    if (orientation < 2 || orientation > 8 || image.empty()) {
        return image;
    }
    const Mapping m = mappingFor(orientation);
    const std::uint32_t rw = m.swap ? image.height() : image.width();
    const std::uint32_t rh = m.swap ? image.width() : image.height();
    // Every source pixel lands on its own result pixel, so every byte is written below.
    Image result(rw, rh, image.channels(), image.sampleType(), image.alphaMode(), image.colorSpace(),
                 ImageFill::uninitialised);
    const auto move = [&image, &result, &m](std::uint32_t first, std::uint32_t end) {
        switch (image.bytesPerPixel()) {
            case 1:
                moveTiles<1>(image, result, m, first, end);
                break;
            case 2:
                moveTiles<2>(image, result, m, first, end);
                break;
            case 3:
                moveTiles<3>(image, result, m, first, end);
                break;
            case 4:
                moveTiles<4>(image, result, m, first, end);
                break;
            case 6:
                moveTiles<6>(image, result, m, first, end);
                break;
            case 8:
                moveTiles<8>(image, result, m, first, end);
                break;
            case 12:
                moveTiles<12>(image, result, m, first, end);
                break;
            default:
                moveTiles<16>(image, result, m, first, end);
                break;
        }
    };
    const std::uint64_t bytes = static_cast<std::uint64_t>(image.rowBytes()) * image.height();
    parallelRows(image.height(), rowBands(image.height(), bytes),
                 [&move](unsigned, std::uint32_t first, std::uint32_t end) { move(first, end); });
    return result;
}

}  // namespace ketro
