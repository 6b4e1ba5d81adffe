/*
 * Filters one scanline for PNG output. One pass over the row computes the Sub, Up, Average and
 * Paeth outputs into four row-sized segments of the scratch. Each of these, and the unfiltered
 * row, is scored with `cost`. The cheapest is copied out after its filter-type byte.
 */
#include "codecs/png/png_row_filter.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ketro {

namespace {

constexpr std::uint8_t kNone = 0;
constexpr std::uint8_t kSub = 1;
constexpr std::uint8_t kUp = 2;
constexpr std::uint8_t kAverage = 3;
constexpr std::uint8_t kPaeth = 4;

// PNG's Paeth predictor: pa, pb and pc are the distances of a + b - c from a, b and c. Ties prefer
// a, then b. For a=10, b=20, c=15: pa=5, pb=5, pc=0, so it returns c.
std::uint8_t paethPredictor(int a, int b, int c) noexcept {
    const int p = b - c;
    const int q = a - c;
    const int pa = std::abs(p);
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The size estimate of a filtered row: bytes read as signed values, summed by magnitude.
std::uint64_t cost(const std::uint8_t* filtered, std::size_t count) noexcept {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned v = filtered[i];
        // Each byte counts as its distance from zero when read as a signed value: 0x05 costs 5,
        // 0xFF costs 1, 0x80 costs 128.
        sum += v < 128 ? v : 256 - v;
    }
    return sum;
}

}  // namespace

// Four rows of scratch, one each for Sub, Up, Average and Paeth, laid out in that order.
PNGRowFilter::PNGRowFilter(std::size_t rowBytes, std::size_t bytesPerPixel)
    : rowBytes_(rowBytes), bytesPerPixel_(bytesPerPixel), scratch_(rowBytes * 4) {}

void PNGRowFilter::filter(const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out) noexcept {
    const std::size_t rowBytes = rowBytes_;
    const std::size_t bpp = bytesPerPixel_;
    std::uint8_t* sub = scratch_.data();
    std::uint8_t* up = sub + rowBytes;
    std::uint8_t* average = up + rowBytes;
    std::uint8_t* paeth = average + rowBytes;
    // a is the byte one pixel to the left, b the byte above and c the byte above-left. A neighbour
    // outside the image counts as 0, as PNG requires for the first row and the first pixel. The
    // uint8 casts take each difference modulo 256. Average uses floor((a + b) / 2).
    for (std::size_t i = 0; i < rowBytes; ++i) {
        const int x = row[i];
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = previous != nullptr ? previous[i] : 0;
        const int c = previous != nullptr && i >= bpp ? previous[i - bpp] : 0;
        sub[i] = static_cast<std::uint8_t>(x - a);
        up[i] = static_cast<std::uint8_t>(x - b);
        average[i] = static_cast<std::uint8_t>(x - ((a + b) >> 1));
        paeth[i] = static_cast<std::uint8_t>(x - paethPredictor(a, b, c));
    }
    const std::array<std::pair<std::uint8_t, const std::uint8_t*>, 5> candidates = {{
        {kNone, row},
        {kSub, sub},
        {kUp, up},
        {kAverage, average},
        {kPaeth, paeth},
    }};
    // None is the baseline. A later candidate replaces it only at a strictly lower cost, so ties
    // keep the earlier filter in the order None, Sub, Up, Average, Paeth.
    std::uint8_t bestType = kNone;
    const std::uint8_t* best = row;
    std::uint64_t bestCost = cost(row, rowBytes);
    for (std::size_t k = 1; k < candidates.size(); ++k) {
        const std::uint64_t candidateCost = cost(candidates[k].second, rowBytes);
        if (candidateCost < bestCost) {
            bestCost = candidateCost;
            bestType = candidates[k].first;
            best = candidates[k].second;
        }
    }
    out[0] = bestType;
    std::memcpy(out + 1, best, rowBytes);
}

}  // namespace ketro
