#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "codecs/core/image.h"

namespace ketro {

/// A RAW file developed by LibRaw.
struct DevelopedRAW {
    /// 16-bit RGB (grey for monochrome sensors) in sRGB primaries with the sRGB curve, unturned.
    Image image;
    /// LibRaw's flip code for the file (0 none, 3 half turn, 5 quarter turn counter-clockwise,
    /// 6 quarter turn clockwise; 1, 2, 4 and 7 the mirrored cases).
    int flip = 0;
};

/// Thin wrapper over LibRaw (the thread-safe libraw_r). Keeps no state: every call creates and
/// releases its own LibRaw object, so one wrapper may be used from several threads. Nothing is
/// printed: LibRaw's memory and data error callbacks are replaced on every object. Every call
/// opens the file as a regular file first (a FIFO never reaches LibRaw).
///
/// LibRaw may use a lot of stack in some format parsers; call these on a thread with an 8 MiB
/// stack (`decodeRAW` does).
class LibRAWWrapper final {
  public:
    /// Opens `path` with LibRaw without unpacking or developing and stores its flip code in
    /// `*flip` (when not null). When LibRaw cannot open the file (or LibRaw itself cannot be
    /// loaded), stores 0 and returns false. Never throws except std::bad_alloc.
    bool readFlip(std::int32_t* flip, const std::filesystem::path& path) const;

    /// Develops `path` (see `decodeRAW` for the settings), a DNG cropped to its default crop.
    /// Returns none when LibRaw does not recognise the file as a RAW it can open. Throws
    /// `ConversionError::readFailed` when the file is not a regular file, claims a size above the
    /// pixel limit, or fails to unpack or develop; `ConversionError::writeFailed` with the user's
    /// line when the file's layout shows its image data cut short or missing (`readRawFileLayout`),
    /// or when LibRaw runs out of data or finds it corrupt while unpacking.
    [[nodiscard]] std::optional<DevelopedRAW> developIfRecognised(const std::filesystem::path& path) const;

    /// As `developIfRecognised`, but a file LibRaw does not recognise also throws
    /// `ConversionError::readFailed`.
    [[nodiscard]] DevelopedRAW develop(const std::filesystem::path& path) const;
};

}  // namespace ketro
