#pragma once

#include <cstdint>
#include <vector>

namespace ketro {

struct EncodeSettings;

/// What an output file is, so that its metadata can state it.
struct OutputFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Resolution in dots per inch; 0 or less means none.
    float dpi = 0.0f;
};

/// The metadata step of the JPEG, PNG and TIFF encoders: writes the output metadata of `settings`
/// (Exif and IPTC from `exifProperties`, the edited metadata tree merged in) into the encoded file
/// held in `file`, with Exiv2 and without touching the image data. The Exif states the output's
/// pixel size, its resolution and orientation 1, and never carries a thumbnail. `forceExif`
/// writes Exif even when the settings carry no metadata (for a resolution that has no other place,
/// as in CMYK JPEG).
///
/// Returns true when `file` was replaced; false when there was nothing to write or it could not
/// be written (the file then stays as it was). Throws std::runtime_error only when the metadata
/// library cannot be opened (metadata_library.h), and std::bad_alloc. Any thread.
[[nodiscard]] bool applyOutputMetadata(std::vector<std::uint8_t>& file, const EncodeSettings& settings,
                                       const OutputFacts& facts, bool forceExif = false);

}  // namespace ketro
