/*
 * Constructs images after checking their shape and memory cost, and makes explicit deep copies.
 * The shorter constructor forwards to the fill-taking one with zero fill.
 */
#include "codecs/core/image.h"

#include <cstring>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"

namespace ketro {

Image::Image(std::uint32_t width, std::uint32_t height, int channels, SampleType type, AlphaMode alpha,
             std::shared_ptr<const ColorSpace> colorSpace)
    : Image(width, height, channels, type, alpha, std::move(colorSpace), ImageFill::zero) {}

Image::Image(std::uint32_t width, std::uint32_t height, int channels, SampleType type, AlphaMode alpha,
             std::shared_ptr<const ColorSpace> colorSpace, ImageFill fill)
    : width_(width),
      height_(height),
      channels_(channels),
      type_(type),
      alpha_(alpha),
      colorSpace_(std::move(colorSpace)) {
    // Alpha is only allowed where a channel can hold it: 2 or 4 channels, so for example 3
    // channels with straight alpha throw.
    if (!isAllowedImageSize(width, height) || channels < 1 || channels > 4 ||
        (alpha != AlphaMode::none && channels != 2 && channels != 4)) {
        throw ConversionError::readFailed();
    }
    // The budget is checked before resize, so an oversized frame throws before anything is
    // allocated.
    checkImageMemory(width, height, bytesPerPixel());
    // Rows are packed: e.g. 100 px of 3 uint16 channels is 600 bytes per row.
    data_.resize(rowBytes() * height_);
    if (fill == ImageFill::zero) {
        // One memset: the allocator's element-wise construction would clear a large frame byte by
        // byte.
        std::memset(data_.data(), 0, data_.size());
    }
}

// Samples are copied, while the colour space pointer is shared rather than duplicated.
Image Image::clone() const {
    Image copy;
    copy.width_ = width_;
    copy.height_ = height_;
    copy.channels_ = channels_;
    copy.type_ = type_;
    copy.alpha_ = alpha_;
    copy.data_ = data_;
    copy.colorSpace_ = colorSpace_;
    return copy;
}

}  // namespace ketro
