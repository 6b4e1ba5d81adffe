#pragma once

#include <filesystem>
#include <memory>

#include "codecs/decoding/row_reader.h"

namespace ketro {

class ImageProperties;

/// A row reader over a PNG file that is not interlaced and holds opaque grey or RGB samples of 8 or
/// 16 bits without a transparency chunk: the layouts whose rows the whole-image decoder
/// (`decodePNG`) keeps as libpng gives them. Rows, colour space (`pngColorSpace`) and depth are
/// that decoder's; orientation and resolution come from
/// `properties`, the file's image properties (null when it has none), as `decodeStandardImage`
/// takes them. The file is read a block at a time, never whole.
///
/// Null for every other file, including files that cannot be opened, whose header is damaged or
/// that hold a chunk over the memory limit of `PngReader`:
/// the whole-image decoder reads those and reports what it finds. Any thread.
[[nodiscard]] std::unique_ptr<RowReader> openPNGRowReader(const std::filesystem::path& path,
                                                          const ImageProperties* properties);

}  // namespace ketro
