/*
 * Converts image rows between stored samples (8-bit, 16-bit or float, with no alpha, straight
 * alpha or premultiplied alpha) and float working values in the chosen WorkingEncoding. The
 * constructor gives each colour channel a mapping: identity, sRGB decode, sRGB encode, or a
 * profile's own Little CMS curve. It also attaches lookup tables to each channel; the tables for
 * the three standard mappings are shared across the process, and a profile curve gets tables built
 * for that codec alone. readRow turns stored samples into working values, premultiplied when the
 * image has alpha, and write reverses that. Both take fast paths when every channel shares one
 * table or every map is identity.
 */
#include "processing/working_row_codec.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/core/c_handles.h"
#include "codecs/core/color_space.h"
#include "codecs/core/little_cms.h"

namespace ketro {

// Sign-symmetric sRGB decode: the magnitude goes through the piecewise curve and the sign is put
// back, so negative values stay finite instead of giving NaN from pow. Example: 0.5 gives (0.555 /
// 1.055)^2.4, about 0.214.
float srgbToLinear(float encoded) noexcept {
    const float a = std::fabs(encoded);
    const float v = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return std::copysign(v, encoded);
}

// Inverse of srgbToLinear with the same mirroring for negatives; the linear segment below
// 0.0031308 maps onto codes below about 0.04045.
float linearToSRGB(float linear) noexcept {
    const float a = std::fabs(linear);
    const float v = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return std::copysign(v, linear);
}

namespace {

using ToneCurve = CHandle<cmsToneCurve, cmsFreeToneCurve>;

// to8 is indexed by round(working × 65535), so working values are resolved in steps of 1/65535
// before being reduced to 8 bits.
constexpr std::size_t kEncodeSteps = 65536;  // entries of the working -> 8-bit tables

float identity(float v) noexcept {
    return v;
}

// Tables for one mapping between stored values and working values.
struct Tables {
    std::vector<float> from8;       // 256: stored 8-bit code -> working
    std::vector<float> from16;      // 65536: stored 16-bit code -> working (built when needed)
    std::vector<std::uint8_t> to8;  // kEncodeSteps: round(working * 65535) -> stored 8-bit code
};

// Fills the tables by sampling. forward is taken at every 8-bit code, and at every 16-bit code
// when with16 is set. inverse is taken at each of the 65536 working steps, then rounded and
// clamped to a byte. Example with the sRGB-decode pair: from8[128] is about 0.216, and to8 near
// index 14149 gives 128 back.
Tables buildTables(const std::function<float(float)>& forward, const std::function<float(float)>& inverse,
                   bool with16) {
    Tables t;
    t.from8.resize(256);
    for (int i = 0; i < 256; ++i) {
        t.from8[static_cast<std::size_t>(i)] = forward(static_cast<float>(i) / 255.0f);
    }
    if (with16) {
        t.from16.resize(65536);
        for (int i = 0; i < 65536; ++i) {
            t.from16[static_cast<std::size_t>(i)] = forward(static_cast<float>(i) / 65535.0f);
        }
    }
    t.to8.resize(kEncodeSteps);
    for (std::size_t i = 0; i < kEncodeSteps; ++i) {
        const float stored = inverse(static_cast<float>(i) / static_cast<float>(kEncodeSteps - 1));
        t.to8[i] = static_cast<std::uint8_t>(std::clamp(std::lround(stored * 255.0f), 0L, 255L));
    }
    return t;
}

// The process-wide tables of the three standard mappings, built once on first use.
const Tables& standardTables(int which) {
    // A function-local static, so the three table sets are built once, by the first caller, with
    // initialisation the language makes thread-safe. Indices 0, 1 and 2 match Map::identity,
    // srgbDecode and srgbEncode, which the constructor relies on when it casts a map to int.
    static const std::array<Tables, 3> tables = [] {
        return std::array<Tables, 3>{buildTables(identity, identity, true),
                                     buildTables(srgbToLinear, linearToSRGB, true),
                                     buildTables(linearToSRGB, srgbToLinear, true)};
    }();
    return tables[static_cast<std::size_t>(which)];
}

// custom is the only map with its own curves and tables; the other three values double as indexes
// into standardTables.
enum class Map { identity = 0, srgbDecode = 1, srgbEncode = 2, custom = 3 };

// How close a profile curve must follow a standard curve to be treated as that curve.
bool follows(const cmsToneCurve* curve, float (*standard)(float)) {
    // Samples the curve at 65 evenly spaced points from 0 to 1; a single point more than 5e-4 away
    // from the standard curve rejects it.
    for (int i = 0; i <= 64; ++i) {
        const float x = static_cast<float>(i) / 64.0f;
        if (std::fabs(cmsEvalToneCurveFloat(curve, x) - standard(x)) > 5e-4f) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Per-codec conversion state, with one Channel per colour channel (at most four). It lives on the
// heap, so a tables pointer aimed at the channel's own tables stays valid when the codec is moved.
struct WorkingRowCodec::Curves {
    struct Channel {
        Map map = Map::identity;
        ToneCurve forward;         // stored -> linear (custom only)
        ToneCurve reverse;         // linear -> stored (custom only)
        bool encodeAfter = false;  // custom: working values are sRGB-encoded linear values
        Tables own;
        const Tables* tables = nullptr;

        // The exact form of the tables. It serves what the tables cannot: float samples,
        // unpremultiplied values that are not integer codes, and the building of custom tables.
        [[nodiscard]] float toWorking(float stored) const noexcept {
            switch (map) {
                case Map::identity:
                    return stored;
                case Map::srgbDecode:
                    return srgbToLinear(stored);
                case Map::srgbEncode:
                    return linearToSRGB(stored);
                case Map::custom: {
                    const float lin = cmsEvalToneCurveFloat(forward.get(), stored);
                    return encodeAfter ? linearToSRGB(lin) : lin;
                }
            }
            // Only reached for a value outside the enum; the input is returned unchanged.
            return stored;
        }
        [[nodiscard]] float fromWorking(float working) const noexcept {
            switch (map) {
                case Map::identity:
                    return working;
                case Map::srgbDecode:
                    return linearToSRGB(working);
                case Map::srgbEncode:
                    return srgbToLinear(working);
                case Map::custom: {
                    const float lin = encodeAfter ? srgbToLinear(working) : working;
                    return cmsEvalToneCurveFloat(reverse.get(), lin);
                }
            }
            return working;
        }
    };
    // Entries past the colour channels keep Map::identity and a null tables pointer, so only
    // colour channels may be looked up.
    std::array<Channel, 4> channel;
    bool allIdentity = false;  // every colour channel stored as it is worked on
};

namespace {

// Reads the per-channel transfer curves of a matrix-shaper RGB or grey profile.
std::vector<ToneCurve> profileCurves(const ColorSpace& space) {
    // Returns no curves for models other than RGB and grey, a profile that does not open, an RGB
    // profile that is not matrix-shaper, a missing TRC tag or a failed copy; the constructor
    // treats an empty result as curves it cannot use.
    std::vector<ToneCurve> curves;
    if (space.model() != ColorModel::rgb && space.model() != ColorModel::gray) {
        return curves;
    }
    silenceLittleCMS();
    const CmsProfile profile = space.openProfile();
    if (!profile) {
        return curves;
    }
    if (space.model() == ColorModel::gray) {
        const auto* gray = static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), cmsSigGrayTRCTag));
        if (gray != nullptr) {
            // The tag's curve belongs to the profile, which is released when `profile` goes out of
            // scope, so a copy is kept.
            curves.emplace_back(cmsDupToneCurve(gray));
        }
    } else if (cmsIsMatrixShaper(profile.get())) {
        for (const cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
            const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), tag));
            if (curve == nullptr) {
                // A missing channel discards the curves already read: the result has all three
                // curves or none.
                curves.clear();
                break;
            }
            curves.emplace_back(cmsDupToneCurve(curve));
        }
    }
    // cmsDupToneCurve returns null when it fails; any null copy empties the result.
    for (const ToneCurve& c : curves) {
        if (!c) {
            curves.clear();
            break;
        }
    }
    return curves;
}

}  // namespace

// Chooses each colour channel's map. With linearLight and no colour space, channels are taken as
// sRGB and get srgbDecode. A profile whose curves follow sRGB gets the same. A linear profile gets
// identity under linearLight and srgbEncode under sRGBEncoded.
WorkingRowCodec::WorkingRowCodec(const Image& layout, WorkingEncoding encoding)
    : channels_(layout.channels()), type_(layout.sampleType()), alpha_(layout.alphaMode()) {
    auto curves = std::make_unique<Curves>();
    const int colorChannels = layout.colorChannels();
    const bool linear = encoding == WorkingEncoding::linearLight;

    // Kinds: sRGB curve, linear curve, a profile curve, or the stored values as they are.
    std::vector<ToneCurve> profile;
    // Set when a colour space is attached but no usable curves come from it (CMYK, or an RGB
    // profile that is not matrix-shaper): samples are then worked on as stored, whatever the
    // encoding.
    bool unknownModel = false;
    if (const auto& space = layout.colorSpace(); space != nullptr) {
        profile = profileCurves(*space);
        unknownModel = profile.empty();
    }
    // Only the first four colour channels get maps, because the Channel array has four entries.
    for (int c = 0; c < colorChannels && c < 4; ++c) {
        Curves::Channel& ch = curves->channel[static_cast<std::size_t>(c)];
        if (unknownModel) {
            ch.map = Map::identity;
        } else if (profile.empty()) {
            ch.map = linear ? Map::srgbDecode : Map::identity;
        } else {
            // A grey profile has one curve, which min(c, size - 1) hands to every channel; with an
            // RGB profile, channel c gets its own curve.
            const ToneCurve& pc =
                profile[std::min<std::size_t>(static_cast<std::size_t>(c), profile.size() - 1)];
            if (follows(pc.get(), srgbToLinear)) {
                ch.map = linear ? Map::srgbDecode : Map::identity;
            } else if (follows(pc.get(), identity)) {
                ch.map = linear ? Map::identity : Map::srgbEncode;
            } else {
                // Any other curve: forward converts stored values to linear and reverse is its
                // inverse from Little CMS. Under sRGBEncoded the linear value is re-encoded, which
                // is what encodeAfter marks.
                ch.map = Map::custom;
                ch.forward = ToneCurve(cmsDupToneCurve(pc.get()));
                ch.reverse = ToneCurve(cmsReverseToneCurve(pc.get()));
                ch.encodeAfter = !linear;
                // When the copy or the inversion fails, the channel falls back to identity rather
                // than keeping a half-built custom map.
                if (!ch.forward || !ch.reverse) {
                    ch.map = Map::identity;
                }
            }
        }
        // Custom tables sample this channel's own toWorking and fromWorking. The lambdas hold the
        // channel's address and run only inside buildTables. The 16-bit decode table is built only
        // for uint16 images, the only layout that indexes from16.
        if (ch.map == Map::custom) {
            const Curves::Channel* self = &ch;
            ch.own =
                buildTables([self](float v) { return self->toWorking(v); },
                            [self](float v) { return self->fromWorking(v); }, type_ == SampleType::uint16);
            ch.tables = &ch.own;
        } else {
            // Standard maps point at the shared tables, which lets readRow and encodeOpaque8 spot
            // equal tables by comparing pointers.
            ch.tables = &standardTables(static_cast<int>(ch.map));
        }
    }
    // Only colour channels count; with no colour channels the range is empty and the result is
    // true.
    curves->allIdentity =
        std::all_of(curves->channel.begin(), curves->channel.begin() + std::min(colorChannels, 4),
                    [](const Curves::Channel& ch) { return ch.map == Map::identity; });
    curves_ = std::move(curves);
}

WorkingRowCodec::~WorkingRowCodec() = default;
WorkingRowCodec::WorkingRowCodec(WorkingRowCodec&&) noexcept = default;
WorkingRowCodec& WorkingRowCodec::operator=(WorkingRowCodec&&) noexcept = default;

// c must be a colour channel below four; it is not checked.
float WorkingRowCodec::toWorking(int c, float stored) const noexcept {
    return curves_->channel[static_cast<std::size_t>(c)].toWorking(stored);
}

float WorkingRowCodec::fromWorking(int c, float working) const noexcept {
    return curves_->channel[static_cast<std::size_t>(c)].fromWorking(working);
}

namespace {

// Full-scale code of an integer sample type: 255 for uint8, 65535 otherwise.
template <typename T>
constexpr float kMaxOf = std::is_same_v<T, std::uint8_t> ? 255.0f : 65535.0f;

inline std::uint8_t encode8(const WorkingRowCodec::Curves::Channel& ch, float working) noexcept {
    const float scaled = working * static_cast<float>(kEncodeSteps - 1) + 0.5f;
    if (!(scaled > 0.0f)) {
        return ch.tables->to8[0];
    }
    // At or past the last step, the standard maps saturate at 255; a custom curve gets no such
    // assumption and is evaluated directly, then rounded and clamped.
    if (scaled >= static_cast<float>(kEncodeSteps - 1)) {
        if (ch.map == Map::identity || ch.map == Map::srgbDecode || ch.map == Map::srgbEncode) {
            return 255;  // the standard maps are monotonic and reach 1 at 1
        }
        const float stored = ch.fromWorking(working);
        return static_cast<std::uint8_t>(std::clamp(std::lround(stored * 255.0f), 0L, 255L));
    }
    return ch.tables->to8[static_cast<std::size_t>(scaled)];
}

/// `encode8` of `count` pixels of `cc` colour channels without alpha. The channels' tables are held
/// in locals: a byte store may alias anything, so the compiler would otherwise load them again for
/// every sample.
void encodeOpaque8(const std::array<WorkingRowCodec::Curves::Channel, 4>& chs, int cc, const float* in,
                   std::uint8_t* dst, std::uint32_t count) noexcept {
    if (count == 0) {
        return;
    }
    std::array<const std::uint8_t*, 4> to8{};
    for (int c = 0; c < cc; ++c) {
        to8[static_cast<std::size_t>(c)] = chs[static_cast<std::size_t>(c)].tables->to8.data();
    }
    constexpr float kTop = static_cast<float>(kEncodeSteps - 1);
    // Tables are compared by address. The standard maps share one table per map, so their channels
    // take the run path; per-channel custom tables take the pixel loop at the end. When cc is 1
    // the range is empty and the run path is taken.
    if (std::all_of(to8.begin() + 1, to8.begin() + cc, [&](const std::uint8_t* t) { return t == to8[0]; })) {
        // One table for every colour (the standard curves): the samples in a run, four at a time where
        // the platform has the vector instructions. Each sample is scaled and truncated as below.
        const std::uint8_t* table = to8[0];
        const std::size_t samples = static_cast<std::size_t>(count) * static_cast<std::size_t>(cc);
        // Scalar form for one sample: in-range values index the shared table, while out-of-range
        // values and NaN go to encode8 with channel i % cc. That index holds because the run
        // starts on a pixel boundary and has no alpha.
        const auto one = [&](std::size_t i) {
            const float scaled = in[i] * kTop + 0.5f;
            dst[i] = scaled > 0.0f && scaled < kTop ? table[static_cast<std::size_t>(scaled)]
                                                    : encode8(chs[i % static_cast<std::size_t>(cc)], in[i]);
        };
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128 top = _mm_set1_ps(kTop);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 zero = _mm_setzero_ps();
        for (; i + 4 <= samples; i += 4) {
            const __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(in + i), top), half);
            const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(scaled, zero), _mm_cmplt_ps(scaled, top));
            // If any lane lies outside (0, kTop), NaN included since all its comparisons are
            // false, all four samples go through the scalar path.
            if (_mm_movemask_ps(inside) != 0xF) {
                for (std::size_t j = i; j < i + 4; ++j) {
                    one(j);
                }
                continue;
            }
            alignas(16) std::int32_t index[4];
            // The truncating conversion matches the static_cast in `one`, so both paths pick the
            // same table entry.
            _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(scaled));
            dst[i] = table[index[0]];
            dst[i + 1] = table[index[1]];
            dst[i + 2] = table[index[2]];
            dst[i + 3] = table[index[3]];
        }
#endif
        // Covers the remainder after the last full group of four, or every sample when SSE2 is
        // absent.
        for (; i < samples; ++i) {
            one(i);
        }
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i, dst += cc, in += cc) {
        for (int c = 0; c < cc; ++c) {
            const auto k = static_cast<std::size_t>(c);
            const float scaled = in[c] * kTop + 0.5f;
            dst[c] = scaled > 0.0f && scaled < kTop ? to8[k][static_cast<std::size_t>(scaled)]
                                                    : encode8(chs[k], in[c]);
        }
    }
}

// Exact encode through fromWorking, without tables: NaN and non-positive values give 0, 1 and
// above give 65535, the rest are rounded. Example: stored 0.5 gives 32768.
inline std::uint16_t encode16(const WorkingRowCodec::Curves::Channel& ch, float working) noexcept {
    const float stored = ch.fromWorking(working);
    if (!(stored > 0.0f)) {
        return 0;
    }
    if (stored >= 1.0f) {
        return 65535;
    }
    return static_cast<std::uint16_t>(stored * 65535.0f + 0.5f);
}

}  // namespace

// Reads `count` pixels of row y, starting at column x0.
void WorkingRowCodec::read(const Image& image, std::uint32_t y, std::uint32_t x0, std::uint32_t count,
                           float* out) const {
    readRow(image.row(y), x0, count, out);
}

// Produces working floats with the image's channel count; out must hold count × channels floats.
// With alpha, colours come out premultiplied by it, and alpha itself is read linearly as code /
// max.
void WorkingRowCodec::readRow(const std::uint8_t* row, std::uint32_t x0, std::uint32_t count,
                              float* out) const {
    const int n = channels_;
    const int cc = hasAlpha() ? n - 1 : n;
    const auto& chs = curves_->channel;
    // `max` only tags the sample type so the right lookup is compiled in.
    const auto readColour = [&](int c, float storedScaled, auto code, auto max) -> float {
        // code: integer sample for table lookup; storedScaled: straight stored value 0..1
        const auto& ch = chs[static_cast<std::size_t>(c)];
        if constexpr (std::is_same_v<decltype(max), std::uint8_t>) {
            (void)storedScaled;
            return ch.tables->from8[code];
        } else if constexpr (std::is_same_v<decltype(max), std::uint16_t>) {
            (void)storedScaled;
            // from16 is empty for a custom channel built for an 8-bit layout; the curve is then
            // evaluated directly.
            return ch.tables->from16.empty() ? ch.toWorking(static_cast<float>(code) / 65535.0f)
                                             : ch.tables->from16[code];
        } else {
            (void)code;
            return ch.toWorking(storedScaled);
        }
    };
    const auto run = [&](const auto* src, auto max) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(src)>>;
        constexpr bool isFloat = std::is_same_v<T, float>;
        const float scale = isFloat ? 1.0f : 1.0f / kMaxOf<std::conditional_t<isFloat, std::uint8_t, T>>;
        src += static_cast<std::size_t>(x0) * static_cast<std::size_t>(n);
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            // Without alpha, n equals cc, so every sample is a colour sample; the check reads chs
            // only below cc, which must stay within four.
            if (alpha_ == AlphaMode::none && cc <= 4 && !curves_->allIdentity) {
                // Colours without alpha sharing one table (the standard curves do): one lookup per
                // sample, without the per-channel dispatch.
                const float* from8 = chs[0].tables->from8.data();
                bool shared = true;
                for (int c = 1; c < cc; ++c) {
                    shared = shared && chs[static_cast<std::size_t>(c)].tables->from8.data() == from8;
                }
                if (shared) {
                    const std::size_t samples = static_cast<std::size_t>(count) * static_cast<std::size_t>(n);
                    for (std::size_t i = 0; i < samples; ++i) {
                        out[i] = from8[src[i]];
                    }
                    return;
                }
            }
        }
        if constexpr (!isFloat) {
            // Applies only without alpha, because alpha images need premultiplication.
            if (alpha_ == AlphaMode::none && curves_->allIdentity) {
                // The identity tables hold code / max: the same values without the lookups.
                const std::size_t samples = static_cast<std::size_t>(count) * static_cast<std::size_t>(n);
                for (std::size_t i = 0; i < samples; ++i) {
                    out[i] = static_cast<float>(src[i]) / kMaxOf<T>;
                }
                return;
            }
        }
        for (std::uint32_t i = 0; i < count; ++i, src += n, out += n) {
            if (alpha_ == AlphaMode::none) {
                for (int c = 0; c < cc; ++c) {
                    out[c] = readColour(c, static_cast<float>(src[c]) * scale, src[c], max);
                }
                continue;
            }
            // Alpha is the last channel and is never passed through a curve.
            const float a = static_cast<float>(src[cc]) * scale;
            out[cc] = a;
            // Straight alpha: the colour is decoded first, then premultiplied in working space.
            if (alpha_ == AlphaMode::straight) {
                for (int c = 0; c < cc; ++c) {
                    out[c] = readColour(c, static_cast<float>(src[c]) * scale, src[c], max) * a;
                }
            } else {
                // Premultiplied samples are divided by alpha so the curve sees the true colour,
                // then multiplied again; alpha 0 gives 0. Example with uint8 and sRGB decode:
                // colour 64 at alpha 128 gives a ≈ 0.502, straight ≈ 0.5, working ≈ 0.214, output
                // ≈ 0.107.
                for (int c = 0; c < cc; ++c) {
                    const float straight = a > 0.0f ? static_cast<float>(src[c]) * scale / a : 0.0f;
                    out[c] = chs[static_cast<std::size_t>(c)].toWorking(straight) * a;
                }
            }
        }
    };
    switch (type_) {
        case SampleType::uint8:
            run(row, std::uint8_t{});
            break;
        case SampleType::uint16:
            run(reinterpret_cast<const std::uint16_t*>(row), std::uint16_t{});
            break;
        case SampleType::float32:
            run(reinterpret_cast<const float*>(row), float{});
            break;
    }
}

// Reverses readRow. It takes working floats (premultiplied when the image has alpha) and stores
// `count` pixels at column x0 of row y in the image's sample type and alpha mode.
void WorkingRowCodec::write(const float* in, Image& image, std::uint32_t y, std::uint32_t x0,
                            std::uint32_t count) const {
    const int n = channels_;
    const int cc = hasAlpha() ? n - 1 : n;
    const auto& chs = curves_->channel;
    const auto run = [&](auto* dst) {
        using T = std::remove_pointer_t<decltype(dst)>;
        dst += static_cast<std::size_t>(x0) * static_cast<std::size_t>(n);
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            if (alpha_ == AlphaMode::none) {
                encodeOpaque8(chs, cc, in, dst, count);
                return;
            }
        }
        if constexpr (std::is_same_v<T, std::uint16_t>) {
            // For the identity map without alpha this loop gives the same results as encode16.
            if (alpha_ == AlphaMode::none && curves_->allIdentity) {
                // encode16 of the identity map, written so that it vectorises.
                const std::size_t samples = static_cast<std::size_t>(count) * static_cast<std::size_t>(n);
                for (std::size_t i = 0; i < samples; ++i) {
                    // NaN and values below 0 give 0, as encode16 does.
                    const float x = in[i];
                    const float positive = x > 0.0f ? x : 0.0f;
                    const float v = positive < 1.0f ? positive : 1.0f;
                    dst[i] = static_cast<std::uint16_t>(static_cast<std::int32_t>(v * 65535.0f + 0.5f));
                }
                return;
            }
        }
        for (std::uint32_t i = 0; i < count; ++i, dst += n, in += n) {
            float a = 1.0f;
            float inv = 1.0f;
            if (alpha_ != AlphaMode::none) {
                // Alpha is clamped to 0..1 and NaN becomes 0. For alpha 0, inv is 0, so every
                // colour of a fully transparent pixel is encoded from working 0.
                a = std::isnan(in[cc]) ? 0.0f : std::clamp(in[cc], 0.0f, 1.0f);
                inv = a > 0.0f ? 1.0f / a : 0.0f;
            }
            for (int c = 0; c < cc; ++c) {
                const auto& ch = chs[static_cast<std::size_t>(c)];
                // Colour is divided by alpha before the curve; straight outputs stay that way,
                // while premultiplied outputs apply alpha again after conversion.
                const float working = alpha_ == AlphaMode::none ? in[c] : in[c] * inv;
                if constexpr (std::is_same_v<T, std::uint8_t>) {
                    if (alpha_ == AlphaMode::premultiplied) {
                        // Premultiplied output is encoded directly through fromWorking and
                        // clamped, not through to8, because its product with alpha is rounded
                        // afterwards.
                        const float stored = std::clamp(ch.fromWorking(working), 0.0f, 1.0f) * a;
                        dst[c] = static_cast<std::uint8_t>(std::lround(stored * 255.0f));
                    } else {
                        dst[c] = encode8(ch, working);
                    }
                } else if constexpr (std::is_same_v<T, std::uint16_t>) {
                    if (alpha_ == AlphaMode::premultiplied) {
                        const float stored = std::clamp(ch.fromWorking(working), 0.0f, 1.0f) * a;
                        dst[c] = static_cast<std::uint16_t>(std::lround(stored * 65535.0f));
                    } else {
                        dst[c] = encode16(ch, working);
                    }
                } else {
                    // Float outputs are neither clamped nor quantised.
                    const float stored = ch.fromWorking(working);
                    dst[c] = alpha_ == AlphaMode::premultiplied ? stored * a : stored;
                }
            }
            if (alpha_ != AlphaMode::none) {
                if constexpr (std::is_same_v<T, float>) {
                    dst[cc] = a;
                } else {
                    // Alpha is written linearly; for example 0.502 × 255 rounds to 128.
                    dst[cc] = static_cast<T>(std::lround(a * kMaxOf<T>));
                }
            }
        }
    };
    switch (type_) {
        case SampleType::uint8:
            run(image.rowAs<std::uint8_t>(y));
            break;
        case SampleType::uint16:
            run(image.rowAs<std::uint16_t>(y));
            break;
        case SampleType::float32:
            run(image.rowAs<float>(y));
            break;
    }
}

}  // namespace ketro
