#include "codecs/tiff/tiff_encoders.h"

#include <algorithm>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/written_file.h"
#include "codecs/encoding/banded_rows.h"
#include "codecs/encoding/cmyk_banded_rows.h"
#include "codecs/encoding/cmyk_output.h"
#include "codecs/encoding/encode_limits.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/encoder_factories.h"
#include "codecs/encoding/output_rendering.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_library.h"
#include "codecs/tiff/tiff_processor.h"

namespace ketro {

namespace {

constexpr float kDefaultDPI = 72.0f;

TIFFTextTags textTags(const EncodeSettings& settings) {
    TIFFTextTags tags;
    if (settings.exifProperties == nullptr) {
        return tags;
    }
    const auto take = [&](std::string_view key) {
        const std::string* value = settings.exifProperties->text(kPropTIFFDictionary, key);
        return value != nullptr ? *value : std::string();
    };
    tags.copyright = take(kPropTIFFCopyright);
    tags.artist = take(kPropTIFFArtist);
    tags.imageDescription = take(kPropTIFFImageDescription);
    return tags;
}

/// A resolution above 0, clamped to what a tag can sensibly hold.
float clampedDPI(float dpi) {
    return std::min(dpi, 65535.0f);
}

/// Encoders pass the wrapper's error on unchanged.
void throwIfFailed(std::optional<CodecError> error) {
    if (error) {
        throw std::move(*error);
    }
}

/// Writes a large image a band at a time instead of beside a whole rendered copy, with alpha when
/// `alphaWhenTransparent` and the image has transparency; false when the output layout is small
/// enough to render whole (the caller does).
bool writeInBands(const Image& image, const std::shared_ptr<const ColorSpace>& space, bool sixteenBit,
                  bool alphaWhenTransparent, const std::filesystem::path& destination,
                  std::uint16_t compressionCode, std::optional<float> dpi, const TIFFTextTags& text) {
    const SampleType type = sixteenBit ? SampleType::uint16 : SampleType::uint8;
    if (image.empty() || outputLayoutBytes(image, type, false) <= kWholeFrameOutputLimit) {
        return false;
    }
    BandedRows bands(image, space, type, alphaWhenTransparent && hasTransparency(image));
    TIFFRows rows;
    rows.width = bands.width();
    rows.height = bands.height();
    rows.channels = bands.channels();
    rows.row = [&](std::uint32_t y) { return bands.row(y); };
    throwIfFailed(TIFFProcessor::writeRows(rows, sixteenBit, destination, compressionCode, dpi,
                                           space->iccData(), text));
    return true;
}

/// The resolution written with RGB output: 8-bit output keeps fractions, 16-bit output whole dots
/// per inch (72 for a resolution below 1). A resolution of 0 writes no resolution tags at all, as
/// every other format then carries no density either.
std::optional<float> rgbDPI(const EncodeSettings& settings, bool sixteenBit) {
    if (!hasDPI(settings.dpi)) {
        return std::nullopt;
    }
    if (sixteenBit) {
        const int wholeDPI = truncatedDPI(settings.dpi);
        return wholeDPI > 0 ? static_cast<float>(wholeDPI) : kDefaultDPI;
    }
    return clampedDPI(settings.dpi);
}

/// Merges the edited metadata tree into the written file, with the Exif of the output's properties
/// (IFD0's camera and text tags, the Exif and GPS directories) stating the resolution `dpi` it was
/// written with, and their IPTC. The Exif pixel dimensions are left out: they describe compressed data, and a
/// TIFF states its size in IFD0.
void mergeMetadataTree(const std::filesystem::path& destination, const EncodeSettings& settings,
                       std::optional<float> dpi) {
    if (settings.imageMetadata == nullptr) {
        return;
    }
    const ExifOutputGeometry geometry{0, 0, dpi ? static_cast<double>(*dpi) : 0.0};
    std::error_code error;
    if (!metadata::rewriteMetadataInPlace(destination, *settings.imageMetadata, "public.tiff",
                                          settings.exifProperties.get(), geometry, &error)) {
        throw ConversionError::writeFailed(withSystemReason("Cannot write the TIFF metadata", error));
    }
}

}  // namespace

void TIFF8Encoder::encode(const Image& image, const std::filesystem::path& destination,
                          const EncodeSettings& settings) const {
    const TIFFTextTags text = textTags(settings);
    std::optional<float> dpi;
    if (settings.colorProfile == OutputColorProfile::cmyk) {
        const auto cmykSpace = cmykOutputSpace(settings);
        if (cmykSpace == nullptr) {
            throw ConversionError::writeFailed(kCMYKConversionFailed);
        }
        dpi = hasDPI(settings.dpi) ? std::optional<float>(clampedDPI(settings.dpi)) : std::nullopt;
        const std::uint16_t compression = TIFFCompressionCode::forCMYK(settings.tiffCompression);
        if (!image.empty() && cmykOutputLayoutBytes(image) > kWholeFrameOutputLimit) {
            // Rendered a band at a time, never as whole output-RGB and CMYK copies.
            CMYKBandedRows bands(image, settings, cmykSpace);
            TIFFRows rows;
            rows.width = bands.width();
            rows.height = bands.height();
            rows.channels = 4;
            rows.cmyk = true;
            rows.row = [&](std::uint32_t y) { return bands.row(y); };
            throwIfFailed(TIFFProcessor::writeRows(rows, false, destination, compression, dpi,
                                                   cmykSpace->iccData(), text));
        } else {
            const Image cmyk = renderCMYKForOutput(image, settings, cmykSpace);
            throwIfFailed(TIFFProcessor::write8bitImage(cmyk, destination, compression, dpi,
                                                        cmykSpace->iccData(), text));
        }
    } else {
        const auto space = settings.outputColorSpace();
        dpi = rgbDPI(settings, false);
        const std::uint16_t compression = TIFFCompressionCode::forRGB(settings.tiffCompression);
        if (!writeInBands(image, space, false, false, destination, compression, dpi, text)) {
            const PreparedImage prepared = prepareForOutput(
                image, space, SampleType::uint8, AlphaOutput::flatten, settings.useWideWorkingSpace);
            throwIfFailed(TIFFProcessor::write8bitImage(prepared.image(), destination, compression, dpi,
                                                        space->iccData(), text));
        }
    }
    mergeMetadataTree(destination, settings, dpi);
}

void TIFF16Encoder::encode(const Image& image, const std::filesystem::path& destination,
                           const EncodeSettings& settings) const {
    const auto space = settings.outputColorSpace();
    const std::optional<float> dpi = rgbDPI(settings, true);
    const std::uint16_t compression = TIFFCompressionCode::forRGB(settings.tiffCompression);
    const TIFFTextTags text = textTags(settings);
    if (!writeInBands(image, space, true, true, destination, compression, dpi, text)) {
        const PreparedImage prepared =
            prepareForOutput(image, space, SampleType::uint16, AlphaOutput::keepWhenTransparent, true);
        throwIfFailed(TIFFProcessor::write16bitImage(prepared.image(), destination, compression, dpi,
                                                     space->iccData(), text));
    }
    mergeMetadataTree(destination, settings, dpi);
}

void encodeTIFFRows(bool sixteenBit, std::uint32_t width, std::uint32_t height,
                    const std::function<const std::uint8_t*(std::uint32_t)>& row,
                    const std::filesystem::path& destination, const EncodeSettings& settings) {
    if (!sixteenBit && settings.colorProfile == OutputColorProfile::cmyk) {
        throw ConversionError::writeFailed("TIFF: this output needs the whole image");
    }
    const auto space = settings.outputColorSpace();
    TIFFRows rows;
    rows.width = width;
    rows.height = height;
    rows.channels = 3;
    rows.row = row;
    const std::optional<float> dpi = rgbDPI(settings, sixteenBit);
    throwIfFailed(TIFFProcessor::writeRows(rows, sixteenBit, destination,
                                           TIFFCompressionCode::forRGB(settings.tiffCompression), dpi,
                                           space->iccData(), textTags(settings)));
    mergeMetadataTree(destination, settings, dpi);
}

std::unique_ptr<FormatEncoder> makeTIFF8Encoder() {
    return std::make_unique<TIFF8Encoder>();
}

std::unique_ptr<FormatEncoder> makeTIFF16Encoder() {
    return std::make_unique<TIFF16Encoder>();
}

}  // namespace ketro
