#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codecs/core/codec_error.h"
#include "codecs/core/image.h"
#include "model/tiff_compression.h"

namespace ketro {

/// The optional text tags of a written TIFF; an empty text is left out.
struct TIFFTextTags {
    std::string copyright;
    std::string artist;
    std::string imageDescription;
};

/// Compression codes of TIFF output.
struct TIFFCompressionCode {
    /// libtiff's code: `lzw` 5, `zip` 32946 (the older Deflate code), otherwise 1 (none).
    [[nodiscard]] static std::uint16_t forRGB(TIFFCompression compression) noexcept;
    /// The CMYK writer's code: `lzw` 5, `zip` 8 (Adobe Deflate), otherwise 1.
    [[nodiscard]] static std::uint16_t forCMYK(TIFFCompression compression) noexcept;
};

/// Pixels handed to the writer a row at a time, top to bottom, for sources that are not held as
/// one image in the written layout (a large image widened a band at a time).
struct TIFFRows {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// 3 (RGB) or 4 (RGBA with straight alpha, or CMYK when `cmyk`).
    int channels = 3;
    /// 8-bit CMYK rows (Photometric 5, InkSet 1), as write8bitImage writes a CMYK image.
    bool cmyk = false;
    /// Row `y` in the written layout (interleaved, host byte order); asked for with y = 0, 1, ...
    /// May throw; the writer then leaves nothing behind and the exception passes through.
    std::function<const std::uint8_t*(std::uint32_t y)> row;
};

/// The writing half of the libtiff wrapper: one image directory, one strip, interleaved samples,
/// Orientation 1 (top-left), Predictor 2 (horizontal differencing) with LZW or Deflate, the ICC
/// profile (tag 34675) when given, and the text tags that are not empty. The file is written to a
/// temporary file beside the destination and renamed over it once complete, so the destination
/// is either untouched or the whole new file. libtiff's messages go to a per-handle handler;
/// nothing is printed.
///
/// Errors are returned: domain "TIFFProcessor", code 4 (8-bit) or 5 (16-bit), message "Cannot
/// create TIFF" when the file cannot be created or a tag is refused, "Cannot write TIFF" when a
/// scanline, the flush or the final rename fails; either followed by ": " and libtiff's own
/// message when libtiff reported one, then by ": " and the system's reason ("No space left on
/// device") when the file system refused the file. Nothing is left at the destination then. Stateless; any
/// thread.
class TIFFProcessor final {
  public:
    static constexpr std::string_view domain = "TIFFProcessor";

    /// Writes 8-bit RGB (3 channels) or CMYK (4 channels, CMYK colour space; Photometric 5, InkSet
    /// 1). `dpi` when given becomes X and Y resolution with unit 2 (inch); none writes no
    /// resolution tags. `compressionCode` is a code from `TIFFCompressionCode`.
    [[nodiscard]] static std::optional<CodecError> write8bitImage(
        const Image& image, const std::filesystem::path& destination, std::uint16_t compressionCode,
        std::optional<float> dpi, std::span<const std::uint8_t> icc, const TIFFTextTags& text);

    /// Writes 16-bit RGB (3 channels) or RGBA (4 channels, straight alpha: ExtraSamples 2,
    /// unassociated alpha), SampleFormat 1, with the same tags.
    [[nodiscard]] static std::optional<CodecError> write16bitImage(
        const Image& image, const std::filesystem::path& destination, std::uint16_t compressionCode,
        std::optional<float> dpi, std::span<const std::uint8_t> icc, const TIFFTextTags& text);

    /// As write8bitImage and write16bitImage (`sixteenBit`) for RGB or RGBA rows handed over one at
    /// a time.
    [[nodiscard]] static std::optional<CodecError> writeRows(const TIFFRows& rows, bool sixteenBit,
                                                             const std::filesystem::path& destination,
                                                             std::uint16_t compressionCode,
                                                             std::optional<float> dpi,
                                                             std::span<const std::uint8_t> icc,
                                                             const TIFFTextTags& text);
};

}  // namespace ketro
