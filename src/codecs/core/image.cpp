#include "codecs/core/image.h"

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
    if (!isAllowedImageSize(width, height) || channels < 1 || channels > 4 ||
        (alpha != AlphaMode::none && channels != 2 && channels != 4)) {
        throw ConversionError::readFailed();
    }
    checkImageMemory(width, height, bytesPerPixel());
    if (fill == ImageFill::zero) {
        data_.assign(rowBytes() * height_, 0);
    } else {
        data_.resize(rowBytes() * height_);
    }
}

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
