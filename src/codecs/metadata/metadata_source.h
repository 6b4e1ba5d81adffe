#pragma once

#include <filesystem>
#include <functional>

#include "platform/source_file.h"

namespace ketro {

/// What the metadata readers need of a source file, read as `readSourceFile` reads (never mapped,
/// the size checked): a classic TIFF without its pixel data (`tiffPixelDataRanges`; those pages read
/// as zeros and occupy no memory, and the metadata read from the rest is the same as from the whole
/// file), any other file whole. `afterOpen` as for `readSourceFile`. Never throws except
/// std::bad_alloc. Any thread.
[[nodiscard]] SourceFile readMetadataSource(const std::filesystem::path& path,
                                            const std::function<void()>& afterOpen = {});

}  // namespace ketro
