#pragma once

#include <filesystem>

#include "codecs/core/decoded_image.h"

namespace ketro {

class LibRAWWrapper;

/// Develops a camera RAW file with LibRaw: camera white balance, sRGB primaries and curve, 16 bits
/// per component, highlights clipped, no automatic brightening (the file's white level is white),
/// AHD demosaicing; a DNG is cropped to its default crop. The orientation is not applied: it is
/// reported from LibRaw's flip code. The LibRaw work runs on a dedicated thread with an 8 MiB
/// stack while the caller waits.
///
/// `matchCameraLook` changes nothing in the development: the camera look step transfers the
/// preview's tone and colour afterwards, and LibRaw offers no sharpening or local tone controls.
///
/// Throws `ConversionError::readFailed` when the file is not a regular file, LibRaw cannot open,
/// unpack or develop it, or its size is above the pixel limit; `ConversionError::writeFailed` with
/// a line saying so when its image data is cut short, missing or damaged.
[[nodiscard]] DecodedImage decodeRAW(const std::filesystem::path& path, bool matchCameraLook,
                                     LibRAWWrapper& wrapper);

}  // namespace ketro
