#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/core/image.h"
#include "codecs/encoding/format_encoder.h"

namespace ketro {

class ColorSpace;

/// The encoder of PNG output: adaptive row filters and libdeflate at zlib level 7. 16-bit RGBA when the
/// source has more than 8 bits per component and 16-bit PNG is asked for; otherwise 8-bit RGB, or 8-bit RGBA
/// when the image has transparency. Writes no sRGB, gAMA or cHRM chunk; the output metadata goes in with
/// Exiv2, then the chunk list is rebuilt so that the output profile's iCCP and the resolution's pHYs follow
/// IHDR (`rewritePNGChunks`). The file is written atomically in one go. An output layout above 256 MiB
/// is never held whole: the source (grey stays one byte per pixel) is widened, filtered and compressed
/// a band of rows at a time with zlib's streaming deflate at level 6 (`pngFileInBands`).
///
/// Throws `ConversionError::writeFailed` with "Rendering the image for output failed" (rendering),
/// "PNG finalize failed" (compression, or the file cannot be written, flushed or named) or "Cannot
/// create PNG destination" (the file cannot be made); a failed write ends with ": " and the system's
/// reason ("No space left on device").
/// A failing metadata or chunk step leaves the file as first written. Stateless; any thread.
/// The bytes of rows widened at once by default on the banded road.
inline constexpr std::size_t kPNGBandBytes = std::size_t{8} << 20;

/// The complete PNG file (signature, IHDR, IDAT chunks, IEND) of `image` rendered into `space` as
/// RGBA (`alpha`) or RGB with 16- or 8-bit samples, made `bandBytes` of output rows at a time
/// (at least one row): the same pixels as the whole frame rendered at once, while only one band is
/// ever widened. None when the compressor fails. Throws std::bad_alloc and the renderer's errors
/// (`renderRowsForOutput`). Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> pngFileInBands(
    const Image& image, const std::shared_ptr<const ColorSpace>& space, bool sixteenBit, bool alpha,
    std::size_t bandBytes = kPNGBandBytes);

/// Rows handed to the PNG writer one at a time, top to bottom (y = 0, 1, ...), in the written
/// layout with samples in host byte order; each pointer is valid until the next call. May throw;
/// the exception passes through and nothing is written.
using PNGRowAt = std::function<const std::uint8_t*(std::uint32_t y)>;

/// Whether `PNGEncoder` writes 16-bit samples (then always with alpha) for these settings.
[[nodiscard]] bool pngWritesSixteenBit(const EncodeSettings& settings) noexcept;

/// What `PNGEncoder` writes for an opaque image of `width` x `height` pixels already rendered
/// into `settings.outputColorSpace()` as RGB rows (16-bit samples when `pngWritesSixteenBit`,
/// 8-bit otherwise) handed over by `row`: the same bytes, metadata, profile and resolution
/// included, while only the compressor's input is held (the filtered rows; a band of them for
/// outputs written in bands). Throws as `PNGEncoder::encode`, and what `row` throws.
void encodePNGRows(std::uint32_t width, std::uint32_t height, const PNGRowAt& row,
                   const std::filesystem::path& destination, const EncodeSettings& settings);

class PNGEncoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
};

}  // namespace ketro
