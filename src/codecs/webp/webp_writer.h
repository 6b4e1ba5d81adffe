#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/core/codec_error.h"

namespace ketro {

class Image;

/// An optional byte block handed to a writer; an empty span counts as absent.
using ByteView = std::span<const std::uint8_t>;

/// Rows handed to a WebP writer one at a time, top to bottom (y = 0, 1, ...), as 8-bit RGB samples;
/// each pointer is valid until the next call. May throw; the exception passes through and nothing
/// is written.
using WebPRowAt = std::function<const std::uint8_t*(std::uint32_t y)>;

/// The WebP codec wrapper: stateless functions that encode pixels with libwebp (+ libwebpmux) and
/// write the whole file in one atomic write.
///
/// Every writer returns nothing on success and the error (domain "WebP", code, message) on failure;
/// nothing is written on failure. The pixels must already be in the colour space whose ICC bytes are
/// attached: `Image`s of 8-bit RGB or RGBA samples with straight alpha. Any thread; calls share nothing.
class WebPWriter final {
  public:
    WebPWriter() = delete;

    /// Error domain of the WebP writers.
    static constexpr std::string_view domain = "WebP";

    /// The WebP writer with container chunks: lossy (photo preset with the fixed overrides) or lossless
    /// (size-dependent quality and method; `quality` plays no part), assembled with libwebpmux with an
    /// "ICCP", "EXIF" and "XMP " chunk for each block that is present. Errors: codes -1 to -7 and
    /// libwebp's picture error code for a failed import; the messages of libwebp's encoding errors end
    /// with the library's reason.
    [[nodiscard]] static std::optional<CodecError> writeWebPMux(const Image& pixels, float quality,
                                                                bool lossless, ByteView icc, ByteView exif,
                                                                ByteView xmp,
                                                                const std::filesystem::path& destination);

    /// `writeWebPMux` for pixels the caller gives up: they are freed as soon as the encoder's picture
    /// holds its copy, before the encoding. The same file and errors.
    [[nodiscard]] static std::optional<CodecError> writeWebPMux(Image&& pixels, float quality, bool lossless,
                                                                ByteView icc, ByteView exif, ByteView xmp,
                                                                const std::filesystem::path& destination);

    /// `writeWebPMux` for an opaque `width` x `height` image whose 8-bit RGB rows `row` hands over:
    /// the same file, while only the encoder's own picture is held (no whole frame beside it).
    /// Errors as `writeWebPMux` ("WebPPictureAlloc failed" where the picture cannot be made).
    [[nodiscard]] static std::optional<CodecError> writeWebPMuxRows(std::uint32_t width, std::uint32_t height,
                                                                    const WebPRowAt& row, float quality,
                                                                    bool lossless, ByteView icc,
                                                                    ByteView exif, ByteView xmp,
                                                                    const std::filesystem::path& destination);

    /// The lossy-only WebP writer used for target-size trials: no mux; a given profile is spliced in
    /// with `spliceICCIntoWebP` and silently left out when the encoded file is not a simple lossy one.
    [[nodiscard]] static std::optional<CodecError> writeWebPMT(const Image& pixels, float quality,
                                                               ByteView icc,
                                                               const std::filesystem::path& destination);

    /// The same encoding into `output` (replaced) instead of a file.
    [[nodiscard]] static std::optional<CodecError> encodeWebPMT(const Image& pixels, float quality,
                                                                ByteView icc,
                                                                std::vector<std::uint8_t>& output);
};

}  // namespace ketro
