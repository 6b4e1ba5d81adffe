/*
 * Reads an image file's properties: Exif and IPTC through Exiv2, then header fields taken straight
 * from the bytes for JPEG and PNG, or the pixel size (and, for TIFF, bit depth) from Exiv2 for
 * other formats, and last a DPIWidth/DPIHeight pair. The path overload reads the file with
 * readMetadataSource and hands it to the SourceFile overload. The resolution step must come last,
 * since it reads the JFIF, PNG and TIFF groups filled before it. An unopenable file or any
 * exception gives no properties.
 */
#include "codecs/exiv2/read_image_properties.h"

#include <cstdint>
#include <memory>
#include <string>

#include <exiv2/exiv2.hpp>

#include "codecs/exiv2/exif_property_mapping.h"
#include "codecs/exiv2/exiv2_setup.h"
#include "codecs/exiv2/metadata_source.h"
#include "codecs/exiv2/source_image_metadata.h"
#include "platform/source_file.h"

namespace ketro {
namespace {

// Callers must ensure the bytes at p are readable; the loops below check bounds before each call.
std::uint32_t be16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// What the JPEG markers before the first scan say: JFIF density and the frame header.
void readJPEGHeader(const std::uint8_t* data, std::size_t size, ImageProperties& properties) {
    // Starts past the two-byte start-of-image marker, which is not checked here. Each segment is
    // 0xFF, a marker byte and a two-byte length, so four bytes must remain. A byte other than 0xFF
    // ends the walk.
    std::size_t m = 2;
    while (m + 4 <= size && data[m] == 0xFF) {
        const std::uint8_t marker = data[m + 1];
        // Consecutive 0xFF bytes are padding before the real marker byte.
        if (marker == 0xFF) {
            ++m;  // fill byte
            continue;
        }
        // End of image or start of scan: past a start of scan lies entropy-coded data, not marker
        // segments.
        if (marker == 0xD9 || marker == 0xDA) {
            return;
        }
        const std::size_t length = be16(data + m + 2);
        // The length counts its own two bytes, so a value below 2 is malformed; a segment running
        // past the end stops the walk.
        if (length < 2 || m + 2 + length > size) {
            return;
        }
        const std::uint8_t* p = data + m + 4;
        const std::size_t n = length - 2;
        // JFIF APP0 payload: "JFIF\0", major and minor version at 5 and 6, density unit at 7, and
        // two-byte X and Y densities at 8 and 10, so 12 bytes are needed.
        if (marker == 0xE0 && n >= 12 &&
            std::string_view(reinterpret_cast<const char*>(p), 5) ==  // NOLINT
                std::string_view("JFIF\0", 5)) {
            ImageProperties& jfif = properties.groupForUpdate(kPropJFIFDictionary);
            jfif[std::string(kPropJFIFVersion)] =
                PropertyArray{PropertyValue(int{p[5]}), PropertyValue(int{p[6]})};
            jfif[std::string(kPropJFIFDensityUnit)] = int{p[7]};
            jfif[std::string(kPropJFIFXDensity)] = static_cast<int>(be16(p + 8));
            jfif[std::string(kPropJFIFYDensity)] = static_cast<int>(be16(p + 10));
        }
        // SOF markers lie in C0–CF, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning). Their header holds precision, height, width and component count, which
        // makes 6 bytes.
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame && n >= 6) {
            properties[std::string(kPropDepth)] = int{p[0]};
            properties[std::string(kPropPixelHeight)] = static_cast<int>(be16(p + 1));
            properties[std::string(kPropPixelWidth)] = static_cast<int>(be16(p + 3));
            // One component is gray, three RGB and four CMYK; any other count leaves the colour
            // model unset.
            switch (p[5]) {
                case 1:
                    properties[std::string(kPropColorModel)] = std::string(kPropColorModelGray);
                    break;
                case 3:
                    properties[std::string(kPropColorModel)] = std::string(kPropColorModelRGB);
                    break;
                case 4:
                    properties[std::string(kPropColorModel)] = std::string(kPropColorModelCMYK);
                    break;
                default:
                    break;
            }
            if (marker == 0xC2) {
                properties.groupForUpdate(kPropJFIFDictionary)[std::string(kPropJFIFIsProgressive)] = 1;
            }
        }
        // For example, a marker at m = 2 with length 16 puts the next marker at 20.
        m += 2 + length;
    }
}

// What the PNG chunks before the image data say: the header and the physical pixel size.
void readPNGHeader(const std::uint8_t* data, std::size_t size, ImageProperties& properties) {
    // Skips the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, which is 12 bytes plus length.
    std::size_t offset = 8;
    while (offset + 12 <= size) {
        const std::size_t length = be32(data + offset);
        const std::string_view type(reinterpret_cast<const char*>(data + offset + 4), 4);  // NOLINT
        // Written as a subtraction so that offset + 12 + length cannot overflow; the loop test
        // keeps size - offset - 12 from wrapping.
        if (length > size - offset - 12) {
            return;
        }
        const std::uint8_t* p = data + offset + 8;
        if (type == "IHDR" && length >= 13) {
            properties[std::string(kPropPixelWidth)] = static_cast<std::int64_t>(be32(p));
            properties[std::string(kPropPixelHeight)] = static_cast<std::int64_t>(be32(p + 4));
            properties[std::string(kPropDepth)] = int{p[8]};
            const std::uint8_t colourType = p[9];
            // Colour types 0 and 4 are gray, without and with alpha; palette and the other types
            // count as RGB.
            properties[std::string(kPropColorModel)] =
                std::string(colourType == 0 || colourType == 4 ? kPropColorModelGray : kPropColorModelRGB);
        } else if (type == "pHYs" && length >= 9 && p[8] == 1) {
            ImageProperties& png = properties.groupForUpdate(kPropPNGDictionary);
            png[std::string(kPropPNGXPixelsPerMeter)] = static_cast<std::int64_t>(be32(p));
            png[std::string(kPropPNGYPixelsPerMeter)] = static_cast<std::int64_t>(be32(p + 4));
        } else if (type == "IDAT" || type == "IEND") {
            return;
        }
        offset += 12 + length;
    }
}

void setResolution(ImageProperties& properties, double x, double y) {
    // Both values must be positive, or neither is set.
    if (x > 0.0 && y > 0.0) {
        properties[std::string(kPropDPIWidth)] = x;
        properties[std::string(kPropDPIHeight)] = y;
    }
}

// DPIWidth/DPIHeight from the first source that states a unit: JFIF, PNG, then TIFF.
void addResolution(ImageProperties& properties) {
    if (const ImageProperties* jfif = properties.group(kPropJFIFDictionary)) {
        const auto unit = jfif->number(kPropJFIFDensityUnit);
        const auto x = jfif->number(kPropJFIFXDensity);
        const auto y = jfif->number(kPropJFIFYDensity);
        // Unit 1 is dots per inch and 2 dots per centimetre, so 118 per cm gives 299.72 dpi. Unit
        // 0 states only an aspect ratio and falls through to the PNG source.
        if (unit && x && y && (*unit == 1 || *unit == 2)) {
            const double factor = *unit == 2 ? 2.54 : 1.0;
            setResolution(properties, *x * factor, *y * factor);
            return;
        }
    }
    if (const ImageProperties* png = properties.group(kPropPNGDictionary)) {
        const auto x = png->number(kPropPNGXPixelsPerMeter);
        const auto y = png->number(kPropPNGYPixelsPerMeter);
        if (x && y) {
            // Pixels per metre times 0.0254 gives dots per inch: 3780 gives 96.012.
            setResolution(properties, *x * 0.0254, *y * 0.0254);
            return;
        }
    }
    if (const ImageProperties* tiff = properties.group(kPropTIFFDictionary)) {
        const auto x = tiff->number(kPropTIFFXResolution);
        const auto y = tiff->number(kPropTIFFYResolution);
        // A missing ResolutionUnit counts as 2 (inches), the TIFF default; 3 is centimetres, and
        // any other unit sets nothing.
        const double unit = tiff->number(kPropTIFFResolutionUnit).value_or(2.0);
        if (x && y && (unit == 2.0 || unit == 3.0)) {
            const double factor = unit == 3.0 ? 2.54 : 1.0;
            setResolution(properties, *x * factor, *y * factor);
        }
    }
}

}  // namespace

std::optional<ImageProperties> readImageProperties(const std::filesystem::path& path) {
    ensureExiv2Initialised();
    // Read, never mapped: a source shortened by another program meanwhile gives no properties
    // instead of SIGBUS. A TIFF's pixel data is left unread.
    return readImageProperties(readMetadataSource(path));
}

std::optional<ImageProperties> readImageProperties(const SourceFile& file) {
    ensureExiv2Initialised();
    if (!file.ok() || file.bytes.empty()) {
        return std::nullopt;
    }
    try {
        std::unique_ptr<Exiv2::Image> image(
            Exiv2::ImageFactory::open(file.bytes.data(), static_cast<long>(file.bytes.size())).release());
        if (!image) {
            return std::nullopt;
        }
        readSourceImageMetadata(*image, {file.bytes.data(), file.bytes.size()});

        ImageProperties properties;
        const Exiv2::ExifData& exif = image->exifData();
        metadata_detail::addExifToProperties(exif, properties);
        metadata_detail::addIptcToProperties(image->iptcData(), properties);

        const int type = image->imageType();
        // JPEG and PNG sizes come from the parsed headers; for other formats Exiv2's size is used
        // only when both sides are positive.
        if (type == Exiv2::ImageType::jpeg) {
            readJPEGHeader(file.bytes.data(), file.bytes.size(), properties);
        } else if (type == Exiv2::ImageType::png) {
            readPNGHeader(file.bytes.data(), file.bytes.size(), properties);
        } else {
            if (image->pixelWidth() > 0 && image->pixelHeight() > 0) {
                properties[std::string(kPropPixelWidth)] = static_cast<std::int64_t>(image->pixelWidth());
                properties[std::string(kPropPixelHeight)] = static_cast<std::int64_t>(image->pixelHeight());
            }
            if (type == Exiv2::ImageType::tiff) {
                // BitsPerSample holds one value per sample; the first stands for the depth.
                const auto bits = exif.findKey(Exiv2::ExifKey("Exif.Image.BitsPerSample"));
                if (bits != exif.end() && bits->count() > 0) {
                    properties[std::string(kPropDepth)] = static_cast<std::int64_t>(bits->toLong(0));
                }
            }
        }
        addResolution(properties);
        return properties;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace ketro
