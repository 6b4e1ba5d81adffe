#pragma once

#include <filesystem>
#include <optional>

#include "codecs/core/decoded_image.h"

namespace ketro {
class LibRAWWrapper;
}

namespace ketro::decoding {

/// Develops a RAW file with `wrapper` on a thread with an 8 MiB stack: 16-bit sRGB pixels, the
/// orientation from LibRaw's flip code, the resolution from the file's TIFF properties (72 where
/// none). Returns none when LibRaw does not recognise the file and `mustBeRAW` is false; throws
/// `ConversionError::readFailed` otherwise and on every failure, except those the wrapper words
/// itself (`LibRAWWrapper::developIfRecognised`).
[[nodiscard]] std::optional<DecodedImage> decodeDevelopedRAW(const std::filesystem::path& path,
                                                             const LibRAWWrapper& wrapper, bool mustBeRAW);

}  // namespace ketro::decoding
