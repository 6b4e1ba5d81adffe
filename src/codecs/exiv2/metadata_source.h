#pragma once

#include <filesystem>
#include <functional>

#include "platform/source_file.h"

namespace ketro {

/// What the metadata readers need of a source file, read as `readSourceFile` reads (never mapped,
/// the size checked), without the parts no metadata reader looks at: the pixel data of a classic
/// TIFF (`tiffPixelDataRanges`), the scans of a JPEG (`jpegScanDataRanges`), the image data of a
/// PNG (`pngImageDataRanges`) and all of a file whose type Exiv2 does not read. Those pages read as
/// zeros and occupy no memory, and what the readers make of the rest is what they make of the
/// whole file; any other file is read whole. When what is left to read exceeds
/// kMaxInMemorySourceBytes, nothing is read (status tooLarge: no metadata). `afterOpen` as for
/// `readSourceFile`. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] SourceFile readMetadataSource(const std::filesystem::path& path,
                                            const std::function<void()>& afterOpen = {});

}  // namespace ketro
