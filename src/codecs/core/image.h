#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/default_init_allocator.h"

namespace ketro {

class ColorSpace;

/// How samples are stored.
enum class SampleType : std::uint8_t { uint8, uint16, float32 };

/// How an alpha channel relates to the colour samples.
enum class AlphaMode : std::uint8_t { none, straight, premultiplied };

/// Bytes per sample of a sample type.
[[nodiscard]] constexpr std::size_t bytesPerSample(SampleType type) noexcept {
    switch (type) {
        case SampleType::uint8:
            return 1;
        case SampleType::uint16:
            return 2;
        case SampleType::float32:
            return 4;
    }
    return 1;
}

/// Whether a new image's samples start as zero or are left for the caller to write.
enum class ImageFill : std::uint8_t {
    zero,
    /// The caller writes every sample before any is read (a decoder's output, the result of a
    /// per-pixel transform); the samples start with arbitrary values.
    uninitialised,
};

/// A decoded raster: interleaved samples, 1 (grey), 2 (grey + alpha), 3 (RGB) or 4 (RGBA, or
/// CMYK when the colour space says so) channels, rows stored top to bottom without padding.
///
/// The pixel values are encoded in `colorSpace()` (absent means sRGB). 16-bit samples use the
/// full 0..65535 range; float samples are nominally 0..1 and may exceed it. Images are moved,
/// never copied implicitly: `clone()` makes a deep copy where one is really needed.
///
/// An Image is a plain value; distinct images may be used from different threads at once.
class Image final {
  public:
    Image() = default;

    /// Allocates a zero-filled image. Throws `ConversionError::readFailed` when the size is
    /// outside `isAllowedImageSize` or channels is not 1 to 4, and the error of
    /// `checkImageMemory` when the samples exceed the calling thread's memory budget.
    Image(std::uint32_t width, std::uint32_t height, int channels, SampleType type, AlphaMode alpha,
          std::shared_ptr<const ColorSpace> colorSpace = nullptr);

    /// As above, with `fill` saying whether the samples are zeroed; `ImageFill::uninitialised` is
    /// only for callers that write every byte of `data()` before reading any.
    Image(std::uint32_t width, std::uint32_t height, int channels, SampleType type, AlphaMode alpha,
          std::shared_ptr<const ColorSpace> colorSpace, ImageFill fill);

    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() = default;

    [[nodiscard]] Image clone() const;

    [[nodiscard]] bool empty() const noexcept { return data_.empty(); }
    [[nodiscard]] std::uint32_t width() const noexcept { return width_; }
    [[nodiscard]] std::uint32_t height() const noexcept { return height_; }
    [[nodiscard]] int channels() const noexcept { return channels_; }
    [[nodiscard]] SampleType sampleType() const noexcept { return type_; }
    [[nodiscard]] AlphaMode alphaMode() const noexcept { return alpha_; }
    [[nodiscard]] bool hasAlpha() const noexcept { return alpha_ != AlphaMode::none; }
    /// Colour channels without the alpha channel.
    [[nodiscard]] int colorChannels() const noexcept { return hasAlpha() ? channels_ - 1 : channels_; }
    [[nodiscard]] std::size_t bytesPerPixel() const noexcept {
        return static_cast<std::size_t>(channels_) * bytesPerSample(type_);
    }
    [[nodiscard]] std::size_t rowBytes() const noexcept { return bytesPerPixel() * width_; }
    [[nodiscard]] std::size_t byteSize() const noexcept { return data_.size(); }

    [[nodiscard]] std::uint8_t* data() noexcept { return data_.data(); }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return data_.data(); }
    [[nodiscard]] std::uint8_t* row(std::uint32_t y) noexcept { return data_.data() + rowBytes() * y; }
    [[nodiscard]] const std::uint8_t* row(std::uint32_t y) const noexcept {
        return data_.data() + rowBytes() * y;
    }
    /// Typed access to a row; T must match the sample type.
    template <typename T>
    [[nodiscard]] T* rowAs(std::uint32_t y) noexcept {
        return reinterpret_cast<T*>(row(y));
    }
    template <typename T>
    [[nodiscard]] const T* rowAs(std::uint32_t y) const noexcept {
        return reinterpret_cast<const T*>(row(y));
    }

    /// The colour space the samples are encoded in; null means sRGB.
    [[nodiscard]] const std::shared_ptr<const ColorSpace>& colorSpace() const noexcept { return colorSpace_; }
    void setColorSpace(std::shared_ptr<const ColorSpace> colorSpace) { colorSpace_ = std::move(colorSpace); }
    /// Declares how alpha is stored without touching samples (for decoders that know it).
    void setAlphaMode(AlphaMode alpha) noexcept { alpha_ = alpha; }

  private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    int channels_ = 0;
    SampleType type_ = SampleType::uint8;
    AlphaMode alpha_ = AlphaMode::none;
    std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>> data_;
    std::shared_ptr<const ColorSpace> colorSpace_;
};

}  // namespace ketro
