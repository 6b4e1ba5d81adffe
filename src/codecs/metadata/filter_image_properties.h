#pragma once

#include "codecs/metadata/image_properties.h"

namespace ketro {

/// A copy of `properties` with groups and keys taken out by the keep flags: without `keepLocation`
/// the {GPS} group and the seven IPTC location keys; without `keepExif` the {Exif} group; without
/// `keepDates` the Exif capture and digitising dates; without `keepLens` the Exif lens make, model
/// and specification; without `keepCopyright` the IPTC copyright notice and the TIFF copyright.
/// Absent keys and groups that are not dictionaries are left alone. Never throws except
/// std::bad_alloc. Any thread.
[[nodiscard]] ImageProperties filterImageProperties(const ImageProperties& properties, bool keepLocation,
                                                    bool keepExif, bool keepLens, bool keepDates,
                                                    bool keepCopyright);

}  // namespace ketro
