/*
 * Converts rows of grey or RGB pixels into an RGB target space. The constructor chooses one of
 * three paths: a GridTableTransform for 16-bit RGB sources, a LittleCMS transform for the other
 * supported layouts, or an identity path when source and target are the same space. convert
 * dispatches in the same order: table, then transform, then identity. Every refusal throws
 * writeFailed with one message.
 */
#include "codecs/core/row_color_transform.h"

#include <lcms2.h>

#include <cstring>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/grid_table_transform.h"
#include "codecs/core/little_cms.h"

namespace ketro {

namespace {

constexpr const char* kRenderFailed = "Rendering the image for output failed";

// Grey gives one channel and everything else three RGB channels; float32 also sets the float flag.
cmsUInt32Number formatOf(ColorModel model, SampleType type) {
    const bool grey = model == ColorModel::gray;
    cmsUInt32Number format = COLORSPACE_SH(grey ? PT_GRAY : PT_RGB) | CHANNELS_SH(grey ? 1u : 3u);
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

// The same rounding as the whole-image copy between identical spaces.
std::uint8_t narrowed(std::uint16_t value) noexcept {
    // Rounds to the nearest value: 65535 gives 255 and 32768 gives 128, because (32768·255 +
    // 32767) / 65535 is just over 128.
    return static_cast<std::uint8_t>((std::uint32_t{value} * 255u + 32767u) / 65535u);
}

}  // namespace

RowColorTransform::RowColorTransform(int channels, SampleType sourceType,
                                     std::shared_ptr<const ColorSpace> source,
                                     std::shared_ptr<const ColorSpace> target, SampleType targetType)
    : sourceType_(sourceType), targetType_(targetType) {
    silenceLittleCMS();
    const ColorModel sourceModel = channels == 1 ? ColorModel::gray : ColorModel::rgb;
    // Float samples and non-RGB targets are refused, so output is always 8- or 16-bit RGB.
    if ((channels != 1 && channels != 3) || sourceType == SampleType::float32 ||
        targetType == SampleType::float32 || target == nullptr || target->model() != ColorModel::rgb) {
        throw ConversionError::writeFailed(kRenderFailed);
    }
    // A missing source space, or one whose model disagrees with the channel count, falls back to
    // grey sRGB or sRGB.
    if (source == nullptr || source->model() != sourceModel) {
        source = channels == 1 ? ColorSpace::graySRGB() : ColorSpace::sRGB();
    }
    // On the identity path no profile is opened; convert copies or rescales samples directly.
    identity_ = source->sameAs(*target);
    if (identity_) {
        return;
    }
    const CmsProfile inProfile = source->openProfile();
    const CmsProfile outProfile = target->openProfile();
    if (!inProfile || !outProfile) {
        throw ConversionError::writeFailed(kRenderFailed);
    }
    // Without its one-pixel cache the transform may be used by several threads at once; the cache
    // never changes a result.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | transformFlagsFor(*source);
    // Only 16-bit RGB sources take the grid table; grey sources and 8-bit sources use a direct
    // LittleCMS transform.
    if (channels == 3 && sourceType == SampleType::uint16) {
        table_ =
            GridTableTransform::build(inProfile.get(), outProfile.get(), formatOf(sourceModel, sourceType),
                                      formatOf(ColorModel::rgb, targetType), INTENT_PERCEPTUAL, flags);
        if (!table_) {
            throw ConversionError::writeFailed(kRenderFailed);
        }
        return;
    }
    transform_.reset(cmsCreateTransform(inProfile.get(), formatOf(sourceModel, sourceType), outProfile.get(),
                                        formatOf(ColorModel::rgb, targetType), INTENT_PERCEPTUAL, flags));
    if (!transform_) {
        throw ConversionError::writeFailed(kRenderFailed);
    }
}

RowColorTransform::~RowColorTransform() = default;
RowColorTransform::RowColorTransform(RowColorTransform&&) noexcept = default;
RowColorTransform& RowColorTransform::operator=(RowColorTransform&&) noexcept = default;

void RowColorTransform::convert(const std::uint8_t* input, std::size_t inStride, std::uint8_t* output,
                                std::size_t outStride, std::uint32_t width,
                                std::uint32_t rows) const noexcept {
    // Only one of table_ and transform_ is set, and neither is set on the identity path, so
    // testing them in this order selects the path the constructor chose.
    if (table_) {
        table_->convert(input, inStride, output, outStride, width, rows);
        return;
    }
    if (!identity_) {
        // The strides are given in bytes for each line of width pixels; the zero plane strides
        // apply only to planar layouts, which these formats are not.
        cmsDoTransformLineStride(transform_.get(), input, output, width, rows,
                                 static_cast<cmsUInt32Number>(inStride),
                                 static_cast<cmsUInt32Number>(outStride), 0, 0);
        return;
    }
    // Identical spaces are RGB on both sides.
    const std::size_t samples = std::size_t{width} * 3;
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* in = input + inStride * y;
        std::uint8_t* out = output + outStride * y;
        if (sourceType_ == targetType_) {
            std::memcpy(out, in, samples * bytesPerSample(sourceType_));
        } else if (sourceType_ == SampleType::uint16) {
            for (std::size_t s = 0; s < samples; ++s) {
                std::uint16_t value = 0;
                // The sample is read through memcpy, so input rows need no 2-byte alignment.
                std::memcpy(&value, in + 2 * s, 2);
                out[s] = narrowed(value);
            }
        } else {
            for (std::size_t s = 0; s < samples; ++s) {
                // Multiplying by 257 maps 0..255 onto 0..65535 exactly (e.g. 128 becomes 32896),
                // and narrowed turns 32896 back into 128.
                const auto value = static_cast<std::uint16_t>(in[s] * 257u);
                std::memcpy(out + 2 * s, &value, 2);
            }
        }
    }
}

}  // namespace ketro
