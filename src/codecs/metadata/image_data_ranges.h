#pragma once

#include <vector>

#include "platform/source_file.h"

namespace ketro {

/// The part of a JPEG file that follows the header of its first scan: the entropy-coded data, any
/// later scans and whatever trails the image. The metadata readers stop at the first scan, so
/// what they read is the same with or without it. Empty for anything else, and for a file whose
/// segments before the first scan cannot be walked within the file and a bound on their number.
/// Reads only segment headers through `reader`. Never throws except std::bad_alloc.
[[nodiscard]] std::vector<FileRange> jpegScanDataRanges(const SourceFileReader& reader);

/// The parts of a PNG file that hold nothing but compressed pixels: the data of every IDAT chunk
/// of the chunk chain, and whatever follows the IEND chunk. The metadata readers walk the chain
/// and pass over IDAT data without reading it. Empty for anything else. Reads only chunk headers
/// through `reader`; a chain that leaves the file ends the walk. Never throws except
/// std::bad_alloc.
[[nodiscard]] std::vector<FileRange> pngImageDataRanges(const SourceFileReader& reader);

}  // namespace ketro
