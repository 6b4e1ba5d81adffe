#include "codecs/encoding/output_rendering.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/little_cms.h"

namespace ketro {

namespace {

constexpr const char* kRenderFailed = "CGImage creation failed";

/// The colour model the source's samples are in, from its channel count and colour space.
ColorModel sourceModel(const Image& image) {
    const int colors = image.colorChannels();
    if (colors == 4) {
        return ColorModel::cmyk;
    }
    return colors >= 3 ? ColorModel::rgb : ColorModel::gray;
}

/// The source's colour space, or the default one for its model when it has none or a mismatching one.
std::shared_ptr<const ColorSpace> sourceSpace(const Image& image, ColorModel model) {
    const auto& space = image.colorSpace();
    if (space != nullptr && space->model() == model) {
        return space;
    }
    if (model == ColorModel::gray) {
        return ColorSpace::graySRGB();
    }
    if (model == ColorModel::rgb) {
        return ColorSpace::sRGB();
    }
    return nullptr;
}

float sampleToFloat(const std::uint8_t* row, std::size_t index, SampleType type) noexcept {
    switch (type) {
        case SampleType::uint8:
            return static_cast<float>(row[index]) * (1.0f / 255.0f);
        case SampleType::uint16: {
            std::uint16_t value = 0;
            std::memcpy(&value, row + index * 2, 2);
            return static_cast<float>(value) * (1.0f / 65535.0f);
        }
        case SampleType::float32: {
            float value = 0;
            std::memcpy(&value, row + index * 4, 4);
            return std::isnan(value) ? 0.0f : value;
        }
    }
    return 0.0f;
}

template <typename T>
T quantize(float value) noexcept {
    constexpr float maximum = static_cast<float>(std::numeric_limits<T>::max());
    const float clamped = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f);
    return static_cast<T>(clamped * maximum + 0.5f);
}

cmsUInt32Number lcmsFormat(ColorModel model, SampleType type, bool extraAlpha) {
    cmsUInt32Number format = 0;
    switch (model) {
        case ColorModel::gray:
            format = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1);
            break;
        case ColorModel::cmyk:
            format = COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4);
            break;
        case ColorModel::rgb:
        case ColorModel::other:
            format = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3);
            break;
    }
    if (extraAlpha) {
        format |= EXTRA_SH(1);
    }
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

/// Converts rows of the source into the target, one row at a time through small buffers.
class Renderer final {
  public:
    Renderer(const Image& source, Image& output, AlphaOutput alpha, bool wide)
        : source_(source), output_(output), flatten_(alpha == AlphaOutput::flatten), wide_(wide) {}

    /// Copies and rescales samples; the source is RGB in the target space already.
    void copyRows() {
        const bool premultiplied = source_.alphaMode() == AlphaMode::premultiplied;
        if (source_.sampleType() == SampleType::uint8 && output_.sampleType() == SampleType::uint8 &&
            !premultiplied) {
            copyRowsFast();
            return;
        }
        const std::uint32_t width = source_.width();
        const int inChannels = source_.channels();
        std::vector<float> pixel(4);
        for (std::uint32_t y = 0; y < source_.height(); ++y) {
            const std::uint8_t* in = source_.row(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t base = static_cast<std::size_t>(x) * inChannels;
                for (int c = 0; c < inChannels; ++c) {
                    pixel[c] = sampleToFloat(in, base + c, source_.sampleType());
                }
                const float a = source_.hasAlpha() ? std::clamp(pixel[3], 0.0f, 1.0f) : 1.0f;
                for (int c = 0; c < 3; ++c) {
                    if (premultiplied && !flatten_) {
                        pixel[c] = a > 0.0f ? pixel[c] / a : 0.0f;
                    } else if (!premultiplied && flatten_) {
                        pixel[c] *= a;
                    }
                }
                pixel[3] = a;
                storePixel(y, x, pixel.data());
            }
        }
    }

    /// Converts through LittleCMS.
    void transformRows(const ColorSpace& from, ColorModel model, const ColorSpace& to) {
        silenceLittleCMS();
        const CmsProfile inProfile = from.openProfile();
        const CmsProfile outProfile = to.openProfile();
        if (!inProfile || !outProfile) {
            throw ConversionError::writeFailed(kRenderFailed);
        }
        const bool premultiplied = source_.alphaMode() == AlphaMode::premultiplied;
        const bool floatInput = wide_ || premultiplied || source_.sampleType() == SampleType::float32;
        const SampleType inType = floatInput ? SampleType::float32 : source_.sampleType();
        const SampleType outType = wide_ ? SampleType::float32 : output_.sampleType();
        const bool inAlpha = source_.hasAlpha() && !floatInput;
        const bool outAlpha = output_.channels() == 4 && !wide_;
        const CmsTransform transform(
            cmsCreateTransform(inProfile.get(), lcmsFormat(model, inType, inAlpha), outProfile.get(),
                               lcmsFormat(ColorModel::rgb, outType, outAlpha), INTENT_PERCEPTUAL, 0));
        if (!transform) {
            throw ConversionError::writeFailed(kRenderFailed);
        }
        const std::uint32_t width = source_.width();
        const int colors = source_.colorChannels();
        const int inChannels = source_.channels();
        std::vector<float> inRow;
        std::vector<float> outRow;
        std::vector<float> alphaRow(width, 1.0f);
        if (floatInput) {
            inRow.resize(static_cast<std::size_t>(width) * colors);
        }
        if (wide_) {
            outRow.resize(static_cast<std::size_t>(width) * 3);
        }
        // LittleCMS takes floating-point CMYK as 0..100 percent.
        const float colorScale = model == ColorModel::cmyk ? 100.0f : 1.0f;
        for (std::uint32_t y = 0; y < source_.height(); ++y) {
            const std::uint8_t* in = source_.row(y);
            if (source_.hasAlpha()) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    alphaRow[x] =
                        std::clamp(sampleToFloat(in, static_cast<std::size_t>(x) * inChannels + colors,
                                                 source_.sampleType()),
                                   0.0f, 1.0f);
                }
            }
            if (floatInput) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    const float a = alphaRow[x];
                    for (int c = 0; c < colors; ++c) {
                        float value = sampleToFloat(in, static_cast<std::size_t>(x) * inChannels + c,
                                                    source_.sampleType());
                        if (premultiplied) {
                            value = a > 0.0f ? value / a : 0.0f;
                        }
                        inRow[static_cast<std::size_t>(x) * colors + c] = value * colorScale;
                    }
                }
            }
            const void* inPtr =
                floatInput ? static_cast<const void*>(inRow.data()) : static_cast<const void*>(in);
            if (wide_) {
                cmsDoTransform(transform.get(), inPtr, outRow.data(), width);
                std::vector<float> pixel(4);
                for (std::uint32_t x = 0; x < width; ++x) {
                    const float a = alphaRow[x];
                    for (int c = 0; c < 3; ++c) {
                        const float value = outRow[static_cast<std::size_t>(x) * 3 + c];
                        pixel[c] = flatten_ ? std::clamp(value, 0.0f, 1.0f) * a : value;
                    }
                    pixel[3] = a;
                    storePixel(y, x, pixel.data());
                }
            } else {
                cmsDoTransform(transform.get(), inPtr, output_.row(y), width);
                finishIntegerRow(y, alphaRow);
            }
        }
    }

  private:
    void copyRowsFast() {
        const std::uint32_t width = source_.width();
        const int inChannels = source_.channels();
        const int outChannels = output_.channels();
        for (std::uint32_t y = 0; y < source_.height(); ++y) {
            const std::uint8_t* in = source_.row(y);
            std::uint8_t* out = output_.row(y);
            if (inChannels == outChannels) {
                std::memcpy(out, in, source_.rowBytes());
                continue;
            }
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* p = in + static_cast<std::size_t>(x) * inChannels;
                std::uint8_t* q = out + static_cast<std::size_t>(x) * outChannels;
                if (inChannels == 4 && flatten_) {
                    const unsigned a = p[3];
                    for (int c = 0; c < 3; ++c) {
                        q[c] = static_cast<std::uint8_t>((p[c] * a + 127u) / 255u);
                    }
                } else {
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    if (outChannels == 4) {
                        q[3] = inChannels == 4 ? p[3] : 255;
                    }
                }
            }
        }
    }

    /// Sets alpha and applies flattening to a row that LittleCMS filled with integer samples.
    void finishIntegerRow(std::uint32_t y, const std::vector<float>& alphaRow) {
        const std::uint32_t width = source_.width();
        const int outChannels = output_.channels();
        const bool anyAlpha = source_.hasAlpha();
        if (output_.sampleType() == SampleType::uint8) {
            std::uint8_t* out = output_.row(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* q = out + static_cast<std::size_t>(x) * outChannels;
                const float a = alphaRow[x];
                if (outChannels == 4) {
                    q[3] = quantize<std::uint8_t>(a);
                } else if (flatten_ && anyAlpha) {
                    for (int c = 0; c < 3; ++c) {
                        q[c] = static_cast<std::uint8_t>(static_cast<float>(q[c]) * a + 0.5f);
                    }
                }
            }
        } else {
            auto* out = output_.rowAs<std::uint16_t>(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint16_t* q = out + static_cast<std::size_t>(x) * outChannels;
                const float a = alphaRow[x];
                if (outChannels == 4) {
                    q[3] = quantize<std::uint16_t>(a);
                } else if (flatten_ && anyAlpha) {
                    for (int c = 0; c < 3; ++c) {
                        q[c] = static_cast<std::uint16_t>(static_cast<float>(q[c]) * a + 0.5f);
                    }
                }
            }
        }
    }

    /// Stores one straight RGBA pixel (alpha ignored for three-channel output).
    void storePixel(std::uint32_t y, std::uint32_t x, const float* pixel) {
        const int outChannels = output_.channels();
        if (output_.sampleType() == SampleType::uint8) {
            std::uint8_t* q = output_.row(y) + static_cast<std::size_t>(x) * outChannels;
            for (int c = 0; c < outChannels; ++c) {
                q[c] = quantize<std::uint8_t>(pixel[c]);
            }
        } else {
            std::uint16_t* q = output_.rowAs<std::uint16_t>(y) + static_cast<std::size_t>(x) * outChannels;
            for (int c = 0; c < outChannels; ++c) {
                q[c] = quantize<std::uint16_t>(pixel[c]);
            }
        }
    }

    const Image& source_;
    Image& output_;
    bool flatten_;
    bool wide_;
};

}  // namespace

bool hasTransparency(const Image& image) noexcept {
    if (!image.hasAlpha() || image.empty()) {
        return false;
    }
    const int channels = image.channels();
    const std::size_t alphaIndex = static_cast<std::size_t>(channels - 1);
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            const std::size_t index = static_cast<std::size_t>(x) * channels + alphaIndex;
            switch (image.sampleType()) {
                case SampleType::uint8:
                    if (row[index] != 255) {
                        return true;
                    }
                    break;
                case SampleType::uint16:
                    if (sampleToFloat(row, index, SampleType::uint16) < 1.0f) {
                        return true;
                    }
                    break;
                case SampleType::float32:
                    if (sampleToFloat(row, index, SampleType::float32) < 1.0f) {
                        return true;
                    }
                    break;
            }
        }
    }
    return false;
}

Image renderForOutput(const Image& image, const std::shared_ptr<const ColorSpace>& target,
                      SampleType sampleType, AlphaOutput alpha, bool wideWorkingSpace) {
    if (image.empty() || target == nullptr || target->model() != ColorModel::rgb ||
        sampleType == SampleType::float32) {
        throw ConversionError::writeFailed(kRenderFailed);
    }
    bool withAlpha = false;
    switch (alpha) {
        case AlphaOutput::flatten:
            withAlpha = false;
            break;
        case AlphaOutput::keep:
            withAlpha = true;
            break;
        case AlphaOutput::keepWhenTransparent:
            withAlpha = hasTransparency(image);
            break;
    }
    const ColorModel model = sourceModel(image);
    const auto from = sourceSpace(image, model);
    if (from == nullptr) {
        throw ConversionError::writeFailed(kRenderFailed);
    }
    Image output(image.width(), image.height(), withAlpha ? 4 : 3, sampleType,
                 withAlpha ? AlphaMode::straight : AlphaMode::none, target);
    Renderer renderer(image, output, withAlpha ? AlphaOutput::keep : AlphaOutput::flatten, wideWorkingSpace);
    if (model == ColorModel::rgb && from->sameAs(*target)) {
        renderer.copyRows();
    } else {
        renderer.transformRows(*from, model, *target);
    }
    return output;
}

}  // namespace ketro
