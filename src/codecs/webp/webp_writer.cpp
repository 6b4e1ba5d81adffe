/*
 * Encodes 8-bit pixels with libwebp and writes the WebP file. Each public writer builds a config
 * with makeWebPConfig, fills a WebPPicture by importing an Image or by packing rows from a
 * callback, and encodes it into a memory writer. The mux writers then assemble a container with
 * libwebpmux and optional ICCP, EXIF and XMP chunks, while the MT path splices a profile straight
 * into the bytes. Handles own the picture, memory writer and mux, so every early return frees
 * them.
 */
#include "codecs/webp/webp_writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codecs/core/image.h"
#include "codecs/core/written_file.h"
#include "codecs/webp/libwebp.h"
#include "codecs/webp/webp_config.h"
#include "codecs/webp/webp_icc_splice.h"

namespace ketro {

namespace {

CodecError webpError(int code, const char* message) {
    return CodecError(std::string(WebPWriter::domain), code, message);
}

using MuxHandle = WebPMuxHandle;
using PictureHandle = WebPPictureHandle;
using MemoryWriterHandle = WebPMemoryWriterHandle;

/// Frees the bytes libwebp allocated for `data` and empties it, as the header's WebPDataClear does.
void clearData(WebPData& data) {
    // The bytes were allocated by the loaded libwebp, so they are released through its own free,
    // and data is then reset to empty so no stale pointer remains.
    libwebp().WebPFree(const_cast<std::uint8_t*>(data.bytes));
    WebPDataInit(&data);
}

/// Readies `picture` (owned by the caller's handle) as a `width` x `height` picture of ARGB samples.
std::optional<CodecError> initPicture(WebPPicture& picture, std::uint32_t width, std::uint32_t height) {
    if (libwebp().WebPPictureInitInternal(&picture, WEBP_ENCODER_ABI_VERSION) == 0) {
        return webpError(-3, "WebPPictureInit failed");
    }
    picture.use_argb = 1;
    // Clamped so the int cast cannot wrap to a negative size.
    picture.width = static_cast<int>(std::min<std::uint32_t>(width, INT32_MAX));
    picture.height = static_cast<int>(std::min<std::uint32_t>(height, INT32_MAX));
    return std::nullopt;
}

/// Encodes the filled `picture` with `config` into `writer`.
std::optional<CodecError> encodeFilled(WebPPicture& picture, const WebPConfig& config,
                                       WebPMemoryWriter& writer) {
    // WebPMemoryWrite appends each encoded block to the writer reached through custom_ptr.
    picture.writer = libwebp().WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (libwebp().WebPEncode(&config, &picture) == 0) {
        // libwebp's error code is passed along so the message can carry the library's reason.
        return webpFailure(WebPWriter::domain, -4, "WebPEncode failed", picture.error_code);
    }
    return std::nullopt;
}

/// Encodes `pixels` with `config` into `writer`; `pixels` is emptied once the picture holds its copy
/// when it is `release`. The picture is freed before returning.
std::optional<CodecError> encodePicture(const Image& pixels, Image* release, const WebPConfig& config,
                                        WebPMemoryWriter& writer) {
    WebPPicture picture;
    if (auto error = initPicture(picture, pixels.width(), pixels.height())) {
        return error;
    }
    // Frees the picture's samples on every return below, including the early errors.
    const PictureHandle owner(&picture);

    const bool rgba = pixels.channels() == 4;
    // Only 8-bit RGB or RGBA images are accepted, and only when the row size and both dimensions
    // fit the int stride and sizes libwebp takes; anything else fails before import.
    const bool layoutOk = pixels.sampleType() == SampleType::uint8 && (pixels.channels() == 3 || rgba) &&
                          pixels.rowBytes() <= static_cast<std::size_t>(INT32_MAX) &&
                          pixels.width() <= static_cast<std::uint32_t>(INT32_MAX) &&
                          pixels.height() <= static_cast<std::uint32_t>(INT32_MAX);
    if (!layoutOk) {
        return webpError(VP8_ENC_ERROR_INVALID_CONFIGURATION, "WebPPictureImportBGRA failed");
    }
    const int stride = static_cast<int>(pixels.rowBytes());
    const int imported = rgba ? libwebp().WebPPictureImportRGBA(&picture, pixels.data(), stride)
                              : libwebp().WebPPictureImportRGB(&picture, pixels.data(), stride);
    if (imported == 0) {
        return webpFailure(WebPWriter::domain, static_cast<int>(picture.error_code),
                           "WebPPictureImportBGRA failed", picture.error_code);
    }
    // The picture now holds its own ARGB copy, so the caller's image is freed before the encode
    // and the peak memory drops.
    if (release != nullptr) {
        *release = Image();
    }
    return encodeFilled(picture, config, writer);
}

/// Encodes the RGB rows that `row` hands over with `config` into `writer`, packing each straight
/// into the picture's ARGB samples (opaque), the values libwebp's own RGB import stores. The
/// picture is freed before returning; what `row` throws passes through.
std::optional<CodecError> encodeRows(std::uint32_t width, std::uint32_t height, const WebPRowAt& row,
                                     const WebPConfig& config, WebPMemoryWriter& writer) {
    WebPPicture picture;
    if (auto error = initPicture(picture, width, height)) {
        return error;
    }
    const PictureHandle owner(&picture);
    // Allocates the ARGB buffer the rows are packed into, one uint32 per pixel.
    if (libwebp().WebPPictureAlloc(&picture) == 0) {
        return webpFailure(WebPWriter::domain, static_cast<int>(picture.error_code),
                           "WebPPictureAlloc failed", picture.error_code);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* rgb = row(y);
        // argb_stride counts pixels, not bytes, since argb points to uint32 samples.
        std::uint32_t* argb = picture.argb + std::size_t{y} * static_cast<std::size_t>(picture.argb_stride);
        for (std::uint32_t x = 0; x < width; ++x, rgb += 3) {
            // Example: RGB (10, 20, 30) packs to 0xFF0A141E, fully opaque.
            argb[x] = 0xFF000000u | (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
        }
    }
    return encodeFilled(picture, config, writer);
}

/// Puts the encoded image of `encoded` into a container with an "ICCP", "EXIF" and "XMP " chunk for
/// each block present and writes it to `destination`; the encoded bytes are freed once the
/// container holds its copy.
std::optional<CodecError> muxAndWrite(MemoryWriterHandle encoded, ByteView icc, ByteView exif, ByteView xmp,
                                      const std::filesystem::path& destination) {
    const MuxHandle mux(libwebpmux().WebPNewInternal(WEBP_MUX_ABI_VERSION));
    if (!mux) {
        return webpError(-5, "WebPMuxNew failed");
    }
    const WebPData image{encoded->mem, encoded->size};
    // With copy_data set to 1 the mux keeps its own copy, which is why the encoder's bytes can be
    // freed just below.
    if (libwebpmux().WebPMuxSetImage(mux.get(), &image, 1) != WEBP_MUX_OK) {
        return webpError(-6, "WebPMuxSetImage failed");
    }
    // Frees the encoder's output before the chunks are added and the file is assembled.
    encoded.reset();

    // A chunk that cannot be set is left out; the image is still worth writing.
    const auto setChunk = [&mux](const char* fourcc, ByteView bytes) {
        if (!bytes.empty()) {
            const WebPData data{bytes.data(), bytes.size()};
            static_cast<void>(libwebpmux().WebPMuxSetChunk(mux.get(), fourcc, &data, 1));
        }
    };
    setChunk("ICCP", icc);
    setChunk("EXIF", exif);
    setChunk("XMP ", xmp);

    WebPData assembled;
    WebPDataInit(&assembled);
    if (libwebpmux().WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        // Cleared on failure too, so any partial output is released.
        clearData(assembled);
        return webpError(-7, "WebPMuxAssemble failed");
    }
    // Copied into a vector so the libwebp allocation can be freed before the file is written.
    const std::vector<std::uint8_t> bytes(assembled.bytes, assembled.bytes + assembled.size);
    clearData(assembled);
    return writeFileOrSystemError(destination, bytes);
}

/// The mux writer for `pixels`, emptied once the encoder's picture holds them when it is `release`.
std::optional<CodecError> writeMux(const Image& pixels, Image* release, float quality, bool lossless,
                                   ByteView icc, ByteView exif, ByteView xmp,
                                   const std::filesystem::path& destination) {
    WebPConfig config;
    // The config is made first, so an invalid quality fails before any pixels are read or
    // released.
    if (auto error = makeWebPConfig(config, quality, lossless, pixels.width(), pixels.height())) {
        return error;
    }
    WebPMemoryWriter writer;
    libwebp().WebPMemoryWriterInit(&writer);
    // Owns the writer's memory. It frees that memory on early errors and is moved into muxAndWrite
    // on success.
    MemoryWriterHandle writerOwner(&writer);
    if (auto error = encodePicture(pixels, release, config, writer)) {
        return error;
    }
    return muxAndWrite(std::move(writerOwner), icc, exif, xmp, destination);
}

}  // namespace

std::optional<CodecError> WebPWriter::writeWebPMux(const Image& pixels, float quality, bool lossless,
                                                   ByteView icc, ByteView exif, ByteView xmp,
                                                   const std::filesystem::path& destination) {
    // Passes no image to release, so the caller's image stays intact.
    return writeMux(pixels, nullptr, quality, lossless, icc, exif, xmp, destination);
}

std::optional<CodecError> WebPWriter::writeWebPMux(Image&& pixels, float quality, bool lossless, ByteView icc,
                                                   ByteView exif, ByteView xmp,
                                                   const std::filesystem::path& destination) {
    // The same image is both read and released; it is read up to the import and emptied just after
    // it.
    return writeMux(pixels, &pixels, quality, lossless, icc, exif, xmp, destination);
}

std::optional<CodecError> WebPWriter::writeWebPMuxRows(std::uint32_t width, std::uint32_t height,
                                                       const WebPRowAt& row, float quality, bool lossless,
                                                       ByteView icc, ByteView exif, ByteView xmp,
                                                       const std::filesystem::path& destination) {
    WebPConfig config;
    if (auto error = makeWebPConfig(config, quality, lossless, width, height)) {
        return error;
    }
    WebPMemoryWriter writer;
    libwebp().WebPMemoryWriterInit(&writer);
    MemoryWriterHandle writerOwner(&writer);
    // Rows are pulled inside encodeRows. An exception from row unwinds through the handles,
    // freeing the picture and writer memory, and nothing is written.
    if (auto error = encodeRows(width, height, row, config, writer)) {
        return error;
    }
    return muxAndWrite(std::move(writerOwner), icc, exif, xmp, destination);
}

std::optional<CodecError> WebPWriter::writeWebPMT(const Image& pixels, float quality, ByteView icc,
                                                  const std::filesystem::path& destination) {
    std::vector<std::uint8_t> bytes;
    if (auto error = encodeWebPMT(pixels, quality, icc, bytes)) {
        return error;
    }
    // The file is written in one call, only after the encoding has succeeded.
    return writeFileOrSystemError(destination, bytes);
}

std::optional<CodecError> WebPWriter::encodeWebPMT(const Image& pixels, float quality, ByteView icc,
                                                   std::vector<std::uint8_t>& output) {
    // Cleared first so a failed encode leaves output empty.
    output.clear();
    WebPConfig config;
    // Always lossy, whatever the caller wants.
    if (auto error = makeWebPConfig(config, quality, false, pixels.width(), pixels.height())) {
        return error;
    }
    WebPMemoryWriter writer;
    libwebp().WebPMemoryWriterInit(&writer);
    const MemoryWriterHandle writerOwner(&writer);
    if (auto error = encodePicture(pixels, nullptr, config, writer)) {
        return error;
    }
    // A view of the writer's memory, valid only while writerOwner lives, so every path below
    // copies it into output before returning.
    const std::span<const std::uint8_t> encoded(writer.mem, writer.size);
    if (!icc.empty()) {
        // When splicing refuses the bytes, the plain encoding is returned without the profile.
        if (auto spliced = spliceICCIntoWebP(encoded, icc, pixels.width(), pixels.height())) {
            output = std::move(*spliced);
            return std::nullopt;
        }
    }
    output.assign(encoded.begin(), encoded.end());
    return std::nullopt;
}

}  // namespace ketro
