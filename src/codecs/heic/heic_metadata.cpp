/*
 * Gathers the settings' Exif properties, image metadata and output geometry and passes them to the
 * shared container-metadata builder. When neither source is set, it returns empty blocks.
 */
#include "codecs/heic/heic_metadata.h"

#include <cmath>

#include "codecs/encoding/encode_settings.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_library.h"

namespace ketro {

HEICMetadata makeHEICMetadata(const EncodeSettings& settings, std::uint32_t width, std::uint32_t height) {
    if (settings.exifProperties == nullptr && settings.imageMetadata == nullptr) {
        return {};
    }
    const ImageProperties none;
    const ImageProperties& properties = settings.exifProperties != nullptr ? *settings.exifProperties : none;
    ExifOutputGeometry geometry;
    geometry.pixelWidth = width;
    geometry.pixelHeight = height;
    // A zero, negative or non-finite dpi becomes 0, which leaves the resolution out.
    geometry.dpi =
        settings.dpi > 0.0f && std::isfinite(settings.dpi) ? static_cast<double>(settings.dpi) : 0.0;
    return metadata::makeContainerMetadata(properties, settings.imageMetadata.get(), geometry);
}

}  // namespace ketro
