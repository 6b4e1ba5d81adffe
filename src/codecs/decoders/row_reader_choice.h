#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "codecs/decoding/row_reader.h"
#include "codecs/metadata/image_properties.h"
#include "model/extension_tables.h"

namespace ketro {

/// A reader that decodes `path` a few rows at a time, for the sources whose decoder can: TIFF, PNG
/// and JPEG files of the layouts `openTIFFRowReader`, `openPNGRowReader` and `openJPEGRowReader`
/// take. Picks the format as `decodeSource` does (camera RAW extensions never stream; otherwise
/// the content decides). `properties` are the file's image properties as `readImageProperties`
/// gives them (none when it has none): PNG and JPEG sources take their orientation and resolution
/// from them, as the whole-image decoder does. Null for every other source, and for any file the
/// reader cannot open: the whole-image decoders then read it and report what they find. Any thread.
[[nodiscard]] std::unique_ptr<RowReader> openRowReader(const std::filesystem::path& path,
                                                       const ExtensionSet& rawExtensions,
                                                       const std::optional<ImageProperties>& properties);

}  // namespace ketro
