#include "codecs/heic/heic_metadata.h"

#include <cmath>
#include <string>

#include <exiv2/exiv2.hpp>

#include "codecs/encoding/encode_settings.h"
#include "codecs/metadata/exif_blob.h"
#include "codecs/metadata/exiv2_setup.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_tree.h"

namespace ketro {

HEICMetadata makeHEICMetadata(const EncodeSettings& settings, std::uint32_t width, std::uint32_t height) {
    HEICMetadata result;
    if (settings.exifProperties == nullptr && settings.imageMetadata == nullptr) {
        return result;
    }
    ensureExiv2Initialised();
    try {
        const ImageProperties none;
        const ImageProperties& properties =
            settings.exifProperties != nullptr ? *settings.exifProperties : none;
        ExifOutputGeometry geometry;
        geometry.pixelWidth = width;
        geometry.pixelHeight = height;
        geometry.dpi =
            settings.dpi > 0.0f && std::isfinite(settings.dpi) ? static_cast<double>(settings.dpi) : 0.0;
        Exiv2::ExifData exif = makeOutputExif(properties, geometry);
        Exiv2::IptcData iptc;
        Exiv2::XmpData xmp;
        if (settings.imageMetadata != nullptr) {
            settings.imageMetadata->mergeInto(exif, iptc, xmp);
        }
        // The orientation is already applied to the pixels.
        exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);

        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
        result.exif.assign(blob.begin(), blob.end());
        if (!xmp.empty()) {
            std::string packet;
            if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) == 0) {
                result.xmp.assign(packet.begin(), packet.end());
            }
        }
    } catch (...) {
        // Metadata that cannot be made is left out; the image is still written.
        return HEICMetadata{};
    }
    return result;
}

}  // namespace ketro
