#pragma once

#include "codecs/metadata/exif_output_geometry.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_functions.h"

namespace ketro {

class MetadataTree;

/// The Exif and XMP blocks of an output in a container no metadata library edits (HEIC): the Exif
/// of `makeOutputExif(properties, output)` with orientation 1 and no thumbnail, and the XMP of
/// `tree`, whose Exif edits and location removal reach the Exif too. A block that cannot be made is
/// left empty (both, when making either fails). Never throws except std::bad_alloc. Any thread.
[[nodiscard]] MetadataBlocks makeContainerMetadata(const ImageProperties& properties,
                                                   const MetadataTree* tree,
                                                   const ExifOutputGeometry& output);

}  // namespace ketro
