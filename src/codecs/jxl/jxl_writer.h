#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/core/codec_error.h"

namespace ketro {

class Image;

/// The JPEG XL codec wrapper over libjxl: stateless functions that encode into memory with libjxl's
/// thread-pool runner (its default number of worker threads, only for the duration of the call) and
/// write the whole file in one atomic write. Nothing is written on failure.
///
/// Errors have the domain "JXLWriter", a negative code and a fixed message (a failed write of the file
/// followed by ": " and the system's reason). Any thread; calls share nothing.
class JXLWriter final {
  public:
    JXLWriter() = delete;

    static constexpr std::string_view domain = "JXLWriter";

    /// Encodes `image` (RGB or RGBA with 8- or 16-bit samples, already in the colour space of `icc`;
    /// 16-bit samples give 16-bit output, others 8-bit): RGB, or RGBA with straight alpha (premultiplied
    /// samples are divided by their alpha). Lossless, or lossy at
    /// `jxlDistanceFromQuality(quality)`, with `effort`. Colour: the ICC profile when `icc` is not empty,
    /// else sRGB; the profile's own space is kept for the coding when `keepOriginalProfile` or `lossless` is
    /// set. Exif ("Exif" box: four zero bytes, then `exif`) and XMP ("xml " box) switch to container output.
    [[nodiscard]] static std::optional<CodecError> writeJXL(
        const Image& image, const std::filesystem::path& destination, float quality, bool lossless,
        int effort, std::span<const std::uint8_t> icc, bool keepOriginalProfile,
        std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp);

    /// The same encoding into `output` (replaced; empty on failure) instead of a file.
    [[nodiscard]] static std::optional<CodecError> encodeJXL(const Image& image, float quality, bool lossless,
                                                             int effort, std::span<const std::uint8_t> icc,
                                                             bool keepOriginalProfile,
                                                             std::span<const std::uint8_t> exif,
                                                             std::span<const std::uint8_t> xmp,
                                                             std::vector<std::uint8_t>& output);

    /// Recompresses the JPEG file `jpeg` into a JPEG XL container without loss: the JPEG's own
    /// coefficients become the frame and the reconstruction data is stored, so that the original file
    /// can be rebuilt byte for byte. JPEGs that libjxl cannot take (CMYK, 12-bit, ...) give code -24.
    [[nodiscard]] static std::optional<CodecError> transcodeJPEG(std::span<const std::uint8_t> jpeg,
                                                                 const std::filesystem::path& destination,
                                                                 int effort);
};

}  // namespace ketro
