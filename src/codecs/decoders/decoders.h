#pragma once

// The three source decoders and the choice between them. A decoder turns one source file into a
// DecodedImage: the pixels, unturned, plus the orientation still to apply, the resolution, the
// colour space and the source's bit depth. Decoders keep no state and print nothing; each call
// opens, uses and releases its own library handles, so any thread may call them, several at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "codecs/core/decoded_image.h"
#include "codecs/raw/raw_decoder.h"
#include "codecs/tiff/tiff_decoder.h"
#include "model/extension_tables.h"

namespace ketro {

/// What the caller will do with the decoded image, so a decoder may skip work: with a box, a
/// decoder that can decode at a reduced scale (JPEG's DCT scaling) may return a smaller image
/// whose longer side is at least twice `longEdge` and whose shorter side at least twice
/// `shortEdge` pixels. The default asks for the full size.
struct DecodeHint {
    std::uint32_t longEdge = 0;
    std::uint32_t shortEdge = 0;
};

/// Which decoder a source goes to.
enum class DecoderKind { raw, tiff, standard };

/// The decoder for `path`, by its lower-cased extension: a member of `rawExtensions` goes to the
/// RAW decoder, "tif" and "tiff" to the TIFF decoder, everything else (no extension included) to
/// the standard decoder. The content is not looked at.
[[nodiscard]] DecoderKind decoderKindFor(const std::filesystem::path& path,
                                         const ExtensionSet& rawExtensions);

/// Decodes `path` with the decoder `decoderKindFor` picks; a RAW source gets a new
/// `LibRAWWrapper`. Throws what that decoder throws. `hint` may give a smaller image (DecodeHint).
[[nodiscard]] DecodedImage decodeSource(const std::filesystem::path& path, const ExtensionSet& rawExtensions,
                                        bool matchCameraLook, const DecodeHint& hint = {});

/// Decodes an ordinary image, recognised by its content (never by its extension): JPEG (CMYK and
/// YCCK converted to sRGB through the embedded or the built-in press profile), PNG, TIFF (as
/// `decodeTIFF`), WebP, HEIF/HEIC, AVIF, JPEG XL and the first frame of a GIF. Files whose
/// extension is one of the extra camera RAW extensions are developed as RAW when LibRaw
/// recognises them.
///
/// 8-bit sources stay 8-bit, deeper ones become 16-bit; grey stays grey (1 channel, 2 with
/// alpha) in its profile or grey with the sRGB curve; alpha is kept. The orientation and the
/// resolution come from the file's image properties (for HEIF, AVIF and JPEG XL the orientation
/// comes from the container), 72 dpi where none is stated.
///
/// Throws `ConversionError::readFailed` when the file is not a regular file, is in no format read
/// here, claims a size above the pixel limit, or cannot be decoded.
///
/// `hint` may give a smaller image (DecodeHint); the resolution stays the file's.
[[nodiscard]] DecodedImage decodeStandardImage(const std::filesystem::path& path,
                                               const DecodeHint& hint = {});

/// Refuses, before anything reads it, a source file larger than the decoder that reads it can
/// take, and returns the bytes of the file that decoder holds in memory. Every decoder but those of
/// TIFF and camera RAW holds the whole file while it decodes, up to
/// decoding::kMaxInMemoryFileBytes; a larger file goes to none of them and is refused with a
/// ConversionError::writeFailed that names its size and that limit. TIFF sources (by extension or
/// content) and camera RAW sources (by extension: `rawExtensions` and the extra RAW extensions,
/// which LibRaw tries first) are read a part at a time: no limit, and 0 bytes held. A file that
/// cannot be opened is left to the decoder to report (0). Reads no more than the file's first
/// bytes. Any thread.
[[nodiscard]] std::uint64_t checkSourceFileSize(const std::filesystem::path& path,
                                                const ExtensionSet& rawExtensions);

/// Width and height as the header of a JPEG XL, AVIF or HEIF/HEIC file states them (what the
/// image properties do not give for these formats), found by the content; none for other formats
/// or when the header does not say. Reads the file's head (JPEG XL) or the whole file (the ISO
/// media containers) but decodes nothing. For estimates only: the decoders check the size again.
/// Never throws. Any thread.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> headerPixelSize(
    const std::filesystem::path& path) noexcept;

}  // namespace ketro
