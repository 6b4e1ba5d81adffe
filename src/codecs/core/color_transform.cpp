/*
 * Converts an Image to a destination colour space and sample type. transformImage picks the space
 * the source samples are in and decides whether alpha is kept, composited or premultiplied again.
 * It then builds one LittleCMS transform, unless both spaces have the same ICC bytes, in which
 * case samples are only copied and retyped. Rows are processed in blocks of about 1 MiB, split
 * into bands over worker threads, each with its own slice of a scratch buffer for alpha and CMYK
 * scaling. The rvalue overload hands the source back when nothing would change, and every failure
 * throws ConversionError with one message.
 */
#include "codecs/core/color_transform.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/little_cms.h"
#include "platform/parallel_rows.h"
#include "platform/thread_budget.h"

namespace ketro {

namespace {

constexpr const char* kFailure = "Could not convert the image to the output colour profile.";

// Rows per LittleCMS call: large enough to amortise the call, small enough for a scratch copy.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// Zero for other, so transformImage refuses such a destination.
int colorChannelsOf(ColorModel model) {
    switch (model) {
        case ColorModel::gray:
            return 1;
        case ColorModel::rgb:
            return 3;
        case ColorModel::cmyk:
            return 4;
        case ColorModel::other:
            break;
    }
    return 0;
}

// The space the source samples are in: its own when it fits the channel count, else the
// default for grey or RGB samples.
std::shared_ptr<const ColorSpace> sourceSpaceOf(const Image& image) {
    const auto& own = image.colorSpace();
    const int colorChannels = image.colorChannels();
    if (own && colorChannelsOf(own->model()) == colorChannels) {
        return own;
    }
    // An image with four colour channels and no CMYK profile of its own gets null from here, and
    // transformImage throws.
    if (colorChannels == 1) {
        return ColorSpace::graySRGB();
    }
    if (colorChannels == 3) {
        return ColorSpace::sRGB();
    }
    return nullptr;
}

cmsUInt32Number pixelType(ColorModel model) {
    switch (model) {
        case ColorModel::gray:
            return PT_GRAY;
        case ColorModel::cmyk:
            return PT_CMYK;
        case ColorModel::rgb:
        case ColorModel::other:
            break;
    }
    return PT_RGB;
}

// Packs the LittleCMS format word: colour space, colour channel count, one extra channel when
// alpha is present, bytes per sample and the float flag. RGBA uint16, for instance, is PT_RGB with
// 3 channels, 1 extra and 2 bytes.
cmsUInt32Number formatOf(ColorModel model, int colorChannels, bool alpha, SampleType type) {
    cmsUInt32Number format = COLORSPACE_SH(pixelType(model)) |
                             CHANNELS_SH(static_cast<cmsUInt32Number>(colorChannels)) |
                             EXTRA_SH(alpha ? 1u : 0u);
    switch (type) {
        case SampleType::uint8:
            return format | BYTES_SH(1);
        case SampleType::uint16:
            return format | BYTES_SH(2);
        case SampleType::float32:
            return format | BYTES_SH(4) | FLOAT_SH(1);
    }
    return format;
}

template <typename T>
constexpr double maxValue() {
    if constexpr (std::is_floating_point_v<T>) {
        return 1.0;
    } else {
        return static_cast<double>(std::numeric_limits<T>::max());
    }
}

// Alpha is the last channel of every pixel.
template <typename T>
void premultiply(T* samples, std::size_t pixels, int channels) {
    const auto colors = static_cast<std::size_t>(channels - 1);
    for (std::size_t p = 0; p < pixels; ++p) {
        T* pixel = samples + p * static_cast<std::size_t>(channels);
        const T alpha = pixel[colors];
        for (std::size_t c = 0; c < colors; ++c) {
            if constexpr (std::is_floating_point_v<T>) {
                pixel[c] = pixel[c] * alpha;
            } else {
                // Rounded to nearest: a uint8 colour of 200 under alpha 128 gives (25600 + 127) /
                // 255 = 100.
                const std::uint64_t product = std::uint64_t{pixel[c]} * alpha;
                constexpr auto max = static_cast<std::uint64_t>(maxValue<T>());
                pixel[c] = static_cast<T>((product + max / 2) / max);
            }
        }
    }
}

template <typename T>
void unpremultiply(T* samples, std::size_t pixels, int channels) {
    const auto colors = static_cast<std::size_t>(channels - 1);
    for (std::size_t p = 0; p < pixels; ++p) {
        T* pixel = samples + p * static_cast<std::size_t>(channels);
        const T alpha = pixel[colors];
        for (std::size_t c = 0; c < colors; ++c) {
            if constexpr (std::is_floating_point_v<T>) {
                // Float colours under zero alpha become 0 instead of being divided by zero.
                pixel[c] = alpha > 0.0f ? pixel[c] / alpha : 0.0f;
            } else if (alpha == 0) {
                pixel[c] = 0;
            } else {
                constexpr auto max = static_cast<std::uint64_t>(maxValue<T>());
                // Rounded to nearest and clamped to full scale. A colour of 100 under alpha 128
                // gives (25500 + 64) / 128 = 199. A colour larger than its alpha, 200 under 100,
                // gives 510, which is clamped to 255.
                const std::uint64_t value = (std::uint64_t{pixel[c]} * max + alpha / 2u) / alpha;
                pixel[c] = static_cast<T>(std::min(value, max));
            }
        }
    }
}

template <typename F>
void withSamples(SampleType type, std::uint8_t* data, F&& f) {
    switch (type) {
        case SampleType::uint8:
            f(data);
            return;
        case SampleType::uint16:
            f(reinterpret_cast<std::uint16_t*>(data));
            return;
        case SampleType::float32:
            f(reinterpret_cast<float*>(data));
            return;
    }
}

void premultiplyPixels(std::uint8_t* data, SampleType type, std::size_t pixels, int channels) {
    withSamples(type, data, [&](auto* samples) { premultiply(samples, pixels, channels); });
}

void unpremultiplyPixels(std::uint8_t* data, SampleType type, std::size_t pixels, int channels) {
    withSamples(type, data, [&](auto* samples) { unpremultiply(samples, pixels, channels); });
}

// LittleCMS reads and writes floating-point CMYK as ink percentages (0..100).
void scaleColors(float* samples, std::size_t pixels, int channels, int colorChannels, float factor) {
    for (std::size_t p = 0; p < pixels; ++p) {
        float* pixel = samples + p * static_cast<std::size_t>(channels);
        // Only the colour channels are scaled, so alpha keeps its 0..1 range: 0.25 ink becomes 25
        // on the way in and 0.25 again on the way out.
        for (int c = 0; c < colorChannels; ++c) {
            pixel[c] *= factor;
        }
    }
}

// Integers are normalised to 0..1 and floats are returned as stored; memcpy reads the bytes
// without needing the row to be aligned for the type.
double loadSample(const std::uint8_t* row, SampleType type, std::size_t index) {
    switch (type) {
        case SampleType::uint8:
            return row[index] / 255.0;
        case SampleType::uint16: {
            std::uint16_t value = 0;
            std::memcpy(&value, row + index * 2, 2);
            return value / 65535.0;
        }
        case SampleType::float32: {
            float value = 0;
            std::memcpy(&value, row + index * 4, 4);
            return value;
        }
    }
    return 0.0;
}

void storeSample(std::uint8_t* row, SampleType type, std::size_t index, double value) {
    switch (type) {
        case SampleType::uint8:
            // Integer output is clamped to 0..1 and rounded, so 0.5 becomes lround(127.5) = 128
            // for uint8; float output is stored unclamped.
            row[index] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
            return;
        case SampleType::uint16: {
            const auto sample =
                static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0));
            std::memcpy(row + index * 2, &sample, 2);
            return;
        }
        case SampleType::float32: {
            const auto sample = static_cast<float>(value);
            std::memcpy(row + index * 4, &sample, 4);
            return;
        }
    }
}

// One integer sample in another integer type, rounded to nearest as `storeSample` does.
template <typename In, typename Out>
Out convertSample(In value) noexcept {
    if constexpr (std::is_same_v<In, Out>) {
        return value;
    } else if constexpr (std::is_same_v<In, std::uint8_t>) {
        // Widening multiplies by 257, so 255 maps to 65535 and 0 stays 0.
        return static_cast<Out>(value * 257u);
    } else {
        // Narrowing rounds to nearest: 32768 gives (32768 * 255 + 32767) / 65535 = 128, and 65535
        // gives 255.
        return static_cast<Out>((std::uint32_t{value} * 255u + 32767u) / 65535u);
    }
}

// The integer form of `copySamples`: `composite` multiplies the colours by the straight alpha in
// the last input channel (rounded as `premultiply` does) before they change type.
template <typename In, typename Out>
void copyIntegerSamples(const In* input, int inChannels, Out* output, int outChannels, std::size_t pixels,
                        bool composite) noexcept {
    constexpr std::uint32_t max = std::numeric_limits<In>::max();
    const auto inCount = static_cast<std::size_t>(inChannels);
    const auto outCount = static_cast<std::size_t>(outChannels);
    for (std::size_t p = 0; p < pixels; ++p, input += inCount, output += outCount) {
        if (composite) {
            // composite is set only when the output drops alpha, so outCount colours are read and
            // the trailing alpha serves only as the multiplier.
            const std::uint32_t alpha = input[inCount - 1];
            for (std::size_t c = 0; c < outCount; ++c) {
                const auto premultiplied = static_cast<In>((std::uint32_t{input[c]} * alpha + max / 2) / max);
                output[c] = convertSample<In, Out>(premultiplied);
            }
        } else {
            for (std::size_t c = 0; c < outCount; ++c) {
                output[c] = convertSample<In, Out>(input[c]);
            }
        }
    }
}

template <typename In>
bool copyFromIntegers(const In* input, int inChannels, std::uint8_t* output, SampleType outType,
                      int outChannels, std::size_t pixels, bool composite) noexcept {
    // False for float output, which copySamples then handles in its generic load and store loop.
    switch (outType) {
        case SampleType::uint8:
            copyIntegerSamples(input, inChannels, output, outChannels, pixels, composite);
            return true;
        case SampleType::uint16:
            copyIntegerSamples(input, inChannels, reinterpret_cast<std::uint16_t*>(output), outChannels,
                               pixels, composite);
            return true;
        case SampleType::float32:
            break;
    }
    return false;
}

// Same space on both sides: only the sample type changes, and a dropped alpha channel (the last one)
// is left out. `input` holds the colours as they must come out (already composited when alpha is
// dropped), unless `composite` asks to composite straight colours here (integer samples only).
void copySamples(const std::uint8_t* input, SampleType inType, int inChannels, std::uint8_t* output,
                 SampleType outType, int outChannels, std::size_t pixels, bool composite) {
    if (inType == outType && inChannels == outChannels && !composite) {
        std::memcpy(output, input, pixels * static_cast<std::size_t>(inChannels) * bytesPerSample(inType));
        return;
    }
    if (inType == SampleType::uint8 &&
        copyFromIntegers(input, inChannels, output, outType, outChannels, pixels, composite)) {
        return;
    }
    if (inType == SampleType::uint16 &&
        copyFromIntegers(reinterpret_cast<const std::uint16_t*>(input), inChannels, output, outType,
                         outChannels, pixels, composite)) {
        return;
    }
    // Generic path for float input or output. composite never arrives here, and reading only the
    // first outCount channels of each pixel leaves out a trailing alpha.
    const auto inCount = static_cast<std::size_t>(inChannels);
    const auto outCount = static_cast<std::size_t>(outChannels);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < outCount; ++c) {
            storeSample(output, outType, p * outCount + c, loadSample(input, inType, p * inCount + c));
        }
    }
}

// Large images are converted in bands on several threads; small ones on the caller's thread only.
// Never more bands than rows, so that no thread starts for nothing.
unsigned workerCount(const Image& image) {
    constexpr std::uint64_t kPixelsPerWorker = std::uint64_t{1} << 20;
    constexpr unsigned kMaxWorkers = 8;
    const std::uint64_t pixels = std::uint64_t{image.width()} * image.height();
    const unsigned hardware = threadBudget();
    const auto bySize =
        static_cast<unsigned>(std::min<std::uint64_t>(pixels / kPixelsPerWorker + 1, kMaxWorkers));
    const auto byRows = static_cast<unsigned>(std::min<std::uint64_t>(image.height(), kMaxWorkers));
    // A 4000 by 3000 image gives 12,000,000 / 1,048,576 + 1 = 12, capped at 8, and byRows is 8, so
    // it gets 8 workers or the thread budget if that is smaller. A 500 by 500 image gives bySize 1
    // and runs on one thread, and a zero budget or height still yields 1.
    return std::max(1u, std::min({hardware, bySize, byRows, kMaxWorkers}));
}

}  // namespace

// Throws when the source is empty, its space cannot be found, the destination model is other, a
// profile will not open or LittleCMS refuses the transform. Otherwise it returns a new Image with
// every sample written.
Image transformImage(const Image& source, std::shared_ptr<const ColorSpace> destination,
                     const ColorTransformOptions& options) {
    silenceLittleCMS();
    if (source.empty()) {
        throw ConversionError::writeFailed(kFailure);
    }
    const std::shared_ptr<const ColorSpace> from = sourceSpaceOf(source);
    // A null destination means sRGB.
    std::shared_ptr<const ColorSpace> to = destination ? std::move(destination) : ColorSpace::sRGB();
    if (!from || !to) {
        throw ConversionError::writeFailed(kFailure);
    }
    const int inColors = source.colorChannels();
    const int outColors = colorChannelsOf(to->model());
    if (outColors == 0) {
        throw ConversionError::writeFailed(kFailure);
    }
    // Alpha survives only for grey or RGB output: an RGBA source going to CMYK loses it, just as
    // it does when dropAlpha is set.
    const bool keepAlpha = source.hasAlpha() && !options.dropAlpha && outColors < 4;
    const bool straight = source.alphaMode() == AlphaMode::straight;
    const bool premultiplied = source.alphaMode() == AlphaMode::premultiplied;
    const int outChannels = outColors + (keepAlpha ? 1 : 0);
    const AlphaMode outAlpha = keepAlpha ? source.alphaMode() : AlphaMode::none;
    // Every sample of every row is written below (alpha by the copy or cmsFLAGS_COPY_ALPHA).
    Image result(source.width(), source.height(), outChannels, options.sampleType, outAlpha, to,
                 ImageFill::uninitialised);

    // Compares ICC bytes, not pointers, so two spaces built from equal inputs take the copying
    // path with no LittleCMS transform.
    const bool identity = from->sameAs(*to);
    const unsigned workers = workerCount(source);
    CmsTransform transform;
    if (!identity) {
        const CmsProfile inProfile = from->openProfile();
        const CmsProfile outProfile = to->openProfile();
        if (!inProfile || !outProfile) {
            throw ConversionError::writeFailed(kFailure);
        }
        cmsUInt32Number flags = transformFlagsFor(*from);
        if (options.blackPointCompensation) {
            flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
        }
        if (keepAlpha) {
            flags |= cmsFLAGS_COPY_ALPHA;
        }
        if (workers > 1) {
            // Without its one-pixel cache a transform may be used by several threads at once.
            flags |= cmsFLAGS_NOCACHE;
        }
        const cmsUInt32Number intent = options.intent == RenderingIntent::relativeColorimetric
                                           ? INTENT_RELATIVE_COLORIMETRIC
                                           : INTENT_PERCEPTUAL;
        // The input format declares the source's alpha whenever it has one, so LittleCMS steps
        // past it even when it is dropped; the output declares alpha only when it is kept.
        transform.reset(cmsCreateTransform(
            inProfile.get(), formatOf(from->model(), inColors, source.hasAlpha(), source.sampleType()),
            outProfile.get(), formatOf(to->model(), outColors, keepAlpha, options.sampleType), intent,
            flags));
        if (!transform) {
            throw ConversionError::writeFailed(kFailure);
        }
    }

    // The colours handed on must be straight when alpha is kept (a colour transform is not linear
    // in premultiplied values) and composited onto black when alpha is dropped.
    const bool unpremultiplyInput = keepAlpha && premultiplied && !identity;
    // Multiplying straight colours by alpha composites them onto black. Premultiplied colours are
    // already in that form, so a dropped alpha needs no work for them.
    const bool compositeInput = source.hasAlpha() && !keepAlpha && straight;
    // Between identical spaces integer samples are composited while they are copied.
    const bool compositeWhileCopying = compositeInput && identity &&
                                       source.sampleType() != SampleType::float32 &&
                                       options.sampleType != SampleType::float32;
    const bool premultiplyInput = compositeInput && !compositeWhileCopying;
    // LittleCMS float CMYK runs 0..100, so float CMYK input is scaled up before the transform and
    // float CMYK output is scaled down after it.
    const bool scaleInput =
        !identity && from->model() == ColorModel::cmyk && source.sampleType() == SampleType::float32;
    // The source is const, so any change to the input is made on a scratch copy of the block.
    const bool needScratch = unpremultiplyInput || premultiplyInput || scaleInput;
    // The transform works on straight colours, so a premultiplied source is unpremultiplied before
    // it and premultiplied again after, which matches outAlpha.
    const bool premultiplyOutput = keepAlpha && premultiplied && !identity;
    const bool scaleOutput =
        !identity && to->model() == ColorModel::cmyk && options.sampleType == SampleType::float32;

    const std::uint32_t width = source.width();
    const std::size_t inRowBytes = source.rowBytes();
    const std::size_t outRowBytes = result.rowBytes();
    // Rows per block come from the larger row size, at least 1 and at most the height: with
    // 32,000-byte rows, 1,048,576 / 32,000 gives 32 rows.
    const std::uint32_t blockRows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kBlockBytes / std::max(inRowBytes, outRowBytes), 1, source.height()));

    // Converts rows [first, last) with its own scratch buffer; runs on one thread.
    const auto convertRows = [&](std::uint32_t first, std::uint32_t last, std::uint8_t* scratch) noexcept {
        for (std::uint32_t y = first; y < last; y += blockRows) {
            const std::uint32_t rows = std::min(blockRows, last - y);
            const std::size_t pixels = std::size_t{width} * rows;
            const std::uint8_t* input = source.row(y);
            if (needScratch) {
                // Copies the whole block at once, relying on source rows following one another at
                // rowBytes, as the strided LittleCMS call below also does.
                std::memcpy(scratch, input, inRowBytes * rows);
                if (unpremultiplyInput) {
                    // unpremultiplyInput needs kept alpha and premultiplyInput needs dropped
                    // alpha, so at most one of them runs; scaling then works on that result.
                    unpremultiplyPixels(scratch, source.sampleType(), pixels, source.channels());
                }
                if (premultiplyInput) {
                    premultiplyPixels(scratch, source.sampleType(), pixels, source.channels());
                }
                if (scaleInput) {
                    scaleColors(reinterpret_cast<float*>(scratch), pixels, source.channels(), inColors,
                                100.0f);
                }
                input = scratch;
            }
            std::uint8_t* output = result.row(y);
            if (identity) {
                // Only the sample type changes and a dropped alpha is left out; integer samples
                // are composited here when compositeWhileCopying is set.
                copySamples(input, source.sampleType(), source.channels(), output, options.sampleType,
                            outChannels, pixels, compositeWhileCopying);
                continue;
            }
            // The row strides let LittleCMS step across padded rows; the plane strides are 0
            // because the samples are interleaved.
            cmsDoTransformLineStride(transform.get(), input, output, width, rows,
                                     static_cast<cmsUInt32Number>(inRowBytes),
                                     static_cast<cmsUInt32Number>(outRowBytes), 0, 0);
            if (premultiplyOutput) {
                premultiplyPixels(output, options.sampleType, pixels, outChannels);
            }
            if (scaleOutput) {
                scaleColors(reinterpret_cast<float*>(output), pixels, outChannels, outColors, 0.01f);
            }
        }
    };

    // Scratch buffers are allocated here, so that no thread can fail.
    const std::size_t scratchBytes = needScratch ? inRowBytes * blockRows : 0;
    // One slice of scratchBytes per worker, chosen by the band number parallelRows passes; when no
    // scratch is needed the vector is empty and every slice pointer is its start.
    std::vector<std::uint8_t> scratch(scratchBytes * workers);
    parallelRows(source.height(), workers, [&](unsigned band, std::uint32_t first, std::uint32_t last) {
        convertRows(first, last, scratch.data() + scratchBytes * band);
    });
    return result;
}

// Returns the source itself, tagged with the destination space, when the ICC bytes, sample type
// and alpha would all stay the same. Every other case, an empty source included, goes to the
// copying overload.
Image transformImage(Image&& source, std::shared_ptr<const ColorSpace> destination,
                     const ColorTransformOptions& options) {
    std::shared_ptr<const ColorSpace> to = destination ? std::move(destination) : ColorSpace::sRGB();
    const std::shared_ptr<const ColorSpace> from = source.empty() ? nullptr : sourceSpaceOf(source);
    // True when there is no alpha to lose, or when it is not dropped and the destination has fewer
    // than four colours; this is the keepAlpha test of the copying overload.
    const bool alphaKept = !source.hasAlpha() || (!options.dropAlpha && colorChannelsOf(to->model()) < 4);
    if (from && from->sameAs(*to) && source.sampleType() == options.sampleType && alphaKept) {
        source.setColorSpace(std::move(to));
        return std::move(source);
    }
    // The cast selects the const overload rather than this one, so the call does not recurse.
    return transformImage(static_cast<const Image&>(source), std::move(to), options);
}

}  // namespace ketro
