/*
 * Resizes images with a Lanczos-3 filter, one axis after the other. lanczosTaps works out, for
 * each output index of one axis, the first source sample, the number of taps and their normalised
 * weights. resample filters each source row it needs across into a ring of rows per band, then
 * sums those rows down for each output row and hands the result to a sink; resampleLanczos writes
 * into an Image and resampleLanczosWorking into a flat float buffer. resampleLanczosRows streams
 * decoded strips through a StripPipeline: the pipeline's threads filter across while the calling
 * thread sums down. AVX or portable inner loops are chosen at run time.
 */
#include "processing/lanczos_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "codecs/core/conversion_error.h"
#include "codecs/core/pixel_limits.h"
#include "platform/parallel_rows.h"
#include "platform/thread_budget.h"
#include "processing/strip_pipeline.h"
#include "processing/working_row_codec.h"

// x86-64 processors with AVX take 8-float paths, chosen at run time; the others, and builds
// without the target attribute, the portable ones.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KETRO_RESAMPLE_AVX 1
#include <immintrin.h>
#else
// Without AVX, cpuHasAVX and the AVX passes are not compiled, and every call takes the portable
// loops.
#define KETRO_RESAMPLE_AVX 0
#endif

namespace ketro {

namespace {

using v4sf = float __attribute__((vector_size(16)));

// The kernel reaches 3 samples either side of the centre; when shrinking, lanczosTaps widens it by
// filterScale.
constexpr double kLobes = 3.0;

// The rows decoded and filtered across at once when resizing rows as they are decoded.
constexpr std::uint32_t kResizeStripRows = 16;

// Returns 3·sin(πx)·sin(πx/3)/(πx)², for example x = 0.5 gives 1.5 / 2.467 ≈ 0.608. Near 0 it
// returns 1, which avoids dividing 0 by 0.
double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9) {
        return 1.0;
    }
    if (x >= kLobes) {
        return 0.0;
    }
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// memcpy into the vector type needs no alignment, so any float address can be loaded.
inline v4sf load4(const float* p) {
    v4sf v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, v4sf v) {
    std::memcpy(p, &v, sizeof v);
}

// One row through the horizontal taps. `in` holds at least 4 readable floats past its last pixel.
template <int N>
void horizontalPass(const float* in, const ResampleTaps& t, std::uint32_t outW, float* out) {
    // Weights are stored in rows of maxCount per output pixel, whatever that pixel's own count is,
    // hence the step of maxCount.
    const float* weights = t.weights.data();
    for (std::uint32_t i = 0; i < outW; ++i, weights += t.maxCount, out += N) {
        const float* p = in + static_cast<std::size_t>(t.start[i]) * N;
        const std::uint32_t count = t.count[i];
        // For 3 channels load4 also reads the next float past the pixel. That is why `in` needs 4
        // spare floats after its last pixel; the fourth lane is junk and is never stored.
        if constexpr (N >= 3) {
            v4sf sum = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < count; ++k, p += N) {
                sum += load4(p) * weights[k];
            }
            if constexpr (N == 4) {
                store4(out, sum);
            } else {
                out[0] = sum[0];
                out[1] = sum[1];
                out[2] = sum[2];
            }
        } else {
            float sum[N] = {};
            for (std::uint32_t k = 0; k < count; ++k, p += N) {
                for (int c = 0; c < N; ++c) {
                    sum[c] += p[c] * weights[k];
                }
            }
            for (int c = 0; c < N; ++c) {
                out[c] = sum[c];
            }
        }
    }
}

#if KETRO_RESAMPLE_AVX

bool cpuHasAVX() noexcept {
    // The CPU is asked once; the static local's initialisation is thread-safe, and every later
    // call reads the cached answer.
    static const bool has = __builtin_cpu_supports("avx") != 0;
    return has;
}

// The pass of horizontalPass<N> for 3 and 4 channels, two output pixels side by side in one
// 8-float vector. Every lane multiplies and adds exactly as horizontalPass does (no fused
// multiply-add: the target has none), in the same order of taps, so the results are the same bits.
template <int N>
[[gnu::target("avx")]] void horizontalPassAVX(const float* in, const ResampleTaps& t, std::uint32_t outW,
                                              float* out) {
    static_assert(N == 3 || N == 4);
    const std::size_t stride = t.maxCount;
    const float* weights = t.weights.data();
    // For 3 channels the four lanes go to an aligned scratch array and only three are copied out.
    // A 16-byte store would write one float past the pixel, which is past the row for the last
    // pixel.
    const auto store = [](float* dst, __m128 v) {
        if constexpr (N == 4) {
            _mm_storeu_ps(dst, v);
        } else {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, v);
            dst[0] = lanes[0];
            dst[1] = lanes[1];
            dst[2] = lanes[2];
        }
    };
    // Adds the taps from..to of one pixel with 128-bit operations, continuing in the same tap
    // order as the paired loop.
    const auto finish = [](__m128 sum, const float* p, const float* w, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t k = from; k < to; ++k, p += N) {
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(p), _mm_set1_ps(w[k])));
        }
        return sum;
    };
    std::uint32_t i = 0;
    // Two output pixels per step: pixel i in the low 128 bits and i + 1 in the high; their weight
    // rows are one maxCount apart.
    for (; i + 2 <= outW; i += 2, weights += 2 * stride, out += 2 * N) {
        const float* pa = in + static_cast<std::size_t>(t.start[i]) * N;
        const float* pb = in + static_cast<std::size_t>(t.start[i + 1]) * N;
        const float* wa = weights;
        const float* wb = weights + stride;
        const std::uint32_t ca = t.count[i];
        const std::uint32_t cb = t.count[i + 1];
        // The paired loop runs only over taps both pixels have. For example, with ca = 7 and cb =
        // 8, both = 7 and finish adds pixel b's eighth tap alone.
        const std::uint32_t both = std::min(ca, cb);
        __m256 sum = _mm256_setzero_ps();
        for (std::uint32_t k = 0; k < both; ++k) {
            const __m256 px = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(pa + k * N)),
                                                   _mm_loadu_ps(pb + k * N), 1);
            const __m256 w =
                _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(wa[k])), _mm_set1_ps(wb[k]), 1);
            sum = _mm256_add_ps(sum, _mm256_mul_ps(px, w));
        }
        store(out, finish(_mm256_castps256_ps128(sum), pa + both * N, wa, both, ca));
        store(out + N, finish(_mm256_extractf128_ps(sum, 1), pb + both * N, wb, both, cb));
    }
    // An odd outW leaves one last pixel, filtered alone.
    if (i < outW) {
        const float* p = in + static_cast<std::size_t>(t.start[i]) * N;
        store(out, finish(_mm_setzero_ps(), p, weights, 0, t.count[i]));
    }
}

// verticalSum with 8 floats at a time; each element as the plain loop adds it.
[[gnu::target("avx")]] void verticalSumAVX(float* __restrict acc, const float* const* rows, const float* w,
                                           std::uint32_t count, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The sum starts from the first row's product, not from zero, so each element is added
        // exactly as the scalar tail does. count must be at least 1.
        __m256 sum = _mm256_mul_ps(_mm256_loadu_ps(rows[0] + i), _mm256_set1_ps(w[0]));
        for (std::uint32_t k = 1; k < count; ++k) {
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(rows[k] + i), _mm256_set1_ps(w[k])));
        }
        _mm256_storeu_ps(acc + i, sum);
    }
    for (; i < n; ++i) {
        float sum = rows[0][i] * w[0];
        for (std::uint32_t k = 1; k < count; ++k) {
            sum += rows[k][i] * w[k];
        }
        acc[i] = sum;
    }
}

#endif

// Any channel count other than 1, 2 or 3 takes the 4-channel pass.
void horizontal(int channels, const float* in, const ResampleTaps& t, std::uint32_t outW, float* out) {
    switch (channels) {
        case 1:
            horizontalPass<1>(in, t, outW, out);
            break;
        case 2:
            horizontalPass<2>(in, t, outW, out);
            break;
        case 3:
#if KETRO_RESAMPLE_AVX
            // Only the 3- and 4-channel passes have an AVX form.
            if (cpuHasAVX()) {
                horizontalPassAVX<3>(in, t, outW, out);
                break;
            }
#endif
            horizontalPass<3>(in, t, outW, out);
            break;
        default:
#if KETRO_RESAMPLE_AVX
            if (cpuHasAVX()) {
                horizontalPassAVX<4>(in, t, outW, out);
                break;
            }
#endif
            horizontalPass<4>(in, t, outW, out);
            break;
    }
}

/// acc[i] = the sum over k of rows[k][i] * w[k], added in the order of k from rows[0][i] * w[0]
/// (count >= 1). Each element stays in registers over all its rows.
void verticalSum(float* __restrict acc, const float* const* rows, const float* w, std::uint32_t count,
                 std::size_t n) {
#if KETRO_RESAMPLE_AVX
    if (cpuHasAVX()) {
        verticalSumAVX(acc, rows, w, count, n);
        return;
    }
#endif
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // The same order of adds as the AVX path: the first product, then rows 1 to count - 1.
        v4sf sum = load4(rows[0] + i) * w[0];
        for (std::uint32_t k = 1; k < count; ++k) {
            sum += load4(rows[k] + i) * w[k];
        }
        store4(acc + i, sum);
    }
    for (; i < n; ++i) {
        float sum = rows[0][i] * w[0];
        for (std::uint32_t k = 1; k < count; ++k) {
            sum += rows[k][i] * w[k];
        }
        acc[i] = sum;
    }
}

// Runs the separable filter and hands every finished output row to `sink(y, row)`.
template <typename Sink>
void resample(const Image& src, const WorkingRowCodec& codec, std::uint32_t outW, std::uint32_t outH,
              const Sink& sink) {
    // The taps of both axes are worked out once per call and shared by every band.
    const ResampleTaps tx = lanczosTaps(src.width(), outW);
    const ResampleTaps ty = lanczosTaps(src.height(), outH);
    const int n = codec.channels();
    const std::size_t outRow = static_cast<std::size_t>(outW) * static_cast<std::size_t>(n);
    // Estimates the multiply-adds so that rowBands can choose how many threads are worth starting.
    const std::uint64_t work =
        static_cast<std::uint64_t>(outW) * outH * (tx.maxCount + ty.maxCount) * static_cast<std::uint64_t>(n);
    // Each band keeps the horizontally filtered input rows in a ring: output rows need input
    // rows in increasing order, and never more than maxCount of them at once.
    struct Band {
        std::vector<float> inRow;
        std::vector<float> rows;
        std::vector<std::int64_t> slotRow;
        std::vector<float> acc;
        std::vector<const float*> rowOf;  // the filtered rows of the output row's taps
    };
    // Within a band, the start of the tap window never goes down as y grows, and a window holds at
    // most maxCount consecutive rows. Slot r % ring therefore never evicts a row that a later
    // output row of the band still needs.
    const std::uint32_t ring = ty.maxCount;
    const unsigned bandCount = rowBands(outH, work);
    std::vector<Band> bands(bandCount);
    for (Band& b : bands) {
        // 4 extra floats for the 4-wide loads past the last pixel.
        b.inRow.resize(static_cast<std::size_t>(src.width()) * static_cast<std::size_t>(n) + 4);
        b.rows.resize(outRow * ring);
        // -1 marks an empty slot and never matches a row number.
        b.slotRow.assign(ring, -1);
        b.acc.resize(outRow);
        b.rowOf.resize(ring);
    }
    parallelRows(outH, bandCount, [&](unsigned band, std::uint32_t y0, std::uint32_t y1) {
        Band& b = bands[band];
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint32_t first = ty.start[y];
            const std::uint32_t count = ty.count[y];
            const float* w = ty.weights.data() + static_cast<std::size_t>(y) * ty.maxCount;
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t r = first + k;
                const std::uint32_t slot = r % ring;
                float* dst = b.rows.data() + outRow * slot;
                // A row already filtered by this band is reused. Bands keep separate rings, so
                // rows near a band's edge are filtered once in each band that needs them.
                if (b.slotRow[slot] != r) {
                    codec.read(src, r, 0, src.width(), b.inRow.data());
                    horizontal(n, b.inRow.data(), tx, outW, dst);
                    b.slotRow[slot] = r;
                }
                b.rowOf[k] = dst;
            }
            verticalSum(b.acc.data(), b.rowOf.data(), w, count, outRow);
            // acc is reused for the next row, so the sink must take the row's data before it
            // returns.
            sink(y, b.acc.data());
        }
    });
}

// Checked before anything is allocated for the output size.
void checkSize(std::uint32_t width, std::uint32_t height) {
    if (!isAllowedImageSize(width, height)) {
        throw ConversionError::writeFailed("Resize failed: " + std::to_string(width) + " x " +
                                           std::to_string(height) + " pixels is outside the pixel limit.");
    }
}

}  // namespace

ResampleTaps lanczosTaps(std::uint32_t inSize, std::uint32_t outSize) {
    ResampleTaps taps;
    // A zero size on either side gives empty taps.
    if (inSize == 0 || outSize == 0) {
        return taps;
    }
    // For example, shrinking 1000 to 250 gives scale 0.25, filterScale 4, support 12 and maxCount
    // min(24 + 2, 1000) = 26. Enlarging keeps filterScale 1 and maxCount 8.
    const double scale = static_cast<double>(outSize) / static_cast<double>(inSize);
    const double filterScale = std::max(1.0, 1.0 / scale);
    const double support = kLobes * filterScale;
    const auto maxCount = static_cast<std::uint32_t>(
        std::min<double>(std::ceil(2.0 * support) + 2.0, static_cast<double>(inSize)));
    taps.maxCount = maxCount;
    taps.start.resize(outSize);
    taps.count.resize(outSize);
    taps.weights.assign(static_cast<std::size_t>(outSize) * maxCount, 0.0f);
    std::vector<double> w(maxCount);
    const auto last = static_cast<std::int64_t>(inSize) - 1;
    for (std::uint32_t i = 0; i < outSize; ++i) {
        // Maps the output pixel's centre into source coordinates: i = 0 at scale 0.25 gives 0.5 /
        // 0.25 − 0.5 = 1.5.
        const double center = (static_cast<double>(i) + 0.5) / scale - 0.5;
        // Only taps strictly inside the support are used. With centre 1.5 and support 12, lo = −10
        // and hi = 13, so the window clamps to first = 0, end = 13 and count 14.
        const auto lo = static_cast<std::int64_t>(std::floor(center - support)) + 1;
        const auto hi = static_cast<std::int64_t>(std::ceil(center + support)) - 1;
        const std::int64_t first = std::clamp<std::int64_t>(lo, 0, last);
        const std::int64_t end = std::clamp<std::int64_t>(hi, 0, last);
        const auto count = static_cast<std::uint32_t>(end - first + 1);
        std::fill(w.begin(), w.end(), 0.0);
        double sum = 0.0;
        for (std::int64_t j = lo; j <= hi; ++j) {
            const double k = lanczos3((static_cast<double>(j) - center) / filterScale);
            // Taps outside the image add their weight to the edge sample (clamp to edge), so all
            // of j from −10 to −1 land on sample 0.
            const std::int64_t idx = std::clamp<std::int64_t>(j, first, end) - first;
            w[static_cast<std::size_t>(idx)] += k;
            sum += k;
        }
        // When the weights cancel out, the sample nearest the centre takes all the weight.
        if (std::fabs(sum) < 1e-12) {
            w.assign(maxCount, 0.0);
            w[static_cast<std::size_t>(std::clamp<std::int64_t>(std::llround(center), first, end) - first)] =
                1.0;
            sum = 1.0;
        }
        taps.start[i] = static_cast<std::uint32_t>(first);
        taps.count[i] = count;
        float* dst = taps.weights.data() + static_cast<std::size_t>(i) * maxCount;
        for (std::uint32_t k = 0; k < count; ++k) {
            // Dividing by the sum makes each pixel's weights add up to 1, so a flat area stays
            // flat.
            dst[k] = static_cast<float>(w[k] / sum);
        }
    }
    return taps;
}

Image resampleLanczos(const Image& image, std::uint32_t width, std::uint32_t height,
                      WorkingEncoding encoding) {
    checkSize(width, height);
    // An empty source gives an image of the asked size, filled as Image's constructor fills it by
    // default.
    if (image.empty()) {
        return Image(width, height, image.channels(), image.sampleType(), image.alphaMode(),
                     image.colorSpace());
    }
    // The bands cover every output row, and each row is written whole (every channel of every pixel).
    Image result(width, height, image.channels(), image.sampleType(), image.alphaMode(), image.colorSpace(),
                 ImageFill::uninitialised);
    // The codec turns each row into working floats in `encoding` and turns the results back into
    // the image's samples.
    const WorkingRowCodec codec(image, encoding);
    resample(image, codec, width, height,
             [&](std::uint32_t y, const float* row) { codec.write(row, result, y, 0, width); });
    return result;
}

std::vector<float> resampleLanczosWorking(const Image& image, std::uint32_t width, std::uint32_t height,
                                          WorkingEncoding encoding) {
    checkSize(width, height);
    const auto n = static_cast<std::size_t>(image.channels());
    // The buffer starts zeroed, which is also what an empty source returns.
    std::vector<float> out(static_cast<std::size_t>(width) * height * n);
    if (image.empty()) {
        return out;
    }
    const WorkingRowCodec codec(image, encoding);
    const std::size_t rowFloats = static_cast<std::size_t>(width) * n;
    resample(image, codec, width, height, [&](std::uint32_t y, const float* row) {
        // Copied because the row passed in is the band's reused accumulator.
        std::memcpy(out.data() + rowFloats * y, row, rowFloats * sizeof(float));
    });
    return out;
}

Image resampleLanczosRows(RowReader& reader, std::uint32_t width, std::uint32_t height,
                          WorkingEncoding encoding) {
    checkSize(width, height);
    const RowLayout& layout = reader.layout();
    if (layout.width == 0 || layout.height == 0) {
        return Image(width, height, layout.channels, layout.sampleType, AlphaMode::none, layout.colorSpace);
    }
    // Every output row is written whole below.
    Image result(width, height, layout.channels, layout.sampleType, AlphaMode::none, layout.colorSpace,
                 ImageFill::uninitialised);
    // The codec is made from a 1×1 image with only the reader's format. Rows reach it as raw bytes
    // through readRow, not from an Image.
    const WorkingRowCodec codec(
        Image(1, 1, layout.channels, layout.sampleType, AlphaMode::none, layout.colorSpace), encoding);
    const ResampleTaps tx = lanczosTaps(layout.width, width);
    const ResampleTaps ty = lanczosTaps(layout.height, height);
    const int n = layout.channels;
    const std::size_t outRow = static_cast<std::size_t>(width) * static_cast<std::size_t>(n);
    const std::size_t inRowBytes = layout.rowBytes();
    // 4 spare floats past the row for the 4-wide loads of the horizontal pass.
    const std::size_t inRowFloats = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(n) + 4;
    // Strips are decoded and filtered across on the pipeline's threads while this one sums the
    // output rows of the strips before, as soon as all their rows are filtered.
    StripPipeline strips(
        reader,
        [&](const std::uint8_t* input, std::uint8_t* output, std::uint32_t rows) {
            // Only the floats past a row's end are cleared: each row is read whole before it is
            // filtered.
            const std::unique_ptr<float[]> inRow(new float[inRowFloats]);
            // Only the padding is cleared, once per strip call; every row overwrites the rest.
            std::fill(inRow.get() + inRowFloats - 4, inRow.get() + inRowFloats, 0.0f);
            for (std::uint32_t r = 0; r < rows; ++r) {
                codec.readRow(input + inRowBytes * r, 0, layout.width, inRow.get());
                horizontal(n, inRow.get(), tx, width, reinterpret_cast<float*>(output) + outRow * r);
            }
        },
        outRow * sizeof(float), [] { return threadBudget(); }, kResizeStripRows, nullptr);
    // The filtered rows an output row still needs from strips before the current one: the last
    // ty.maxCount rows taken, each in the slot of its row number modulo ty.maxCount.
    std::vector<float> carried(outRow * ty.maxCount);
    std::vector<std::uint8_t*> stripRows(kResizeStripRows);
    std::vector<const float*> rowOf(ty.maxCount);
    std::vector<float> acc(outRow);
    std::uint32_t y = 0;
    // Strips are asked for in order, as the pipeline produces them.
    for (std::uint32_t first = 0; first < layout.height; first += kResizeStripRows) {
        const std::uint32_t rows = std::min(kResizeStripRows, layout.height - first);
        // A refused strip rethrows the reader's own error if there was one, else a plain read
        // failure.
        if (!strips.rows(first, rows, stripRows.data())) {
            strips.rethrowReadError();
            throw ConversionError::readFailed();  // not expected: the requests follow the strips
        }
        const std::uint32_t next = first + rows;
        const auto filtered = [&](std::uint32_t row) -> const float* {
            return row >= first ? reinterpret_cast<const float*>(stripRows[row - first])
                                : carried.data() + outRow * (row % ty.maxCount);
        };
        // Emits every output row whose last tap lies in a strip taken so far. A row whose window
        // ends before `first` was emitted with an earlier strip, so its window starts no lower
        // than first − maxCount + 1.
        for (; y < height && ty.start[y] + ty.count[y] <= next; ++y) {
            for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
                rowOf[k] = filtered(ty.start[y] + k);
            }
            verticalSum(acc.data(), rowOf.data(),
                        ty.weights.data() + static_cast<std::size_t>(y) * ty.maxCount, ty.count[y], outRow);
            codec.write(acc.data(), result, y, 0, width);
        }
        // Output rows still waiting need no row before next - ty.maxCount + 1.
        for (std::uint32_t row = std::max(first, next - std::min(next, ty.maxCount)); row < next; ++row) {
            std::memcpy(carried.data() + outRow * (row % ty.maxCount), stripRows[row - first],
                        outRow * sizeof(float));
        }
    }
    return result;
}

}  // namespace ketro
