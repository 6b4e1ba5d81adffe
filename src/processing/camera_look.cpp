#include "processing/camera_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/decoders/raw_preview.h"
#include "processing/gaussian_blur.h"
#include "processing/lanczos_resampler.h"
#include "processing/orientation.h"
#include "processing/parallel_rows.h"
#include "processing/working_row_codec.h"

namespace ketro {

namespace {

// ---- The kernel's arithmetic, with the constants of the camera look.

constexpr float kEpsilon = 0.008856f;
constexpr float kKappa = 7.787f;
constexpr float kOffset = 0.137931f;
constexpr float kWhiteX = 0.95047f;
constexpr float kWhiteZ = 1.08883f;

// Cube root for t > 0: a bit-level first guess and three Newton steps (float precision).
inline float cubeRoot(float t) noexcept {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &t, sizeof bits);
    bits = bits / 3 + 709921077u;
    float y = 0.0f;
    std::memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 3; ++i) {
        y = (2.0f * y + t / (y * y)) * (1.0f / 3.0f);
    }
    return y;
}

// The three curves of the kernel as tables with linear interpolation, built once per process:
// sRGB decoding on [0, 1], sRGB encoding and the cube root indexed by the square root of their
// argument on [0, 1] (where both curves are smooth enough to stay within float precision of the
// exact values). Arguments outside these ranges are computed exactly.
struct KernelTables {
    static constexpr int kSteps = 4096;
    std::array<float, kSteps + 2> decode{};
    std::array<float, kSteps + 2> encode{};
    std::array<float, kSteps + 2> root{};

    KernelTables() {
        for (int i = 0; i <= kSteps + 1; ++i) {
            const double u = std::min(1.0, static_cast<double>(i) / kSteps);
            const auto k = static_cast<std::size_t>(i);
            decode[k] = srgbToLinear(static_cast<float>(u));
            encode[k] = linearToSRGB(static_cast<float>(u * u));
            root[k] = static_cast<float>(std::cbrt(u * u));
        }
    }

    static float lookUp(const std::array<float, kSteps + 2>& table, float position) noexcept {
        const float pos = position * kSteps;
        const auto i = static_cast<std::size_t>(pos);
        const float frac = pos - static_cast<float>(i);
        return table[i] + (table[i + 1] - table[i]) * frac;
    }

    [[nodiscard]] float decodeSRGB(float c) const noexcept {
        return c >= 0.0f && c <= 1.0f ? lookUp(decode, c) : srgbToLinear(c);
    }
    // c >= 0.
    [[nodiscard]] float encodeSRGB(float c) const noexcept {
        return c <= 1.0f ? lookUp(encode, std::sqrt(c)) : linearToSRGB(c);
    }
    [[nodiscard]] float labF(float t) const noexcept {
        if (t <= kEpsilon) {
            return kKappa * t + kOffset;
        }
        return t <= 1.0f ? lookUp(root, std::sqrt(t)) : cubeRoot(t);
    }
};

const KernelTables& kernelTables() {
    static const KernelTables tables;
    return tables;
}

inline float labFInverse(float t) noexcept {
    const float cube = t * t * t;
    return cube > kEpsilon ? cube : (t - kOffset) / kKappa;
}

inline float lightness(const KernelTables& k, const float* rgb) noexcept {
    const float y =
        0.2126f * k.decodeSRGB(rgb[0]) + 0.7152f * k.decodeSRGB(rgb[1]) + 0.0722f * k.decodeSRGB(rgb[2]);
    return 116.0f * k.labF(y) - 16.0f;
}

inline void chromaOf(const KernelTables& k, const float* rgb, float& a, float& b) noexcept {
    const float r = k.decodeSRGB(rgb[0]);
    const float g = k.decodeSRGB(rgb[1]);
    const float bl = k.decodeSRGB(rgb[2]);
    const float x = (0.4124f * r + 0.3576f * g + 0.1805f * bl) / kWhiteX;
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * bl;
    const float z = (0.0193f * r + 0.1192f * g + 0.9505f * bl) / kWhiteZ;
    const float fy = k.labF(y);
    a = 500.0f * (k.labF(x) - fy);
    b = 200.0f * (fy - k.labF(z));
}

inline void rgbFromLab(const KernelTables& k, float l, float a, float b, float* out) noexcept {
    const float fy = (l + 16.0f) / 116.0f;
    const float fx = fy + a / 500.0f;
    const float fz = fy - b / 200.0f;
    const float x = labFInverse(fx) * kWhiteX;
    const float y = labFInverse(fy);
    const float z = labFInverse(fz) * kWhiteZ;
    const float r = 3.2406f * x - 1.5372f * y - 0.4986f * z;
    const float g = -0.9689f * x + 1.8758f * y + 0.0415f * z;
    const float bl = 0.0557f * x - 0.2040f * y + 1.0570f * z;
    out[0] = k.encodeSRGB(std::max(r, 0.0f));
    out[1] = k.encodeSRGB(std::max(g, 0.0f));
    out[2] = k.encodeSRGB(std::max(bl, 0.0f));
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

// The preview in working samples, 3 per pixel (grey previews expanded, alpha dropped).
std::vector<float> previewSamples(const Image& preview, WorkingEncoding encoding) {
    const WorkingRowCodec codec(preview, encoding);
    const std::uint32_t w = preview.width();
    const int n = preview.channels();
    const bool grey = preview.colorChannels() == 1;
    std::vector<float> row(static_cast<std::size_t>(w) * static_cast<std::size_t>(n));
    std::vector<float> plane(static_cast<std::size_t>(w) * preview.height() * 3);
    for (std::uint32_t y = 0; y < preview.height(); ++y) {
        codec.read(preview, y, 0, w, row.data());
        float* dst = plane.data() + static_cast<std::size_t>(y) * w * 3;
        for (std::uint32_t x = 0; x < w; ++x) {
            const float* p = row.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(n);
            const float a = codec.hasAlpha() ? p[n - 1] : 1.0f;
            const float inv = a > 0.0f ? 1.0f / a : 0.0f;
            for (int c = 0; c < 3; ++c) {
                dst[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] = p[grey ? 0 : c] * inv;
            }
        }
    }
    return plane;
}

// Everything a row of the look needs besides the two images.
struct LookPlan {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t previewWidth = 0;
    std::vector<float> preview;  // 3 per preview pixel, working samples
    Linear px;                   // preview columns for each image column
    Linear py;                   // preview rows for each image row
};

// Row y of sooc: the preview stretched onto the image, bilinear.
void soocRow(const LookPlan& plan, std::uint32_t y, float* out) {
    const std::size_t stride = static_cast<std::size_t>(plan.previewWidth) * 3;
    const float* r0 = plan.preview.data() + stride * plan.py.i0[y];
    const float* r1 = plan.preview.data() + stride * plan.py.i1[y];
    const float fy = plan.py.frac[y];
    for (std::uint32_t x = 0; x < plan.width; ++x, out += 3) {
        const std::size_t a = static_cast<std::size_t>(plan.px.i0[x]) * 3;
        const std::size_t b = static_cast<std::size_t>(plan.px.i1[x]) * 3;
        const float fx = plan.px.frac[x];
        for (int c = 0; c < 3; ++c) {
            const float top =
                r0[a + static_cast<std::size_t>(c)] +
                (r0[b + static_cast<std::size_t>(c)] - r0[a + static_cast<std::size_t>(c)]) * fx;
            const float bottom =
                r1[a + static_cast<std::size_t>(c)] +
                (r1[b + static_cast<std::size_t>(c)] - r1[a + static_cast<std::size_t>(c)]) * fx;
            out[c] = top + (bottom - top) * fy;
        }
    }
}

// Row y of the development as straight colours, 3 per pixel.
void origRow(const Image& image, const WorkingRowCodec& codec, std::uint32_t y, float* raw, float* out) {
    const int n = codec.channels();
    codec.read(image, y, 0, image.width(), raw);
    for (std::uint32_t x = 0; x < image.width(); ++x) {
        const float* p = raw + static_cast<std::size_t>(x) * static_cast<std::size_t>(n);
        const float a = codec.hasAlpha() ? p[n - 1] : 1.0f;
        const float inv = codec.hasAlpha() ? (a > 0.0f ? 1.0f / a : 0.0f) : 1.0f;
        out[static_cast<std::size_t>(x) * 3] = p[0] * inv;
        out[static_cast<std::size_t>(x) * 3 + 1] = p[1] * inv;
        out[static_cast<std::size_t>(x) * 3 + 2] = p[2] * inv;
    }
}

// Runs the look over `image` in place. Every allocation happens before the first row of the
// image is overwritten, so an exception leaves the image as it was.
void applyLook(const Image& preview, Image& image, WorkingEncoding encoding) {
    const std::uint32_t w = image.width();
    const std::uint32_t h = image.height();
    const WorkingRowCodec codec(image, encoding);
    const int n = codec.channels();
    const KernelTables& tables = kernelTables();

    LookPlan plan;
    plan.width = w;
    plan.height = h;
    plan.previewWidth = preview.width();
    plan.preview = previewSamples(preview, encoding);
    plan.px = linearPositions(w, preview.width(), static_cast<double>(w) / preview.width());
    plan.py = linearPositions(h, preview.height(), static_cast<double>(h) / preview.height());

    // The two blurs run on block averages of d x d pixels when sigma is large: a Gaussian that
    // wide keeps nothing the coarser grid cannot hold, and the bilinear way back adds the rest.
    const double sigma = cameraLookSigma(w, h);
    const std::uint32_t d = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(sigma / 5.0));
    const std::uint32_t lw = (w + d - 1) / d;
    const std::uint32_t lh = (h + d - 1) / d;
    const double lowSigma =
        d == 1 ? sigma : std::sqrt(std::max(sigma * sigma / (static_cast<double>(d) * d) - 0.25, 0.25));
    const std::size_t lowSize = static_cast<std::size_t>(lw) * lh * 3;
    std::vector<float> lowSooc(lowSize, 0.0f);
    std::vector<float> lowOrig(lowSize, 0.0f);

    const std::size_t rowFloats = static_cast<std::size_t>(w) * 3;
    const std::uint64_t work = static_cast<std::uint64_t>(w) * h * 24;
    struct Rows {
        std::vector<float> s;
        std::vector<float> o;
        std::vector<float> raw;
    };
    const unsigned bandCount = rowBands(lh, work);
    std::vector<Rows> bands(bandCount);
    for (Rows& r : bands) {
        r.s.resize(rowFloats);
        r.o.resize(rowFloats);
        r.raw.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(n));
    }
    parallelRows(lh, bandCount, [&](unsigned band, std::uint32_t by0, std::uint32_t by1) {
        std::vector<float>& o = bands[band].o;
        std::vector<float>& raw = bands[band].raw;
        for (std::uint32_t y = by0 * d; y < std::min(h, by1 * d); ++y) {
            origRow(image, codec, y, raw.data(), o.data());
            float* lo = lowOrig.data() + static_cast<std::size_t>(y / d) * lw * 3;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t dst = static_cast<std::size_t>(x / d) * 3;
                const std::size_t src = static_cast<std::size_t>(x) * 3;
                for (std::size_t c = 0; c < 3; ++c) {
                    lo[dst + c] += o[src + c];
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
    // The stretched preview is piecewise linear, so its block averages are its values at the
    // block centres.
    {
        LookPlan coarse;
        coarse.width = lw;
        coarse.height = lh;
        coarse.previewWidth = plan.previewWidth;
        const auto centres = [d](std::uint32_t blocks, std::uint32_t size, std::uint32_t in) {
            Linear l;
            for (std::uint32_t b = 0; b < blocks; ++b) {
                const double centre =
                    (static_cast<double>(b) * d + std::min<double>((b + 1.0) * d, size)) / 2.0;
                const double u = std::clamp(centre * in / size - 0.5, 0.0, static_cast<double>(in) - 1.0);
                const auto k = static_cast<std::uint32_t>(u);
                l.i0.push_back(k);
                l.i1.push_back(std::min(k + 1, in - 1));
                l.frac.push_back(static_cast<float>(u - k));
            }
            return l;
        };
        coarse.px = centres(lw, w, preview.width());
        coarse.py = centres(lh, h, preview.height());
        coarse.preview = std::move(plan.preview);
        for (std::uint32_t by = 0; by < lh; ++by) {
            soocRow(coarse, by, lowSooc.data() + static_cast<std::size_t>(by) * lw * 3);
        }
        plan.preview = std::move(coarse.preview);
    }
    gaussianBlur(lowSooc.data(), lw, lh, 3, lowSigma);
    gaussianBlur(lowOrig.data(), lw, lh, 3, lowSigma);
    // The lightness the preview gives minus the one the development's blur takes away.
    std::vector<float> shift(static_cast<std::size_t>(lw) * lh);
    for (std::size_t i = 0; i < shift.size(); ++i) {
        shift[i] = lightness(tables, &lowSooc[i * 3]) - lightness(tables, &lowOrig[i * 3]);
    }
    const Linear sx = linearPositions(w, lw, static_cast<double>(d));
    const Linear sy = linearPositions(h, lh, static_cast<double>(d));

    // The same bands' buffers serve the second pass (as many bands or fewer).
    parallelRows(h, bandCount, [&](unsigned band, std::uint32_t y0, std::uint32_t y1) {
        std::vector<float>& s = bands[band].s;
        std::vector<float>& o = bands[band].o;
        std::vector<float>& raw = bands[band].raw;
        for (std::uint32_t y = y0; y < y1; ++y) {
            soocRow(plan, y, s.data());
            origRow(image, codec, y, raw.data(), o.data());
            const float* r0 = shift.data() + static_cast<std::size_t>(sy.i0[y]) * lw;
            const float* r1 = shift.data() + static_cast<std::size_t>(sy.i1[y]) * lw;
            const float fy = sy.frac[y];
            for (std::uint32_t x = 0; x < w; ++x) {
                const float top = r0[sx.i0[x]] + (r0[sx.i1[x]] - r0[sx.i0[x]]) * sx.frac[x];
                const float bottom = r1[sx.i0[x]] + (r1[sx.i1[x]] - r1[sx.i0[x]]) * sx.frac[x];
                const float l =
                    top + (bottom - top) * fy + lightness(tables, &o[static_cast<std::size_t>(x) * 3]);
                float a = 0.0f;
                float b = 0.0f;
                chromaOf(tables, &s[static_cast<std::size_t>(x) * 3], a, b);
                float* px = raw.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(n);
                const float alpha = codec.hasAlpha() ? px[n - 1] : 1.0f;
                rgbFromLab(tables, l, a, b, px);
                for (int c = 0; c < 3 && codec.hasAlpha(); ++c) {
                    px[c] *= alpha;
                }
            }
            codec.write(raw.data(), image, y, 0, w);
        }
    });
}

}  // namespace

std::array<float, 3> chromaTone(const std::array<float, 3>& sooc, const std::array<float, 3>& orig,
                                const std::array<float, 3>& blurSooc,
                                const std::array<float, 3>& blurOrig) noexcept {
    const KernelTables& k = kernelTables();
    float a = 0.0f;
    float b = 0.0f;
    chromaOf(k, sooc.data(), a, b);
    const float l =
        lightness(k, blurSooc.data()) + (lightness(k, orig.data()) - lightness(k, blurOrig.data()));
    std::array<float, 3> out{};
    rgbFromLab(k, l, a, b, out.data());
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
