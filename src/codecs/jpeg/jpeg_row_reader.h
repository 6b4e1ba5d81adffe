#pragma once

#include <filesystem>
#include <memory>

#include "codecs/decoding/row_reader.h"

namespace ketro {

class ImageProperties;

/// A row reader over a grey or colour (YCbCr or RGB) JPEG file: rows, colour space (the embedded
/// profile) and depth are those of the whole-image decoder (`decodeJPEG` at full size);
/// orientation and resolution come from `properties`, the file's image properties (null when it
/// has none), as `decodeStandardImage` takes them. CMYK and YCCK files are not read here (the
/// whole-image decoder converts them through a press profile).
///
/// Null for every other file, including files that cannot be opened, whose header is damaged or
/// whose coefficients (progressive files) do not fit the memory budget: the whole-image decoder
/// reads those and reports what it finds. A progressive file is read whole when the reader opens.
/// Any thread.
[[nodiscard]] std::unique_ptr<RowReader> openJPEGRowReader(const std::filesystem::path& path,
                                                           const ImageProperties* properties);

}  // namespace ketro
