#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "codecs/encoding/format_encoder.h"

namespace ketro {

/// The encoder of 8-bit TIFF output over `TIFFProcessor`. CMYK when the profile is `cmyk`
/// (Photometric separated in the CMYK profile, compression 1, 5 or 8, resolution only when a dpi is
/// set); RGB otherwise (compression 1, 5 or 32946, resolution the dpi). A dpi of 0 writes no
/// resolution tags on either path.
/// Both carry the profile, the copyright, artist and description of the {TIFF} properties, and
/// get the edited metadata tree merged in afterwards (`rewriteMetadataInPlace`), together with the
/// Exif of the properties: IFD0's camera tags, the Exif directory (dates with their sub-seconds and
/// offsets, user comment, lens) and the GPS directory, as TIFF keeps them, and their IPTC.
///
/// Throws the `CodecError` of `TIFFProcessor`, or `ConversionError::writeFailed` for rendering,
/// a CMYK conversion that cannot be made, or an incomplete file. Stateless; any thread.
class TIFF8Encoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
};

/// The encoder of 16-bit TIFF output: RGBA16 with unassociated alpha when the image has
/// transparency, RGB16 otherwise, rendered into the output profile, with the chosen compression
/// (1, 5 or 32946), the resolution truncated to whole dots per inch (72 below 1; none for 0), the
/// profile and the text tags, then the metadata tree merged in. Errors as `TIFF8Encoder`.
/// Stateless; any thread.
class TIFF16Encoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
};

/// What `TIFF16Encoder` (`sixteenBit`) or `TIFF8Encoder` writes for an opaque image of `width` x
/// `height` pixels already rendered into `settings.outputColorSpace()` as RGB rows of 16- or 8-bit
/// samples (host order) handed over top to bottom by `row` (each pointer valid until the next
/// call): the same bytes, tags and merged metadata. Not for CMYK output (which needs the whole
/// image: `ConversionError::writeFailed`). Throws as the encoders, and passes on what `row`
/// throws; nothing is left at the destination then. Any thread.
void encodeTIFFRows(bool sixteenBit, std::uint32_t width, std::uint32_t height,
                    const std::function<const std::uint8_t*(std::uint32_t)>& row,
                    const std::filesystem::path& destination, const EncodeSettings& settings);

}  // namespace ketro
