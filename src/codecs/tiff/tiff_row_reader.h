#pragma once

#include <filesystem>
#include <memory>

#include "codecs/decoding/row_reader.h"

namespace ketro {

/// A row reader over a TIFF file whose first image is striped, contiguous, opaque grey or RGB with
/// 8 or 16 unsigned bits per sample and no extra samples: the layouts read scanline by scanline
/// without any conversion. Its rows and facts (colour space, orientation, resolution, depth) are
/// those `decodeTIFF` gives for the file.
///
/// Null for every other file, including files that cannot be opened or read at all: the
/// whole-image decoder reads those and reports what it finds. Any thread.
[[nodiscard]] std::unique_ptr<RowReader> openTIFFRowReader(const std::filesystem::path& path);

}  // namespace ketro
