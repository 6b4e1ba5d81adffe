#include "processing/camera_look.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>
#include <vector>

#include "codecs/raw/raw_preview.h"
#include "platform/parallel_rows.h"
#include "processing/gaussian_blur.h"
#include "processing/lanczos_resampler.h"
#include "processing/orientation.h"
#include "processing/working_row_codec.h"

// The span loops below read and write disjoint arrays: GCC's hint lets its vectoriser drop the
// run-time overlap checks. Clang has no such hint (its forced form fails under the sanitizers).
#if defined(__clang__)
#define KETRO_IVDEP
#else
#define KETRO_IVDEP _Pragma("GCC ivdep")
#endif

namespace ketro {

namespace {

// ---- The kernel's arithmetic, with the constants of the camera look.
//
// Written for the auto-vectoriser: the curves are polynomials on the exponent and mantissa of
// their argument (no table lookups, no library calls), both sides of every piecewise curve are
// computed and one is selected, and the row kernel runs on separate planes of R, G and B.

constexpr float kEpsilon = 0.008856f;
constexpr float kKappa = 7.787f;
constexpr float kOffset = 0.137931f;
constexpr float kWhiteX = 0.95047f;
constexpr float kWhiteZ = 1.08883f;

// log2 of a positive normal float, within about 2e-6: the exponent plus an odd series in
// (m - 1) / (m + 1) for the mantissa m taken into [sqrt(1/2), sqrt(2)).
inline float log2Positive(float x) noexcept {
    const auto bits = std::bit_cast<std::int32_t>(x);
    const std::int32_t exponent = ((bits >> 23) & 0xFF) - 127;
    const float mantissa = std::bit_cast<float>((bits & 0x007FFFFF) | 0x3F800000);
    const bool upper = mantissa > 1.41421356f;
    const float m = upper ? mantissa * 0.5f : mantissa;
    const float e = static_cast<float>(upper ? exponent + 1 : exponent);
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    // The next term, t^7 * 2 / (7 ln 2), stays below 2e-6 for |t| <= 0.1716.
    const float series = 2.88539008f + t2 * (0.961796694f + t2 * 0.577078016f);
    return e + t * series;
}

// 2^x for x in about [-126, 127] (clamped there), relative error about 3e-6: the nearest integer
// into the exponent, the Taylor series of 2^f for the rest f in [-0.5, 0.5].
inline float exp2Clamped(float x) noexcept {
    const float c = std::min(std::max(x, -126.0f), 127.0f);
    const std::int32_t n = static_cast<std::int32_t>(c + 126.5f) - 126;  // floor(c + 0.5)
    const float f = c - static_cast<float>(n);
    // Taylor to f^5: relative error below 2.5e-6.
    const float p =
        1.0f + f * (0.693147181f +
                    f * (0.240226507f + f * (0.0555041087f + f * (0.00961812911f + f * 0.00133335581f))));
    return p * std::bit_cast<float>((n + 127) << 23);
}

// x^y for x > 0 (normal).
inline float powPositive(float x, float y) noexcept {
    return exp2Clamped(y * log2Positive(x));
}

// sRGB decoding, extended to negative values by symmetry.
inline float decodeSRGB(float c) noexcept {
    const float a = std::fabs(c);
    const float low = a * (1.0f / 12.92f);
    const float high = powPositive((std::max(a, 0.04045f) + 0.055f) * (1.0f / 1.055f), 2.4f);
    return std::copysign(a <= 0.04045f ? low : high, c);
}

// sRGB encoding of c >= 0.
inline float encodeSRGB(float c) noexcept {
    const float low = c * 12.92f;
    const float high = 1.055f * powPositive(std::max(c, 0.0031308f), 1.0f / 2.4f) - 0.055f;
    return c <= 0.0031308f ? low : high;
}

inline float labF(float t) noexcept {
    const float low = kKappa * t + kOffset;
    const float high = powPositive(std::max(t, kEpsilon), 1.0f / 3.0f);
    return t <= kEpsilon ? low : high;
}

inline float labFInverse(float t) noexcept {
    const float cube = t * t * t;
    return cube > kEpsilon ? cube : (t - kOffset) * (1.0f / kKappa);
}

// Planes of one row of the kernel: the stretched preview (s), the development as straight
// colours (o), the lightness shift from the blurred planes; the result goes to out.
struct KernelRow {
    const float* __restrict sr;
    const float* __restrict sg;
    const float* __restrict sb;
    const float* __restrict orr;
    const float* __restrict og;
    const float* __restrict ob;
    const float* __restrict shift;
    float* __restrict outR;
    float* __restrict outG;
    float* __restrict outB;
};

// The kernel's stages over short spans, each loop small enough to keep its constants in
// registers once vectorised.
constexpr std::size_t kSpan = 256;

inline void decodeSpan(const float* in, float* out, std::size_t n) noexcept {
    KETRO_IVDEP
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = decodeSRGB(in[i]);
    }
}

inline void labFSpan(float* __restrict values, std::size_t n) noexcept {
    KETRO_IVDEP
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = labF(values[i]);
    }
}

inline void encodeSpan(const float* __restrict in, float* __restrict out, std::size_t n) noexcept {
    KETRO_IVDEP
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = encodeSRGB(in[i]);
    }
}

// Kernels built for several instruction sets, chosen at load time by an ifunc resolver. Under
// ThreadSanitizer the resolver would run instrumented before the sanitizer's runtime has started
// (and crash at load), so that build keeps the portable copy only.
#if defined(__SANITIZE_THREAD__)
#define KETRO_KERNEL_CLONES
#else
#define KETRO_KERNEL_CLONES [[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#endif

// The kernel over `count` pixels: L* = shift + L*(development), a* and b* of the preview, back to
// sRGB-encoded RGB with negative linear components clamped at 0. Also built for x86-64-v3 (AVX2
// with twice the lanes, and fused multiply-adds) and x86-64-v4 (AVX-512), chosen at load time on
// processors that have them; the builds differ by float rounding only.
KETRO_KERNEL_CLONES void chromaToneRow(const KernelRow& row, std::size_t count) noexcept {
    alignas(32) float o[3][kSpan];  // the development, then linear RGB of the result
    alignas(32) float s[3][kSpan];  // the preview, linear
    alignas(32) float f[4][kSpan];  // Y of the development, X Y Z of the preview, then their f()
    for (std::size_t base = 0; base < count; base += kSpan) {
        const std::size_t n = std::min(kSpan, count - base);
        decodeSpan(row.orr + base, o[0], n);
        decodeSpan(row.og + base, o[1], n);
        decodeSpan(row.ob + base, o[2], n);
        decodeSpan(row.sr + base, s[0], n);
        decodeSpan(row.sg + base, s[1], n);
        decodeSpan(row.sb + base, s[2], n);
        KETRO_IVDEP
        for (std::size_t i = 0; i < n; ++i) {
            f[0][i] = 0.2126f * o[0][i] + 0.7152f * o[1][i] + 0.0722f * o[2][i];
            f[1][i] = (0.4124f * s[0][i] + 0.3576f * s[1][i] + 0.1805f * s[2][i]) * (1.0f / kWhiteX);
            f[2][i] = 0.2126f * s[0][i] + 0.7152f * s[1][i] + 0.0722f * s[2][i];
            f[3][i] = (0.0193f * s[0][i] + 0.1192f * s[1][i] + 0.9505f * s[2][i]) * (1.0f / kWhiteZ);
        }
        for (auto& plane : f) {
            labFSpan(plane, n);
        }
        const float* __restrict shift = row.shift + base;
        KETRO_IVDEP
        for (std::size_t i = 0; i < n; ++i) {
            const float l = shift[i] + (116.0f * f[0][i] - 16.0f);
            const float fa = 500.0f * (f[1][i] - f[2][i]);
            const float fb = 200.0f * (f[2][i] - f[3][i]);
            const float fy = (l + 16.0f) * (1.0f / 116.0f);
            const float fx = fy + fa * (1.0f / 500.0f);
            const float fz = fy - fb * (1.0f / 200.0f);
            const float lx = labFInverse(fx) * kWhiteX;
            const float ly = labFInverse(fy);
            const float lz = labFInverse(fz) * kWhiteZ;
            o[0][i] = std::max(3.2406f * lx - 1.5372f * ly - 0.4986f * lz, 0.0f);
            o[1][i] = std::max(-0.9689f * lx + 1.8758f * ly + 0.0415f * lz, 0.0f);
            o[2][i] = std::max(0.0557f * lx - 0.2040f * ly + 1.0570f * lz, 0.0f);
        }
        encodeSpan(o[0], row.outR + base, n);
        encodeSpan(o[1], row.outG + base, n);
        encodeSpan(o[2], row.outB + base, n);
    }
}

// L* of `count` sRGB-encoded pixels given as interleaved RGB.
KETRO_KERNEL_CLONES void lightnessRow(const float* rgb, float* out, std::size_t count) noexcept {
    alignas(32) float c[3][kSpan];
    for (std::size_t base = 0; base < count; base += kSpan) {
        const std::size_t n = std::min(kSpan, count - base);
        const float* p = rgb + base * 3;
        for (std::size_t i = 0; i < n; ++i) {
            c[0][i] = p[i * 3];
            c[1][i] = p[i * 3 + 1];
            c[2][i] = p[i * 3 + 2];
        }
        for (auto& plane : c) {
            decodeSpan(plane, plane, n);
        }
        KETRO_IVDEP
        for (std::size_t i = 0; i < n; ++i) {
            c[0][i] = 0.2126f * c[0][i] + 0.7152f * c[1][i] + 0.0722f * c[2][i];
        }
        labFSpan(c[0], n);
        float* __restrict dst = out + base;
        KETRO_IVDEP
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] = 116.0f * c[0][i] - 16.0f;
        }
    }
}

// ---- Sampling helpers.

// Bilinear sample positions of one axis: output i reads in[i0] and in[i1] with weight frac on i1.
struct Linear {
    std::vector<std::uint32_t> i0;
    std::vector<std::uint32_t> i1;
    std::vector<float> frac;
};

// Positions for mapping `outSize` samples onto `inSize` samples whose centres lie at
// (k + 0.5) * step - 0.5 in output coordinates.
Linear linearPositions(std::uint32_t outSize, std::uint32_t inSize, double step) {
    Linear l;
    l.i0.resize(outSize);
    l.i1.resize(outSize);
    l.frac.resize(outSize);
    const double last = static_cast<double>(inSize) - 1.0;
    for (std::uint32_t i = 0; i < outSize; ++i) {
        const double u = std::clamp((static_cast<double>(i) + 0.5) / step - 0.5, 0.0, last);
        const auto k = static_cast<std::uint32_t>(u);
        l.i0[i] = k;
        l.i1[i] = std::min(k + 1, inSize - 1);
        l.frac[i] = static_cast<float>(u - k);
    }
    return l;
}

// Row y of `image` as straight colours in three planes; `raw` holds a row of working samples.
void straightRow(const Image& image, const WorkingRowCodec& codec, std::uint32_t y, float* raw, float* r,
                 float* g, float* b) {
    const std::uint32_t w = image.width();
    const int n = codec.channels();
    codec.read(image, y, 0, w, raw);
    const bool grey = n - (codec.hasAlpha() ? 1 : 0) == 1;
    if (n == 3 && !codec.hasAlpha()) {
        for (std::uint32_t x = 0; x < w; ++x) {
            r[x] = raw[static_cast<std::size_t>(x) * 3];
            g[x] = raw[static_cast<std::size_t>(x) * 3 + 1];
            b[x] = raw[static_cast<std::size_t>(x) * 3 + 2];
        }
        return;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
        const float* p = raw + static_cast<std::size_t>(x) * static_cast<std::size_t>(n);
        const float a = codec.hasAlpha() ? p[n - 1] : 1.0f;
        const float inv = codec.hasAlpha() ? (a > 0.0f ? 1.0f / a : 0.0f) : 1.0f;
        r[x] = p[0] * inv;
        g[x] = p[grey ? 0 : 1] * inv;
        b[x] = p[grey ? 0 : 2] * inv;
    }
}

// `source` (one plane row) stretched bilinearly onto `px.frac.size()` samples.
void stretchRow(const float* __restrict source, const Linear& px, float* __restrict out) {
    const std::size_t n = px.frac.size();
    for (std::size_t x = 0; x < n; ++x) {
        const float a = source[px.i0[x]];
        out[x] = a + (source[px.i1[x]] - a) * px.frac[x];
    }
}

// Rows of a plane set stretched horizontally, the last two kept: consecutive output rows mostly
// read the same pair of source rows. A source row comes from `fetch(y, scratch)`, which returns
// its planes (each `sourceWidth` long, one after the other), written to `scratch` if need be.
class StretchedRows {
  public:
    StretchedRows(int planes, std::size_t width, std::size_t sourceWidth)
        : planes_(planes),
          width_(width),
          sourceWidth_(sourceWidth),
          rows_{std::vector<float>(width * static_cast<std::size_t>(planes)),
                std::vector<float>(width * static_cast<std::size_t>(planes))},
          scratch_(sourceWidth * static_cast<std::size_t>(planes)) {}

    // Fills `out` (planes x width) with the bilinear row between source rows i0 and i1 at `frac`.
    template <typename Fetch>
    void blend(const Fetch& fetch, const Linear& px, std::uint32_t i0, std::uint32_t i1, float frac,
               float* __restrict out) {
        const int a = slotFor(fetch, px, i0, -1);
        const int b = i1 == i0 ? a : slotFor(fetch, px, i1, a);
        for (int c = 0; c < planes_; ++c) {
            const float* __restrict top =
                rows_[static_cast<std::size_t>(a)].data() + width_ * static_cast<std::size_t>(c);
            const float* __restrict bottom =
                rows_[static_cast<std::size_t>(b)].data() + width_ * static_cast<std::size_t>(c);
            float* __restrict dst = out + width_ * static_cast<std::size_t>(c);
            for (std::size_t x = 0; x < width_; ++x) {
                dst[x] = top[x] + (bottom[x] - top[x]) * frac;
            }
        }
    }

  private:
    // The slot holding source row `y`, filled if needed without touching slot `keep`.
    template <typename Fetch>
    int slotFor(const Fetch& fetch, const Linear& px, std::uint32_t y, int keep) {
        for (int s = 0; s < 2; ++s) {
            if (s != keep && held_[static_cast<std::size_t>(s)] == y) {
                return s;
            }
        }
        int slot = keep == 0 ? 1 : 0;
        if (keep < 0 && held_[0] != kNone && held_[1] == kNone) {
            slot = 1;
        }
        const float* source = fetch(y, scratch_.data());
        for (int c = 0; c < planes_; ++c) {
            stretchRow(source + sourceWidth_ * static_cast<std::size_t>(c), px,
                       rows_[static_cast<std::size_t>(slot)].data() + width_ * static_cast<std::size_t>(c));
        }
        held_[static_cast<std::size_t>(slot)] = y;
        return slot;
    }

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    int planes_;
    std::size_t width_;
    std::size_t sourceWidth_;
    std::array<std::vector<float>, 2> rows_;
    std::vector<float> scratch_;
    std::array<std::uint32_t, 2> held_{kNone, kNone};
};

// Runs the look over `image` in place. Every allocation happens before the first row of the
// image is overwritten, so an exception leaves the image as it was.
void applyLook(const Image& preview, Image& image, WorkingEncoding encoding) {
    const std::uint32_t w = image.width();
    const std::uint32_t h = image.height();
    const std::uint32_t pw = preview.width();
    const WorkingRowCodec codec(image, encoding);
    const int n = codec.channels();
    const WorkingRowCodec previewCodec(preview, encoding);
    const auto previewRawSize =
        static_cast<std::size_t>(pw) * static_cast<std::size_t>(previewCodec.channels());

    const Linear px = linearPositions(w, pw, static_cast<double>(w) / pw);
    const Linear py = linearPositions(h, preview.height(), static_cast<double>(h) / preview.height());

    // The two blurs run on block averages of d x d pixels when sigma is large: a Gaussian that
    // wide keeps nothing the coarser grid cannot hold, and the bilinear way back adds the rest.
    const double sigma = cameraLookSigma(w, h);
    const std::uint32_t d = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(sigma / 5.0));
    const std::uint32_t lw = (w + d - 1) / d;
    const std::uint32_t lh = (h + d - 1) / d;
    const double lowSigma =
        d == 1 ? sigma : std::sqrt(std::max(sigma * sigma / (static_cast<double>(d) * d) - 0.25, 0.25));
    const std::size_t lowSize = static_cast<std::size_t>(lw) * lh * 3;
    std::vector<float> lowSooc(lowSize);
    std::vector<float> lowOrig(lowSize, 0.0f);
    std::vector<float> shift(static_cast<std::size_t>(lw) * lh);

    const std::size_t row = w;
    const std::uint64_t work = static_cast<std::uint64_t>(w) * h * 24;
    struct Rows {
        std::vector<float> s;           // 3 planes: the stretched preview
        std::vector<float> o;           // 3 planes: the development
        std::vector<float> out;         // 3 planes: the result
        std::vector<float> shift;       // the stretched lightness shift
        std::vector<float> raw;         // working samples of the image row
        std::vector<float> previewRaw;  // working samples of a preview row
        StretchedRows previewRows;
        StretchedRows shiftRows;
    };
    const unsigned bandCount = rowBands(lh, work);
    std::vector<Rows> bands;
    bands.reserve(bandCount);
    for (unsigned i = 0; i < bandCount; ++i) {
        bands.push_back(
            Rows{std::vector<float>(row * 3), std::vector<float>(row * 3), std::vector<float>(row * 3),
                 std::vector<float>(row), std::vector<float>(row * static_cast<std::size_t>(n)),
                 std::vector<float>(previewRawSize), StretchedRows(3, row, pw), StretchedRows(1, row, lw)});
    }
    // Preview rows as straight colours in three planes, read where a band needs them.
    const auto previewFetch = [&](std::vector<float>& raw) {
        return [&preview, &previewCodec, &raw, pw](std::uint32_t y, float* planes) -> const float* {
            straightRow(preview, previewCodec, y, raw.data(), planes, planes + pw,
                        planes + 2 * static_cast<std::size_t>(pw));
            return planes;
        };
    };

    // Block sums of the development, and the stretched preview at the block centres (it is
    // piecewise linear, so those are its block averages).
    Linear cx;
    Linear cy;
    for (const auto& [blocks, size, in, l] :
         {std::tuple{lw, w, pw, &cx}, std::tuple{lh, h, preview.height(), &cy}}) {
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const double centre = (static_cast<double>(b) * d + std::min<double>((b + 1.0) * d, size)) / 2.0;
            const double u = std::clamp(centre * in / size - 0.5, 0.0, static_cast<double>(in) - 1.0);
            const auto k = static_cast<std::uint32_t>(u);
            l->i0.push_back(k);
            l->i1.push_back(std::min(k + 1, in - 1));
            l->frac.push_back(static_cast<float>(u - k));
        }
    }
    std::vector<StretchedRows> coarse;
    std::vector<std::vector<float>> coarseRows;
    for (unsigned i = 0; i < bandCount; ++i) {
        coarse.emplace_back(3, lw, pw);
        coarseRows.emplace_back(static_cast<std::size_t>(lw) * 3);
    }
    parallelRows(lh, bandCount, [&](unsigned band, std::uint32_t by0, std::uint32_t by1) {
        Rows& r = bands[band];
        float* o[3] = {r.o.data(), r.o.data() + row, r.o.data() + 2 * row};
        for (std::uint32_t y = by0 * d; y < std::min(h, by1 * d); ++y) {
            straightRow(image, codec, y, r.raw.data(), o[0], o[1], o[2]);
            float* lo = lowOrig.data() + static_cast<std::size_t>(y / d) * lw * 3;
            for (std::uint32_t bx = 0; bx < lw; ++bx) {
                const std::uint32_t x1 = std::min(w, (bx + 1) * d);
                float sum[3] = {lo[bx * 3], lo[bx * 3 + 1], lo[bx * 3 + 2]};
                for (std::uint32_t x = bx * d; x < x1; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += o[c][x];
                    }
                }
                for (int c = 0; c < 3; ++c) {
                    lo[bx * 3 + static_cast<std::size_t>(c)] = sum[c];
                }
            }
        }
        std::vector<float>& planes = coarseRows[band];
        const auto fetch = previewFetch(r.previewRaw);
        for (std::uint32_t by = by0; by < by1; ++by) {
            coarse[band].blend(fetch, cx, cy.i0[by], cy.i1[by], cy.frac[by], planes.data());
            float* dst = lowSooc.data() + static_cast<std::size_t>(by) * lw * 3;
            for (std::uint32_t bx = 0; bx < lw; ++bx) {
                for (std::size_t c = 0; c < 3; ++c) {
                    dst[bx * 3 + c] = planes[c * lw + bx];
                }
            }
        }
    });
    for (std::uint32_t by = 0; by < lh; ++by) {
        const std::uint32_t bh = std::min(d, h - by * d);
        for (std::uint32_t bx = 0; bx < lw; ++bx) {
            const float scale = 1.0f / static_cast<float>(bh * std::min(d, w - bx * d));
            const std::size_t i = (static_cast<std::size_t>(by) * lw + bx) * 3;
            for (std::size_t c = 0; c < 3; ++c) {
                lowOrig[i + c] *= scale;
            }
        }
    }
    gaussianBlur(lowSooc.data(), lw, lh, 3, lowSigma);
    gaussianBlur(lowOrig.data(), lw, lh, 3, lowSigma);
    // The lightness the preview gives minus the one the development's blur takes away.
    parallelRows(lh, bandCount, [&](unsigned band, std::uint32_t by0, std::uint32_t by1) {
        float* taken = bands[band].shift.data();
        for (std::uint32_t by = by0; by < by1; ++by) {
            const std::size_t at = static_cast<std::size_t>(by) * lw;
            lightnessRow(lowSooc.data() + at * 3, shift.data() + at, lw);
            lightnessRow(lowOrig.data() + at * 3, taken, lw);
            for (std::size_t i = 0; i < lw; ++i) {
                shift[at + i] -= taken[i];
            }
        }
    });
    const Linear sx = linearPositions(w, lw, static_cast<double>(d));
    const Linear sy = linearPositions(h, lh, static_cast<double>(d));
    const auto shiftFetch = [&shift, lw](std::uint32_t y, float*) -> const float* {
        return shift.data() + static_cast<std::size_t>(y) * lw;
    };

    // The same bands' buffers serve the second pass (as many bands or fewer).
    parallelRows(h, bandCount, [&](unsigned band, std::uint32_t y0, std::uint32_t y1) {
        Rows& r = bands[band];
        const KernelRow k{r.s.data(),         r.s.data() + row,      r.s.data() + 2 * row, r.o.data(),
                          r.o.data() + row,   r.o.data() + 2 * row,  r.shift.data(),       r.out.data(),
                          r.out.data() + row, r.out.data() + 2 * row};
        const auto fetch = previewFetch(r.previewRaw);
        for (std::uint32_t y = y0; y < y1; ++y) {
            r.previewRows.blend(fetch, px, py.i0[y], py.i1[y], py.frac[y], r.s.data());
            r.shiftRows.blend(shiftFetch, sx, sy.i0[y], sy.i1[y], sy.frac[y], r.shift.data());
            straightRow(image, codec, y, r.raw.data(), r.o.data(), r.o.data() + row, r.o.data() + 2 * row);
            chromaToneRow(k, w);
            float* raw = r.raw.data();
            if (n == 3) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    raw[static_cast<std::size_t>(x) * 3] = k.outR[x];
                    raw[static_cast<std::size_t>(x) * 3 + 1] = k.outG[x];
                    raw[static_cast<std::size_t>(x) * 3 + 2] = k.outB[x];
                }
            } else {
                for (std::uint32_t x = 0; x < w; ++x) {
                    float* p = raw + static_cast<std::size_t>(x) * static_cast<std::size_t>(n);
                    const float alpha = codec.hasAlpha() ? p[n - 1] : 1.0f;
                    p[0] = k.outR[x] * alpha;
                    p[1] = k.outG[x] * alpha;
                    p[2] = k.outB[x] * alpha;
                }
            }
            codec.write(raw, image, y, 0, w);
        }
    });
}

}  // namespace

std::array<float, 3> chromaTone(const std::array<float, 3>& sooc, const std::array<float, 3>& orig,
                                const std::array<float, 3>& blurSooc,
                                const std::array<float, 3>& blurOrig) noexcept {
    std::array<float, 2> blurred{};
    lightnessRow(blurSooc.data(), &blurred[0], 1);
    lightnessRow(blurOrig.data(), &blurred[1], 1);
    const float shift = blurred[0] - blurred[1];
    std::array<float, 3> out{};
    chromaToneRow(
        {&sooc[0], &sooc[1], &sooc[2], &orig[0], &orig[1], &orig[2], &shift, &out[0], &out[1], &out[2]}, 1);
    return out;
}

double cameraLookSigma(std::uint32_t width, std::uint32_t height) noexcept {
    return std::max(static_cast<double>(std::max(width, height)) / 150.0, 4.0);
}

std::optional<Image> loadEmbeddedPreview(const std::filesystem::path& rawFile) {
    std::optional<RawPreview> preview = readRawPreview(rawFile);
    if (!preview) {
        return std::nullopt;
    }
    // No larger than the RAW image itself (as a thumbnail request with that size limit gives).
    const std::uint32_t m = std::max(preview->rawWidth, preview->rawHeight);
    const std::uint32_t limit = m > 0 && m < 9000 ? m : 9000;
    Image image = std::move(preview->image);
    const std::uint32_t longer = std::max(image.width(), image.height());
    if (longer > limit) {
        const double scale = static_cast<double>(limit) / longer;
        const auto w =
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.width() * scale)));
        const auto h =
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.height() * scale)));
        image = resampleLanczos(image, w, h, WorkingEncoding::linearLight);
    }
    return applyOrientation(std::move(image), orientationForFlip(preview->flip));
}

Image applyCameraLook(const std::filesystem::path& rawFile, Image image, WorkingEncoding encoding) noexcept {
    std::optional<Image> preview;
    try {
        preview = loadEmbeddedPreview(rawFile);
    } catch (...) {
        return image;
    }
    if (!preview) {
        return image;
    }
    return applyCameraLook(*preview, std::move(image), encoding);
}

Image applyCameraLook(const Image& preview, Image image, WorkingEncoding encoding) noexcept {
    const std::uint32_t w = image.width();
    const std::uint32_t h = image.height();
    const std::uint32_t pw = preview.width();
    const std::uint32_t ph = preview.height();
    if (image.empty() || preview.empty() || image.colorChannels() != 3 ||
        (preview.colorChannels() != 3 && preview.colorChannels() != 1)) {
        return image;
    }
    if ((pw > ph && h > w) || (ph > pw && w > h)) {
        return image;
    }
    try {
        applyLook(preview, image, encoding);
    } catch (...) {
        // applyLook allocates everything before it writes, so the image is as it was.
    }
    return image;
}

}  // namespace ketro
