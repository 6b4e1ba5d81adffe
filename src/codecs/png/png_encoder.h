#pragma once

#include "codecs/encoding/format_encoder.h"

namespace ketro {

/// The encoder of PNG output: adaptive row filters and libdeflate at zlib level 7. 16-bit RGBA when the
/// source has more than 8 bits per component and 16-bit PNG is asked for; otherwise 8-bit RGB, or 8-bit RGBA
/// when the image has transparency. Writes no sRGB, gAMA or cHRM chunk; the output metadata goes in with
/// Exiv2, then the chunk list is rebuilt so that the output profile's iCCP and the resolution's pHYs follow
/// IHDR (`rewritePNGChunks`). The file is written atomically in one go.
///
/// Throws `ConversionError::writeFailed` with "CGImage creation failed" (rendering), "PNG
/// finalize failed" (compression) or "Cannot create PNG destination" (the file cannot be written).
/// A failing metadata or chunk step leaves the file as first written. Stateless; any thread.
class PNGEncoder final : public FormatEncoder {
  public:
    void encode(const Image& image, const std::filesystem::path& destination,
                const EncodeSettings& settings) const override;
};

}  // namespace ketro
