#pragma once

// libavif's functions, owning handles and its one error translator. Only the AVIF area includes
// this.

#include <memory>
#include <string_view>

#include <avif/avif.h>

#include "codecs/core/codec_error.h"
#include "platform/shared_library.h"

namespace ketro {

/// The libavif functions the area calls. The program does not link libavif, which brings the AV1
/// encoders and decoders: it is opened when an AVIF file is first read or written (SharedLibrary).
struct LibAvif {
    SharedLibrary library{KETRO_LIBAVIF_SONAME, "AVIF files cannot be read or written"};
#define KETRO_LIBAVIF_FUNCTION(name) decltype(&::name) name = library.function<decltype(&::name)>(#name);
    KETRO_LIBAVIF_FUNCTION(avifCropRectConvertCleanApertureBox)
    KETRO_LIBAVIF_FUNCTION(avifDecoderCreate)
    KETRO_LIBAVIF_FUNCTION(avifDecoderDestroy)
    KETRO_LIBAVIF_FUNCTION(avifDecoderNextImage)
    KETRO_LIBAVIF_FUNCTION(avifDecoderParse)
    KETRO_LIBAVIF_FUNCTION(avifDecoderSetIOMemory)
    KETRO_LIBAVIF_FUNCTION(avifEncoderCreate)
    KETRO_LIBAVIF_FUNCTION(avifEncoderDestroy)
    KETRO_LIBAVIF_FUNCTION(avifEncoderWrite)
    KETRO_LIBAVIF_FUNCTION(avifGetPixelFormatInfo)
    KETRO_LIBAVIF_FUNCTION(avifImageAllocatePlanes)
    KETRO_LIBAVIF_FUNCTION(avifImageCreate)
    KETRO_LIBAVIF_FUNCTION(avifImageDestroy)
    KETRO_LIBAVIF_FUNCTION(avifImageRGBToYUV)
    KETRO_LIBAVIF_FUNCTION(avifImageSetMetadataExif)
    KETRO_LIBAVIF_FUNCTION(avifImageSetMetadataXMP)
    KETRO_LIBAVIF_FUNCTION(avifImageSetProfileICC)
    KETRO_LIBAVIF_FUNCTION(avifImageYUVToRGB)
    KETRO_LIBAVIF_FUNCTION(avifRGBFormatHasAlpha)
    KETRO_LIBAVIF_FUNCTION(avifRGBImageSetDefaults)
    KETRO_LIBAVIF_FUNCTION(avifRWDataFree)
    KETRO_LIBAVIF_FUNCTION(avifResultToString)
#undef KETRO_LIBAVIF_FUNCTION
};

/// libavif, opened on the first call; throws std::runtime_error when it cannot be opened (the call
/// after tries again). Any thread.
[[nodiscard]] inline const LibAvif& libavif() {
    return loadedOnce<LibAvif>();
}

using AvifImageHandle = std::unique_ptr<avifImage, LoadedDeleter<LibAvif, &LibAvif::avifImageDestroy>>;
using AvifEncoderHandle = std::unique_ptr<avifEncoder, LoadedDeleter<LibAvif, &LibAvif::avifEncoderDestroy>>;
using AvifDecoderHandle = std::unique_ptr<avifDecoder, LoadedDeleter<LibAvif, &LibAvif::avifDecoderDestroy>>;
using AvifDataHandle = std::unique_ptr<avifRWData, LoadedDeleter<LibAvif, &LibAvif::avifRWDataFree>>;

/// The error of `domain` and `code` whose message is `message`, ": " and libavif's own text for
/// `result`.
[[nodiscard]] inline CodecError avifFailure(std::string_view domain, int code, std::string_view message,
                                            avifResult result) {
    return CodecError::withLibraryText(domain, code, message, libavif().avifResultToString(result));
}

}  // namespace ketro
