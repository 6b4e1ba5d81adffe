#include "processing/gaussian_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/parallel_rows.h"

namespace ketro {

namespace {

// Widths of the three boxes whose variances add up to about sigma² (each box of odd width w has
// variance (w² - 1) / 12).
std::array<std::uint32_t, 3> boxWidths(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    auto lower = static_cast<long>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    lower = std::max(1L, lower);
    const long upper = lower + 2;
    const double m =
        (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const long smaller = std::clamp(std::lround(m), 0L, static_cast<long>(n));
    std::array<std::uint32_t, 3> widths{};
    for (int i = 0; i < n; ++i) {
        widths[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i < smaller ? lower : upper);
    }
    return widths;
}

inline std::uint32_t clampIndex(std::int64_t i, std::uint32_t size) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(size) - 1));
}

// One box pass along a row of `width` pixels, in place; `copy` holds width * N floats.
template <int N>
void boxRow(float* row, std::uint32_t width, std::uint32_t radius, float* copy) {
    std::memcpy(copy, row, sizeof(float) * width * N);
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    float sum[N] = {};
    for (std::int64_t j = -static_cast<std::int64_t>(radius); j <= static_cast<std::int64_t>(radius); ++j) {
        const float* p = copy + static_cast<std::size_t>(clampIndex(j, width)) * N;
        for (int c = 0; c < N; ++c) {
            sum[c] += p[c];
        }
    }
    const auto r = static_cast<std::int64_t>(radius);
    for (std::uint32_t x = 0; x < width; ++x) {
        float* out = row + static_cast<std::size_t>(x) * N;
        for (int c = 0; c < N; ++c) {
            out[c] = sum[c] * scale;
        }
        const float* add = copy + static_cast<std::size_t>(clampIndex(x + r + 1, width)) * N;
        const float* sub = copy + static_cast<std::size_t>(clampIndex(x - r, width)) * N;
        for (int c = 0; c < N; ++c) {
            sum[c] += add[c] - sub[c];
        }
    }
}

template <int N>
void horizontalPasses(float* samples, std::uint32_t width, std::uint32_t height,
                      const std::array<std::uint32_t, 3>& widths) {
    const std::uint64_t work = static_cast<std::uint64_t>(width) * height * N * 6;
    const unsigned bandCount = rowBands(height, work);
    std::vector<std::vector<float>> copies(bandCount,
                                           std::vector<float>(static_cast<std::size_t>(width) * N));
    parallelRows(height, bandCount, [&](unsigned band, std::uint32_t y0, std::uint32_t y1) {
        std::vector<float>& copy = copies[band];
        for (std::uint32_t y = y0; y < y1; ++y) {
            float* row = samples + static_cast<std::size_t>(y) * width * N;
            for (const std::uint32_t w : widths) {
                boxRow<N>(row, width, w / 2, copy.data());
            }
        }
    });
}

// One box pass down the columns [x0, x1) (in floats), in place. The original rows that are still
// needed after being overwritten wait in a ring of radius + 1 rows.
// `ring` holds (radius + 1) * (x1 - x0) floats and `sum` x1 - x0.
void boxColumns(float* samples, std::size_t stride, std::uint32_t height, std::uint32_t radius,
                std::size_t x0, std::size_t x1, float* ring, float* sum) {
    const std::size_t n = x1 - x0;
    const std::size_t ringRows = static_cast<std::size_t>(radius) + 1;
    std::fill(sum, sum + n, 0.0f);
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    const auto r = static_cast<std::int64_t>(radius);
    const auto rowAt = [&](std::uint32_t y) { return samples + stride * y + x0; };
    for (std::int64_t j = -r; j <= r; ++j) {
        const float* p = rowAt(clampIndex(j, height));
        for (std::size_t i = 0; i < n; ++i) {
            sum[i] += p[i];
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        float* row = rowAt(y);
        float* saved = ring + (y % ringRows) * n;
        std::memcpy(saved, row, n * sizeof(float));
        for (std::size_t i = 0; i < n; ++i) {
            row[i] = sum[i] * scale;
        }
        if (y + 1 == height) {
            break;
        }
        // Row y + r + 1 (clamped) is still original since it lies below y; row y - r has been
        // overwritten and comes from the ring (rows before 0 are row 0, which the ring holds
        // while it is needed).
        const float* add = rowAt(clampIndex(static_cast<std::int64_t>(y) + r + 1, height));
        const std::uint32_t subRow = clampIndex(static_cast<std::int64_t>(y) - r, height);
        const float* sub = ring + (subRow % ringRows) * n;
        for (std::size_t i = 0; i < n; ++i) {
            sum[i] += add[i] - sub[i];
        }
    }
}

}  // namespace

void gaussianBlur(float* samples, std::uint32_t width, std::uint32_t height, int channels, double sigma) {
    if (!std::isfinite(sigma) || sigma < 0.5 || width == 0 || height == 0 || channels < 1 || channels > 4) {
        return;
    }
    const std::array<std::uint32_t, 3> widths = boxWidths(sigma);
    switch (channels) {
        case 1:
            horizontalPasses<1>(samples, width, height, widths);
            break;
        case 2:
            horizontalPasses<2>(samples, width, height, widths);
            break;
        case 3:
            horizontalPasses<3>(samples, width, height, widths);
            break;
        default:
            horizontalPasses<4>(samples, width, height, widths);
            break;
    }
    // Vertical passes over column strips, so that each thread works on its own strip of every row.
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    constexpr std::size_t kStrip = 1024;
    const auto strips = static_cast<std::uint32_t>((stride + kStrip - 1) / kStrip);
    const std::uint64_t work = static_cast<std::uint64_t>(stride) * height * 6;
    const std::uint32_t maxRadius = *std::max_element(widths.begin(), widths.end()) / 2;
    const unsigned bandCount = std::min<unsigned>(rowBands(height, work), strips);
    std::vector<std::vector<float>> rings(bandCount, std::vector<float>((maxRadius + 1) * kStrip));
    std::vector<std::vector<float>> sums(bandCount, std::vector<float>(kStrip));
    parallelRows(strips, bandCount, [&](unsigned band, std::uint32_t s0, std::uint32_t s1) {
        for (std::uint32_t s = s0; s < s1; ++s) {
            const std::size_t x0 = static_cast<std::size_t>(s) * kStrip;
            const std::size_t x1 = std::min(stride, x0 + kStrip);
            for (const std::uint32_t w : widths) {
                boxColumns(samples, stride, height, w / 2, x0, x1, rings[band].data(), sums[band].data());
            }
        }
    });
}

}  // namespace ketro
