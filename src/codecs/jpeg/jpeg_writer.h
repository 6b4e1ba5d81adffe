#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "codecs/core/codec_error.h"
#include "codecs/core/image.h"

namespace ketro {

/// How the writer obtains and grows its output buffer: `reallocate(context, block, size)` behaves like
/// std::realloc (block null for the first buffer; null result on failure, the old block left intact).
/// The writer releases the buffer with std::free, so the function must return memory from the C heap.
struct JPEGOutputAllocator {
    void* (*reallocate)(void* context, void* block, std::size_t size) noexcept = nullptr;
    void* context = nullptr;
};

/// Hands `JPEGWriter::encodeRows` its rows in order: `next(context, first, count, rows)` points
/// `rows[0..count)` at the 8-bit RGB rows `first` to `first + count - 1`, which stay valid until the
/// next call. Returning false abandons the compression. Called on the compressing thread; must not
/// throw.
struct JPEGRowSource {
    bool (*next)(void* context, std::uint32_t first, std::uint32_t count,
                 std::uint8_t** rows) noexcept = nullptr;
    void* context = nullptr;
};

/// How `JPEGWriter` compresses.
struct JPEGWriteOptions {
    /// Quality 1...100; values outside are clamped.
    int quality = 90;
    /// No chroma subsampling (4:4:4) instead of 4:2:0. CMYK is never subsampled.
    bool chroma444 = false;
    /// The library's standard progressive scan script instead of one baseline scan.
    bool progressive = false;
    /// Resolution in dots per inch for the JFIF header (clamped to 1...65535); 0 leaves the
    /// header's default aspect ratio 1:1 without unit. CMYK files have no JFIF header.
    int density = 0;
};

/// The libjpeg-turbo wrapper: compresses an 8-bit RGB or CMYK image into a baseline or progressive
/// JPEG with optimised Huffman tables. Writes no metadata and no colour profile of its own.
///
/// Errors are returned as `CodecError`s of domain "JPEGWriter": -1 "JPEG: empty image", -2 "JPEG:
/// bitmap context failed", -3 "JPEG: libjpeg encoding failed: " followed by libjpeg's own message,
/// -4 "JPEG: failed to write file" followed by ": " and the system's reason. Nothing is printed.
/// Stateless; any thread.
class JPEGWriter final {
  public:
    static constexpr std::string_view domain = "JPEGWriter";

    /// Compresses `image` into JPEG bytes. Accepted: 8-bit RGB (3 channels, or 4 with the fourth
    /// ignored) and 8-bit CMYK (4 channels without alpha in a CMYK colour space), which is stored
    /// the Adobe way (inverted samples, APP14 marker, no colour transform). Other images are first
    /// rendered into their own RGB space (sRGB when they have none) with alpha composited onto
    /// black. On success `bytes` holds the file; on failure returns error -1, -2 or -3 and leaves
    /// `bytes` empty.
    [[nodiscard]] static std::optional<CodecError> encode(const Image& image, const JPEGWriteOptions& options,
                                                          std::vector<std::uint8_t>& bytes);

    /// `encode` with the output buffer taken from `allocator` instead of std::realloc; a failed
    /// allocation, first or later, ends the compression with error -3 and leaks nothing.
    [[nodiscard]] static std::optional<CodecError> encode(const Image& image, const JPEGWriteOptions& options,
                                                          const JPEGOutputAllocator& allocator,
                                                          std::vector<std::uint8_t>& bytes);

    /// `encode` for an 8-bit RGB image of `width` x `height` pixels whose rows come from `source`
    /// a few at a time, so that the caller never holds the whole image. The bytes are those
    /// `encode` gives for the same pixels. Error -1 for an empty size, -3 when the source gives up
    /// or libjpeg fails.
    [[nodiscard]] static std::optional<CodecError> encodeRows(std::uint32_t width, std::uint32_t height,
                                                              const JPEGRowSource& source,
                                                              const JPEGWriteOptions& options,
                                                              std::vector<std::uint8_t>& bytes);

    /// `encode` for 8-bit RGB rows of `width` x `height` pixels handed over one at a time, top to
    /// bottom, by `row` (each pointer valid until the next call): for a large image widened a band
    /// at a time. An exception thrown by `row` ends the compression, frees what it holds and
    /// passes through.
    [[nodiscard]] static std::optional<CodecError> encodeRows(
        std::uint32_t width, std::uint32_t height,
        const std::function<const std::uint8_t*(std::uint32_t)>& row, const JPEGWriteOptions& options,
        std::vector<std::uint8_t>& bytes);

    /// `encodeRows` for 8-bit CMYK rows (4 samples per pixel, as a CMYK image holds them): the
    /// bytes are those `encode` gives for the same pixels as a CMYK image.
    [[nodiscard]] static std::optional<CodecError> encodeCMYKRows(
        std::uint32_t width, std::uint32_t height,
        const std::function<const std::uint8_t*(std::uint32_t)>& row, const JPEGWriteOptions& options,
        std::vector<std::uint8_t>& bytes);

    /// `encode`, then writes the bytes to `destination` atomically (replacing what is there).
    /// Returns error -1 to -4; on failure nothing is written at the destination.
    [[nodiscard]] static std::optional<CodecError> writeJPEG(const Image& image,
                                                             const std::filesystem::path& destination,
                                                             const JPEGWriteOptions& options);
};

}  // namespace ketro
