#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/core/image.h"

namespace ketro {

class ColorSpace;

/// What a row reader delivers, and the facts a whole-image decode of the same file reports with it.
struct RowLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// 1 (grey) or 3 (RGB) colour channels, never alpha.
    int channels = 3;
    SampleType sampleType = SampleType::uint8;
    /// The colour space of the samples, as the whole-image decoder tags them.
    std::shared_ptr<const ColorSpace> colorSpace;
    /// Bits per colour component of the source (8 or 16).
    int bitsPerComponent = 8;
    /// EXIF/TIFF orientation 1..8 of the file.
    std::uint32_t orientation = 1;
    float dpiX = 72.0f;
    float dpiY = 72.0f;

    [[nodiscard]] std::size_t rowBytes() const noexcept {
        return std::size_t{width} * static_cast<std::size_t>(channels) * bytesPerSample(sampleType);
    }
};

/// A source decoded from top to bottom a few rows at a time, so that no whole frame is ever held.
/// The samples of every row are exactly those the whole-image decoder gives for that file.
///
/// One reader serves one thread at a time; it owns its library handles and its open file.
class RowReader {
  public:
    RowReader() = default;
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;
    virtual ~RowReader() = default;

    [[nodiscard]] const RowLayout& layout() const noexcept { return layout_; }

    /// Decodes the next `count` rows (at most the rows left) into `rows`, one row every `stride`
    /// bytes. Throws `ConversionError::readFailed` when the file turns out to be damaged.
    virtual void readRows(std::uint8_t* rows, std::size_t stride, std::uint32_t count) = 0;

  protected:
    RowLayout layout_;
};

}  // namespace ketro
