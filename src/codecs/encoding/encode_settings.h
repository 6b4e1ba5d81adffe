#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/output_color_profile.h"
#include "model/tiff_compression.h"

namespace ketro {

class ColorSpace;
// Defined by the metadata area (codecs/metadata): the edited image-property dictionary and the
// edited metadata tree. Held through shared pointers so that copies of the settings share them.
class ImageProperties;
class MetadataTree;

/// Everything an encoder needs to know about one output file besides the image and the destination.
///
/// A plain value, copied freely: copies share the colour spaces, the metadata and the byte buffers,
/// which are never modified once the record is made. No field depends on another; a field that does
/// not apply to the format or to the chosen profile is not read. Any thread.
struct EncodeSettings {
    /// Encoding quality on the scale 1 to 100 (100 best). Replaced by the result of the target-size
    /// search when one runs. Out-of-range and non-finite values are clamped by the encoders.
    double quality = 100.0;
    /// Output resolution in dots per inch; 0 (or less) means none.
    float dpi = 0.0f;
    /// Compression of TIFF output.
    TIFFCompression tiffCompression = TIFFCompression::lzw;
    /// Target size of the output file in bytes; absent means no search.
    std::optional<std::int64_t> targetFileSize;
    /// The edited image-property dictionary of the output (TIFF, Exif, GPS, IPTC ... groups).
    std::shared_ptr<const ImageProperties> exifProperties;
    /// The chosen output colour profile.
    OutputColorProfile colorProfile = OutputColorProfile::original;
    /// The raw Exif payload (what follows "Exif\0\0" in a JPEG APP1 segment), for writers that take
    /// raw Exif. Null or empty means absent.
    std::shared_ptr<const std::vector<std::uint8_t>> exifBlob;
    /// The edited metadata tree serialised as an XMP packet. Null or empty means absent.
    std::shared_ptr<const std::vector<std::uint8_t>> xmpBlob;
    /// The edited metadata tree of the output, merged into the written file.
    std::shared_ptr<const MetadataTree> imageMetadata;
    /// Lossless encoding where the format has one.
    bool lossless = false;
    /// Progressive JPEG.
    bool progressive = false;
    /// JPEG without chroma subsampling.
    bool chroma444 = false;
    /// The colour space of the decoded source.
    std::shared_ptr<const ColorSpace> sourceColorSpace;
    /// Bits per colour component of the decoded source (8, or 16 for RAW and deep sources).
    int sourceBitsPerComponent = 8;
    /// 16-bit PNG requested.
    bool pngHighBitDepth = false;
    /// 8-bit JPEG XL requested even for deep sources.
    bool jxlForce8 = false;
    /// Render through the wide, linear, floating-point working space instead of the direct path.
    bool useWideWorkingSpace = false;
    /// The colour space of the chosen custom RGB printer profile (used for `customRGB`).
    std::shared_ptr<const ColorSpace> customRGBColorSpace;
    /// The colour space of the chosen CMYK profile; null means the built-in press profile.
    std::shared_ptr<const ColorSpace> cmykColorSpace;
    /// CMYK rendering intent: relative colorimetric when set, perceptual otherwise.
    bool cmykRelativeColorimetric = false;

    /// The RGB colour space the encoders render into: the source's space for `original` when it is
    /// RGB, the custom space for `customRGB` when present, the named space of the profile otherwise
    /// (sRGB for `cmyk`), and sRGB whenever a choice is missing or unusable. Never null, never
    /// throws (except std::bad_alloc). Any thread.
    [[nodiscard]] std::shared_ptr<const ColorSpace> outputColorSpace() const;
};

}  // namespace ketro
