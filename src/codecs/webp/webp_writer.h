#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "codecs/encoding/codec_error.h"

namespace ketro {

class Image;

/// An optional byte block handed to a writer; an empty span counts as absent.
using ByteView = std::span<const std::uint8_t>;

/// The WebP and AVIF codec wrappers: stateless functions that encode pixels with libwebp (+ libwebpmux)
/// or libavif (AV1 through libaom) and write the whole file in one atomic write.
///
/// Every writer returns nothing on success and the error (domain, code, message) on failure; nothing is
/// written on failure. The pixels must already be in the colour space whose ICC bytes are attached.
/// 8-bit writers take `Image`s of 8-bit RGB or RGBA samples with straight alpha, the 16-bit writer
/// 16-bit RGB or RGBA samples. Any thread; calls share nothing.
class WebPAVIFWriter final {
  public:
    WebPAVIFWriter() = delete;

    /// Error domain of the WebP writers.
    static constexpr std::string_view webpDomain = "WebP";
    /// Error domain of the AVIF writers.
    static constexpr std::string_view avifDomain = "AVIFWriter";

    /// The WebP writer with container chunks: lossy (photo preset with the fixed overrides) or lossless
    /// (size-dependent quality and method; `quality` plays no part), assembled with libwebpmux with an
    /// "ICCP", "EXIF" and "XMP " chunk for each block that is present. Errors: domain "WebP", codes -1
    /// to -7 and libwebp's picture error code for a failed import.
    [[nodiscard]] static std::optional<CodecError> writeWebPMux(const Image& pixels, float quality,
                                                                bool lossless, ByteView icc, ByteView exif,
                                                                ByteView xmp,
                                                                const std::filesystem::path& destination);

    /// The lossy-only WebP writer used for target-size trials: no mux; a given profile is spliced in
    /// with `spliceICCIntoWebP` and silently left out when the encoded file is not a simple lossy one.
    [[nodiscard]] static std::optional<CodecError> writeWebPMT(const Image& pixels, float quality,
                                                               ByteView icc,
                                                               const std::filesystem::path& destination);

    /// The 8-bit AVIF writer: lossy 8-bit 4:2:0 at the quantizer of `quality`, or lossless 8-bit 4:4:4
    /// with the identity matrix (quality ignored). Colour: the ICC profile when given, else CICP 1/13/1.
    /// Exif and XMP become the file's metadata items. Errors: domain "AVIFWriter", -1 colour
    /// conversion, -2 encoding (libavif's result text), -3 "Failed to write AVIF file".
    [[nodiscard]] static std::optional<CodecError> writeAVIF8(const Image& pixels, bool lossless,
                                                              ByteView exif, ByteView xmp,
                                                              const std::filesystem::path& destination,
                                                              float quality, ByteView icc);

    /// The deep AVIF writer: 16-bit samples encoded lossy 4:4:4 at 10 bits per sample (12 when `depth`
    /// is 12). Otherwise as `writeAVIF8`.
    [[nodiscard]] static std::optional<CodecError> writeAVIF16(const Image& pixels, int depth, ByteView exif,
                                                               ByteView xmp,
                                                               const std::filesystem::path& destination,
                                                               float quality, ByteView icc);

    /// The AVIF writer of target-size trials: 8-bit lossy 4:2:0 of the colour samples (alpha is not
    /// encoded), no Exif or XMP.
    [[nodiscard]] static std::optional<CodecError> writeAVIF(const Image& pixels,
                                                             const std::filesystem::path& destination,
                                                             float quality, ByteView icc);
};

}  // namespace ketro
