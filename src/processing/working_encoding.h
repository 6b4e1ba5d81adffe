#pragma once

#include <cstdint>

namespace ketro {

/// The encoding in which the processing steps compute (resampling, blurs, blends, opacity and
/// compositing).
///
/// Ordinary images are processed in linear light (the wide working space of the encoders);
/// camera RAW developments are processed on their sRGB-encoded values. Whatever the encoding, the
/// steps return images in the sample type, alpha mode and colour space they were given.
enum class WorkingEncoding : std::uint8_t {
    /// Linear light: the image's transfer curve is undone before the arithmetic.
    linearLight,
    /// sRGB-encoded values: the arithmetic runs on sRGB-encoded samples.
    sRGBEncoded,
};

/// The working encoding for a source: sRGB-encoded for camera RAW, linear light otherwise.
[[nodiscard]] constexpr WorkingEncoding workingEncodingFor(bool isRawSource) noexcept {
    return isRawSource ? WorkingEncoding::sRGBEncoded : WorkingEncoding::linearLight;
}

}  // namespace ketro
