/*
 * Builds the Exif written into outputs and pulls the Exif payload out of JPEG bytes.
 * makeOutputExif turns the property groups into an Exiv2 store through exifDataFromProperties,
 * forces orientation 1, then settles resolution and pixel size from the optional output geometry.
 * makeExifBlob serialises that store and turns any exception into none, while extractExifPayload
 * reads raw bytes without any Exiv2 call.
 */
#include "codecs/exiv2/exif_blob.h"

#include <cmath>
#include <string>

#include "codecs/exiv2/exif_property_mapping.h"
#include "codecs/exiv2/exiv2_setup.h"

namespace ketro {
namespace {

// Unit 2 is inches in TIFF, so both numbers read as dpi; the ignored results mean a value Exiv2
// refuses just leaves that tag out.
void setResolution(Exiv2::ExifData& exif, double x, double y) {
    (void)metadata_detail::setExifFromProperty(exif, kPropTIFFDictionary, kPropTIFFXResolution,
                                               PropertyValue(x));
    (void)metadata_detail::setExifFromProperty(exif, kPropTIFFDictionary, kPropTIFFYResolution,
                                               PropertyValue(y));
    (void)metadata_detail::setExifFromProperty(exif, kPropTIFFDictionary, kPropTIFFResolutionUnit,
                                               PropertyValue(2));
}

void removeResolution(Exiv2::ExifData& exif) {
    for (const char* key :
         {"Exif.Image.XResolution", "Exif.Image.YResolution", "Exif.Image.ResolutionUnit"}) {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        if (found != exif.end()) {
            exif.erase(found);
        }
    }
}

// Rejects a missing value and any NaN, infinity, zero or negative number.
bool usable(std::optional<double> value) {
    return value && std::isfinite(*value) && *value > 0.0;
}

}  // namespace

Exiv2::ExifData makeOutputExif(const ImageProperties& properties,
                               const std::optional<ExifOutputGeometry>& output) {
    ensureExiv2Initialised();
    Exiv2::ExifData exif = metadata_detail::exifDataFromProperties(properties);
    (void)metadata_detail::setExifFromProperty(exif, kPropTIFFDictionary, kPropTIFFOrientation,
                                               PropertyValue(1));

    // First match wins: output dpi 300 writes 300/300; an output with dpi 0 or NaN removes every
    // resolution tag; no output keeps the source's {TIFF} resolution when both axes are usable,
    // else tries the DPI properties, else 72.
    const bool outputDPI = output && std::isfinite(output->dpi) && output->dpi > 0.0;
    const ImageProperties* tiff = properties.group(kPropTIFFDictionary);
    const bool hasTIFFResolution = tiff != nullptr && usable(tiff->number(kPropTIFFXResolution)) &&
                                   usable(tiff->number(kPropTIFFYResolution));
    if (outputDPI) {
        setResolution(exif, output->dpi, output->dpi);
    } else if (output) {
        // An output of resolution 0 states no density anywhere, not even the source's.
        removeResolution(exif);
    } else if (!hasTIFFResolution) {
        const auto x = properties.number(kPropDPIWidth);
        const auto y = properties.number(kPropDPIHeight);
        if (usable(x) && usable(y)) {
            setResolution(exif, *x, *y);
        } else {
            setResolution(exif, 72.0, 72.0);
        }
    }

    // The copied pixel dimensions describe the source, so they are erased first; an output with a
    // zero width or height, or no output, leaves none.
    for (const char* key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        if (found != exif.end()) {
            exif.erase(found);
        }
    }
    if (output && output->pixelWidth > 0 && output->pixelHeight > 0) {
        exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(output->pixelWidth);
        exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(output->pixelHeight);
    }
    return exif;
}

std::optional<std::vector<std::uint8_t>> makeExifBlob(const ImageProperties& properties,
                                                      const std::optional<ExifOutputGeometry>& output) {
    try {
        const Exiv2::ExifData exif = makeOutputExif(properties, output);
        Exiv2::Blob blob;
        // A null buffer of size 0 means there is no existing Exif to patch, so a fresh
        // little-endian block is built.
        Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
        if (blob.empty()) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(blob.begin(), blob.end());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> extractExifPayload(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    // Four bytes or fewer cannot hold the start-of-image marker plus one segment header.
    if (n <= 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return std::nullopt;
    }
    std::size_t m = 2;
    while (true) {
        // A missing 0xFF or a header cut off by the buffer's end stops the walk with none.
        if (m + 4 > n || bytes[m] != 0xFF) {
            return std::nullopt;
        }
        const std::uint8_t marker = bytes[m + 1];
        // End of image or start of scan stops the walk, so segments after the scan are never
        // examined.
        if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt;
        }
        // The big-endian length counts its own two bytes but not the marker, so below 2 is
        // malformed. Example: FF E1 00 10 at m=2 gives length 16, p=6, e=20, and the payload is
        // bytes 12 to 19.
        const std::size_t length = (std::size_t{bytes[m + 2]} << 8) | bytes[m + 3];
        if (length <= 1) {
            return std::nullopt;
        }
        const std::size_t e = m + 2 + length;
        const std::size_t p = m + 4;
        // An APP1 that runs past the buffer is not taken; m then moves beyond n and the next check
        // returns none.
        if (marker == 0xE1 && e <= n && e - p > 5 && bytes[p] == 0x45 && bytes[p + 1] == 0x78 &&
            bytes[p + 2] == 0x69 && bytes[p + 3] == 0x66 && bytes[p + 4] == 0x00 && bytes[p + 5] == 0x00) {
            return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(p + 6),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(e));
        }
        m = e;
    }
}

}  // namespace ketro
