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

/// The AVIF codec wrapper: stateless functions that encode pixels with libavif (AV1 through libaom)
/// and write the whole file in one atomic write.
///
/// Every writer returns nothing on success and the error (domain "AVIFWriter", code, message) on
/// failure; nothing is written on failure. The pixels must already be in the colour space whose ICC
/// bytes are attached. 8-bit writers take `Image`s of 8-bit RGB or RGBA samples with straight alpha,
/// the 16-bit writer 16-bit RGB or RGBA samples. An empty byte block counts as absent. Any thread;
/// calls share nothing.
class AVIFWriter final {
  public:
    AVIFWriter() = delete;

    /// Error domain of the AVIF writers.
    static constexpr std::string_view domain = "AVIFWriter";

    /// The 8-bit AVIF writer: lossy 8-bit 4:2:0 at the quantizer of `quality`, or lossless 8-bit 4:4:4
    /// with the identity matrix (quality ignored). Colour: the ICC profile when given, else CICP 1/13/1.
    /// Exif and XMP become the file's metadata items. Errors: -1 "AVIF colour conversion failed", -2
    /// "AVIF encoding failed" (both followed by ": " and libavif's result text), -3 "Failed to write
    /// AVIF file" (followed by ": " and the system's reason when it gave one).
    [[nodiscard]] static std::optional<CodecError> writeAVIF8(const Image& pixels, bool lossless,
                                                              std::span<const std::uint8_t> exif,
                                                              std::span<const std::uint8_t> xmp,
                                                              const std::filesystem::path& destination,
                                                              float quality,
                                                              std::span<const std::uint8_t> icc);

    /// The deep AVIF writer: 16-bit samples encoded lossy 4:4:4 at 10 bits per sample (12 when `depth`
    /// is 12). Otherwise as `writeAVIF8`.
    [[nodiscard]] static std::optional<CodecError> writeAVIF16(
        const Image& pixels, int depth, std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp,
        const std::filesystem::path& destination, float quality, std::span<const std::uint8_t> icc);

    /// The AVIF writer of target-size trials: 8-bit lossy 4:2:0 of the colour samples (alpha is not
    /// encoded), no Exif or XMP.
    [[nodiscard]] static std::optional<CodecError> writeAVIF(const Image& pixels,
                                                             const std::filesystem::path& destination,
                                                             float quality,
                                                             std::span<const std::uint8_t> icc);

    /// The same encoding into `output` (replaced) instead of a file.
    [[nodiscard]] static std::optional<CodecError> encodeAVIF(const Image& pixels, float quality,
                                                              std::span<const std::uint8_t> icc,
                                                              std::vector<std::uint8_t>& output);
};

}  // namespace ketro
