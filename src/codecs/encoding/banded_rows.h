#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/core/image.h"

namespace ketro {

class ColorSpace;

/// How many rows of `rowBytes` bytes one band of at most `bandBytes` holds: at least one row and
/// at most the image's `height` (at least 1).
[[nodiscard]] std::uint32_t rowsPerBand(std::size_t bandBytes, std::size_t rowBytes,
                                        std::uint32_t height) noexcept;

/// An image's rows in an encoder's output layout (`renderRowsForOutput`: RGB, or RGBA with
/// straight alpha when `keepAlpha`, of `sampleType` in `target`), rendered a band of rows at a
/// time as they are asked for, so that a large source (grey stays one byte per pixel) is never
/// widened whole. Rows asked for in ascending order are each rendered once.
///
/// Encoders choose it by `kWholeFrameOutputLimit`. The source must outlive the
/// object. One thread at a time.
class BandedRows final {
  public:
    /// `bandBytes` of output rows are rendered at once (at least one row).
    BandedRows(const Image& source, std::shared_ptr<const ColorSpace> target, SampleType sampleType,
               bool keepAlpha, std::size_t bandBytes = std::size_t{8} << 20);

    [[nodiscard]] std::uint32_t width() const noexcept { return source_.width(); }
    [[nodiscard]] std::uint32_t height() const noexcept { return source_.height(); }
    /// 4 with alpha, else 3.
    [[nodiscard]] int channels() const noexcept { return keepAlpha_ ? 4 : 3; }
    [[nodiscard]] bool hasAlpha() const noexcept { return keepAlpha_; }
    [[nodiscard]] std::size_t rowBytes() const noexcept {
        return static_cast<std::size_t>(channels()) * bytesPerSample(sampleType_) * width();
    }

    /// Row `y` (below height()) in the output layout; valid until the next call. Throws as
    /// `renderRowsForOutput`.
    [[nodiscard]] const std::uint8_t* row(std::uint32_t y);

  private:
    const Image& source_;
    std::shared_ptr<const ColorSpace> target_;
    SampleType sampleType_;
    bool keepAlpha_;
    std::uint32_t bandRows_;
    std::uint32_t first_ = 0;
    Image band_;
};

/// Output layouts larger than this are better rendered a band at a time (BandedRows) than as a
/// second whole frame beside the source.
inline constexpr std::size_t kWholeFrameOutputLimit = std::size_t{256} << 20;

/// Bytes of the output layout of `source`: width × height × (4 with alpha, else 3) × sample size.
[[nodiscard]] std::uint64_t outputLayoutBytes(const Image& source, SampleType sampleType,
                                              bool keepAlpha) noexcept;

}  // namespace ketro
