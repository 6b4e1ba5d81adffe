#include "codecs/exiv2/source_image_metadata.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include "codecs/exiv2/source_xmp.h"
#include "codecs/metadata/isobmff_boxes.h"

namespace ketro {
namespace {

std::uint32_t be16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8U) | p[1];
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8U) | (std::uint32_t{p[2]} << 16U) |
           (std::uint32_t{p[3]} << 24U);
}

/// Renames the colour profile of a JPEG (its APP2 "ICC_PROFILE" segments before the first scan)
/// or a WebP (its "ICCP" chunk) in `bytes` so that Exiv2 passes it over; false when there is none.
bool hideColourProfile(std::vector<std::uint8_t>& bytes, int type) {
    bool hidden = false;
    if (type == Exiv2::ImageType::jpeg) {
        static constexpr char kSignature[] = "ICC_PROFILE";  // with its zero byte
        std::size_t m = 2;
        while (m + 4 <= bytes.size() && bytes[m] == 0xFF) {
            const std::uint8_t marker = bytes[m + 1];
            if (marker == 0xFF) {
                ++m;
                continue;
            }
            if (marker == 0xD9 || marker == 0xDA) {
                break;
            }
            const std::size_t length = be16(&bytes[m + 2]);
            if (length < 2 || m + 2 + length > bytes.size()) {
                break;
            }
            if (marker == 0xE2 && length - 2 >= sizeof kSignature &&
                std::memcmp(&bytes[m + 4], kSignature, sizeof kSignature) == 0) {
                bytes[m + 4] = 'X';
                hidden = true;
            }
            m += 2 + length;
        }
    } else if (type == Exiv2::ImageType::webp) {
        std::size_t offset = 12;  // after "RIFF", the size and "WEBP"
        while (offset + 8 <= bytes.size()) {
            const std::size_t size = le32(&bytes[offset + 4]);
            if (std::memcmp(&bytes[offset], "ICCP", 4) == 0) {
                bytes[offset + 3] = 'X';
                hidden = true;
            }
            offset += 8 + size + (size & 1U);
        }
    }
    return hidden;
}

/// `image.readMetadata()`; when Exiv2 gives up at a colour profile whose stated length is not its
/// size (which throws away every block of the file), the blocks of the file read again with its
/// profile hidden. The program reads profiles with its decoders, never through Exiv2.
void readMetadataPastTheProfile(Exiv2::Image& image, std::span<const std::uint8_t> bytes) {
    try {
        image.readMetadata();
        return;
    } catch (const Exiv2::AnyError& error) {
        if (error.code() != Exiv2::kerInvalidIccProfile) {
            throw;
        }
    }
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    if (!hideColourProfile(copy, image.imageType())) {
        throw Exiv2::Error(Exiv2::kerInvalidIccProfile);
    }
    std::unique_ptr<Exiv2::Image> again(
        Exiv2::ImageFactory::open(copy.data(), static_cast<long>(copy.size())).release());
    if (!again) {
        throw Exiv2::Error(Exiv2::kerInvalidIccProfile);
    }
    again->readMetadata();
    image.setExifData(again->exifData());
    image.setIptcData(again->iptcData());
    image.setXmpData(again->xmpData());
}

}  // namespace

void readSourceImageMetadata(Exiv2::Image& image, std::span<const std::uint8_t> bytes) {
    if (image.imageType() != Exiv2::ImageType::bmff) {
        readMetadataPastTheProfile(image, bytes);
        return;
    }
    const auto items = isobmff::primaryImageMetadata(bytes);
    if (!items) {
        image.readMetadata();  // a JPEG XL container: boxes of its own, no items
        return;
    }
    Exiv2::ExifData& exif = image.exifData();
    Exiv2::XmpData& xmp = image.xmpData();
    try {
        image.readMetadata();  // the pixel size, and nothing when it gives up
    } catch (...) {
    }
    exif.clear();
    xmp.clear();
    if (!items->exif.empty()) {
        try {
            (void)Exiv2::ExifParser::decode(exif, items->exif.data(), static_cast<long>(items->exif.size()));
        } catch (...) {
            exif.clear();
        }
    }
    if (!items->xmp.empty()) {
        const std::string packet(items->xmp.begin(), items->xmp.end());
        if (!decodeXmpPacket(packet, xmp)) {
            xmp.clear();
        }
    }
}

}  // namespace ketro
