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

inline float labF(float t) noexcept {
    return t > kEpsilon ? cubeRoot(t) : kKappa * t + kOffset;
}

inline float labFInverse(float t) noexcept {
    const float cube = t * t * t;
    return cube > kEpsilon ? cube : (t - kOffset) / kKappa;
}

// sRGB decoding through a table with linear interpolation on [0, 1]; exact outside.
float decodeSRGB(float c) noexcept {
    constexpr int kSteps = 4096;
    static const std::vector<float> table = [] {
        std::vector<float> t(kSteps + 1);
        for (int i = 0; i <= kSteps; ++i) {
            t[static_cast<std::size_t>(i)] = srgbToLinear(static_cast<float>(i) / kSteps);
        }
        return t;
    }();
    if (!(c >= 0.0f && c <= 1.0f)) {
        return srgbToLinear(c);
    }
    const float pos = c * kSteps;
    const auto i = std::min(static_cast<int>(pos), kSteps - 1);
    const float frac = pos - static_cast<float>(i);
    const float a = table[static_cast<std::size_t>(i)];
    return a + (table[static_cast<std::size_t>(i) + 1] - a) * frac;
}

// sRGB encoding of c >= 0 through a table indexed by sqrt(c), where the curve is smooth.
float encodeSRGB(float c) noexcept {
    constexpr int kSteps = 4096;
    static const std::vector<float> table = [] {
        std::vector<float> t(kSteps + 1);
        for (int i = 0; i <= kSteps; ++i) {
            const float u = static_cast<float>(i) / kSteps;
            t[static_cast<std::size_t>(i)] = linearToSRGB(u * u);
        }
        return t;
    }();
    if (!(c <= 1.0f)) {
        return linearToSRGB(c);
    }
    const float pos = std::sqrt(c) * kSteps;
    const auto i = std::min(static_cast<int>(pos), kSteps - 1);
    const float frac = pos - static_cast<float>(i);
    const float a = table[static_cast<std::size_t>(i)];
    return a + (table[static_cast<std::size_t>(i) + 1] - a) * frac;
}

inline float lightness(const float* rgb) noexcept {
    const float y =
        0.2126f * decodeSRGB(rgb[0]) + 0.7152f * decodeSRGB(rgb[1]) + 0.0722f * decodeSRGB(rgb[2]);
    return 116.0f * labF(y) - 16.0f;
}

inline void chromaOf(const float* rgb, float& a, float& b) noexcept {
    const float r = decodeSRGB(rgb[0]);
    const float g = decodeSRGB(rgb[1]);
    const float bl = decodeSRGB(rgb[2]);
    const float x = (0.4124f * r + 0.3576f * g + 0.1805f * bl) / kWhiteX;
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * bl;
    const float z = (0.0193f * r + 0.1192f * g + 0.9505f * bl) / kWhiteZ;
    const float fy = labF(y);
    a = 500.0f * (labF(x) - fy);
    b = 200.0f * (fy - labF(z));
}

inline void rgbFromLab(float l, float a, float b, float* out) noexcept {
    const float fy = (l + 16.0f) / 116.0f;
    const float fx = fy + a / 500.0f;
    const float fz = fy - b / 200.0f;
    const float x = labFInverse(fx) * kWhiteX;
    const float y = labFInverse(fy);
    const float z = labFInverse(fz) * kWhiteZ;
    const float r = 3.2406f * x - 1.5372f * y - 0.4986f * z;
    const float g = -0.9689f * x + 1.8758f * y + 0.0415f * z;
    const float bl = 0.0557f * x - 0.2040f * y + 1.0570f * z;
    out[0] = encodeSRGB(std::max(r, 0.0f));
    out[1] = encodeSRGB(std::max(g, 0.0f));
    out[2] = encodeSRGB(std::max(bl, 0.0f));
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
        std::vector<float>& s = bands[band].s;
        std::vector<float>& o = bands[band].o;
        std::vector<float>& raw = bands[band].raw;
        for (std::uint32_t y = by0 * d; y < std::min(h, by1 * d); ++y) {
            soocRow(plan, y, s.data());
            origRow(image, codec, y, raw.data(), o.data());
            float* ls = lowSooc.data() + static_cast<std::size_t>(y / d) * lw * 3;
            float* lo = lowOrig.data() + static_cast<std::size_t>(y / d) * lw * 3;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t dst = static_cast<std::size_t>(x / d) * 3;
                const std::size_t src = static_cast<std::size_t>(x) * 3;
                for (std::size_t c = 0; c < 3; ++c) {
                    ls[dst + c] += s[src + c];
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
                lowSooc[i + c] *= scale;
                lowOrig[i + c] *= scale;
            }
        }
    }
    gaussianBlur(lowSooc.data(), lw, lh, 3, lowSigma);
    gaussianBlur(lowOrig.data(), lw, lh, 3, lowSigma);
    // The lightness the preview gives minus the one the development's blur takes away.
    std::vector<float> shift(static_cast<std::size_t>(lw) * lh);
    for (std::size_t i = 0; i < shift.size(); ++i) {
        shift[i] = lightness(&lowSooc[i * 3]) - lightness(&lowOrig[i * 3]);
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
                const float l = top + (bottom - top) * fy + lightness(&o[static_cast<std::size_t>(x) * 3]);
                float a = 0.0f;
                float b = 0.0f;
                chromaOf(&s[static_cast<std::size_t>(x) * 3], a, b);
                float* px = raw.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(n);
                const float alpha = codec.hasAlpha() ? px[n - 1] : 1.0f;
                rgbFromLab(l, a, b, px);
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
    float a = 0.0f;
    float b = 0.0f;
    chromaOf(sooc.data(), a, b);
    const float l = lightness(blurSooc.data()) + (lightness(orig.data()) - lightness(blurOrig.data()));
    std::array<float, 3> out{};
    rgbFromLab(l, a, b, out.data());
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
