#pragma once

#include <vector>

#include "platform/source_file.h"

namespace ketro {

/// The ranges of a classic TIFF file that hold nothing but pixel data: the strips and tiles of
/// every image of the directory chain and of every sub-image, less the file header, every
/// directory walked (images, sub-images, Exif, GPS, interoperability), every tag value stored
/// outside its directory and the JPEG thumbnails, which are what the metadata readers look at.
/// Empty for anything else (BigTIFF, the TIFF-based RAW formats with their own header, other
/// formats), and for a file whose directories cannot all be walked within the file and within
/// bounds on their number and size: such a file is read whole. Reads only directories and value
/// arrays through `reader`. Never throws except std::bad_alloc.
[[nodiscard]] std::vector<FileRange> tiffPixelDataRanges(const SourceFileReader& reader);

}  // namespace ketro
