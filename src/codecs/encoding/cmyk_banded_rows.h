#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/core/image.h"

namespace ketro {

class ColorSpace;
struct EncodeSettings;

/// An image's rows as a CMYK output holds them, rendered a band of rows at a time as they are
/// asked for, so that a large source is never held beside a whole CMYK copy (and its output-RGB
/// copy). Each band is made by `renderCMYKForOutput` from the same rows of the source, so the rows
/// are those of the whole-frame rendering, byte for byte. Rows asked for in ascending order are
/// each rendered once.
///
/// Encoders choose it by `kWholeFrameOutputLimit`. The source, the settings and the space must
/// outlive the object. One thread at a time.
class CMYKBandedRows final {
  public:
    /// `bandBytes` of CMYK rows are rendered at once (at least one row).
    CMYKBandedRows(const Image& source, const EncodeSettings& settings,
                   std::shared_ptr<const ColorSpace> cmykSpace, std::size_t bandBytes = std::size_t{8} << 20);

    [[nodiscard]] std::uint32_t width() const noexcept { return source_.width(); }
    [[nodiscard]] std::uint32_t height() const noexcept { return source_.height(); }
    [[nodiscard]] std::size_t rowBytes() const noexcept { return std::size_t{4} * width(); }

    /// Row `y` (below height()) as 8-bit CMYK; valid until the next call. Throws as
    /// `renderCMYKForOutput`.
    [[nodiscard]] const std::uint8_t* row(std::uint32_t y);

  private:
    const Image& source_;
    const EncodeSettings& settings_;
    std::shared_ptr<const ColorSpace> cmykSpace_;
    std::uint32_t bandRows_;
    std::uint32_t first_ = 0;
    Image band_;
};

/// Bytes of the CMYK output layout of `source`: width × height × 4.
[[nodiscard]] std::uint64_t cmykOutputLayoutBytes(const Image& source) noexcept;

}  // namespace ketro
