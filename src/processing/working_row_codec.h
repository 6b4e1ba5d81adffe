#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/core/image.h"
#include "processing/working_encoding.h"

namespace ketro {

/// The sRGB transfer function (IEC 61966-2-1), extended to negative values by symmetry.
[[nodiscard]] float srgbToLinear(float encoded) noexcept;
[[nodiscard]] float linearToSRGB(float linear) noexcept;

/// Converts rows of one image layout to and from working samples: one float per channel, in the
/// working encoding, with alpha (when the image has one) last and the colours premultiplied by it.
///
/// The image's transfer curve comes from its colour space (none means sRGB; matrix-shaper RGB and
/// grey profiles give their curves). Profiles without such curves (CMYK, lookup-table profiles)
/// are processed on their stored values. Writing clamps integer samples to their range and
/// un-premultiplies for images with straight alpha.
///
/// Building one reads the profile with LittleCMS; reading and writing rows is thread-safe on a
/// built codec (it is immutable).
class WorkingRowCodec final {
  public:
    /// The codec for images laid out like `layout` (channels, sample type, alpha mode, colour space).
    WorkingRowCodec(const Image& layout, WorkingEncoding encoding);
    ~WorkingRowCodec();
    WorkingRowCodec(WorkingRowCodec&&) noexcept;
    WorkingRowCodec& operator=(WorkingRowCodec&&) noexcept;
    WorkingRowCodec(const WorkingRowCodec&) = delete;
    WorkingRowCodec& operator=(const WorkingRowCodec&) = delete;

    [[nodiscard]] int channels() const noexcept { return channels_; }
    [[nodiscard]] bool hasAlpha() const noexcept { return alpha_ != AlphaMode::none; }

    /// Reads `count` pixels of row `y` from column `x0` into `out` (count x channels floats).
    void read(const Image& image, std::uint32_t y, std::uint32_t x0, std::uint32_t count, float* out) const;
    /// `read` of a row laid out as the codec's images are, wherever it is held.
    void readRow(const std::uint8_t* row, std::uint32_t x0, std::uint32_t count, float* out) const;
    /// Writes `count` working pixels into row `y` of `image` from column `x0`.
    void write(const float* in, Image& image, std::uint32_t y, std::uint32_t x0, std::uint32_t count) const;

    /// A stored colour value (0..1 scale, no alpha) of colour channel `c` in the working encoding.
    [[nodiscard]] float toWorking(int c, float stored) const noexcept;
    /// The inverse of `toWorking`, without clamping.
    [[nodiscard]] float fromWorking(int c, float working) const noexcept;

    struct Curves;

  private:
    int channels_ = 0;
    SampleType type_ = SampleType::uint8;
    AlphaMode alpha_ = AlphaMode::none;
    std::unique_ptr<const Curves> curves_;
};

}  // namespace ketro
