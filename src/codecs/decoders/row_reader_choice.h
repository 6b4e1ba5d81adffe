#pragma once

#include <filesystem>
#include <memory>

#include "codecs/decoding/row_reader.h"
#include "model/extension_tables.h"

namespace ketro {

/// A reader that decodes `path` a few rows at a time, for the sources whose decoder can: TIFF files
/// of the layouts `openTIFFRowReader` takes. Picks the format as `decodeSource` does (camera RAW
/// extensions never stream). Null for every other source, and for any file the reader cannot open:
/// the whole-image decoders then read it and report what they find. Any thread.
[[nodiscard]] std::unique_ptr<RowReader> openRowReader(const std::filesystem::path& path,
                                                       const ExtensionSet& rawExtensions);

}  // namespace ketro
