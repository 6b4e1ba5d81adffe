#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/core/c_handles.h"
#include "codecs/core/image.h"

namespace ketro {

class ColorSpace;
class GridTableTransform;

/// Converts rows of an opaque grey or RGB image into an RGB output space, a band at a time, with
/// the samples `renderForOutput` gives for the whole image (perceptual intent, direct from the
/// source profile; identical spaces only change the sample type).
///
/// Built once per image; `convert` may then run on several threads at once. Move-only.
class RowColorTransform final {
  public:
    /// Rows of `channels` (1 or 3) samples of `sourceType` in `source` (null: sRGB, or grey with
    /// the sRGB curve) into 3-channel rows of `targetType` (uint8 or uint16) in `target` (an RGB
    /// space). Throws `ConversionError::writeFailed("Rendering the image for output failed")`, as the
    /// whole-image rendering does, when no transform between the spaces can be built.
    RowColorTransform(int channels, SampleType sourceType, std::shared_ptr<const ColorSpace> source,
                      std::shared_ptr<const ColorSpace> target, SampleType targetType);
    ~RowColorTransform();
    RowColorTransform(RowColorTransform&&) noexcept;
    RowColorTransform& operator=(RowColorTransform&&) noexcept;

    /// Converts `rows` rows of `width` pixels from `input` (`inStride` bytes apart) into `output`
    /// (`outStride` bytes apart). Any thread, several at once.
    void convert(const std::uint8_t* input, std::size_t inStride, std::uint8_t* output, std::size_t outStride,
                 std::uint32_t width, std::uint32_t rows) const noexcept;

    /// Bytes of one output row of `width` pixels.
    [[nodiscard]] std::size_t outputRowBytes(std::uint32_t width) const noexcept {
        return std::size_t{width} * 3 * bytesPerSample(targetType_);
    }

  private:
    SampleType sourceType_;
    SampleType targetType_;
    bool identity_ = false;
    CmsTransform transform_;
    /// 16-bit RGB sources convert through this instead of `transform_`.
    std::unique_ptr<GridTableTransform> table_;
};

}  // namespace ketro
