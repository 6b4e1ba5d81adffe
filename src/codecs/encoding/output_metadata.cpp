/*
 * Maps the encode settings and output facts onto the metadata library's embedding call, which
 * rewrites the encoded file in memory.
 */
#include "codecs/encoding/output_metadata.h"

#include <cmath>

#include "codecs/encoding/encode_settings.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_library.h"

namespace ketro {

bool applyOutputMetadata(std::vector<std::uint8_t>& file, const EncodeSettings& settings,
                         const OutputFacts& facts, bool forceExif) {
    // With no properties, no tree and no forced Exif there is nothing to embed, so the file is
    // left untouched.
    if (settings.exifProperties == nullptr && settings.imageMetadata == nullptr && !forceExif) {
        return false;
    }
    const ImageProperties none;
    // Forced Exif without properties uses the empty local dictionary, so the Exif can still state
    // pixel size and resolution.
    const ImageProperties* properties = settings.exifProperties != nullptr ? settings.exifProperties.get()
                                        : forceExif                        ? &none
                                                                           : nullptr;
    ExifOutputGeometry geometry;
    geometry.pixelWidth = facts.width;
    geometry.pixelHeight = facts.height;
    // Zero, negative, NaN or infinite resolutions become 0, meaning no resolution.
    geometry.dpi = facts.dpi > 0.0f && std::isfinite(facts.dpi) ? static_cast<double>(facts.dpi) : 0.0;
    return metadata::embedOutputMetadata(file, properties, settings.imageMetadata.get(), geometry);
}

}  // namespace ketro
