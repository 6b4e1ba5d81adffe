/*
 * Reads a source for the metadata readers, skipping the pixel-only ranges of a classic TIFF.
 */
#include "codecs/metadata/metadata_source.h"

#include "codecs/metadata/tiff_pixel_data.h"

namespace ketro {

SourceFile readMetadataSource(const std::filesystem::path& path, const std::function<void()>& afterOpen) {
    return readSourceFileSkipping(path, tiffPixelDataRanges, afterOpen);
}

}  // namespace ketro
