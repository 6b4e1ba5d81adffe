#pragma once

// libavif's functions, owning handles and its one error translator. Only the AVIF area includes
// this.

#include <string_view>

#include <avif/avif.h>

#include "codecs/core/c_handles.h"
#include "codecs/core/codec_error.h"
#include "platform/shared_library.h"

namespace ketro {

/// The libavif functions the area calls. The program does not link libavif, which brings the AV1
/// encoders and decoders: it is opened when an AVIF file is first read or written (SharedLibrary).
struct LibAvif {
    SharedLibrary library{KETRO_LIBAVIF_SONAME};
#define KETRO_LIBAVIF_FUNCTION(name) decltype(&::name) name = library.function<decltype(&::name)>(#name);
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
    static const LibAvif functions;
    return functions;
}

namespace detail {
inline void destroyAvifImage(avifImage* p) noexcept {
    libavif().avifImageDestroy(p);
}
inline void destroyAvifEncoder(avifEncoder* p) noexcept {
    libavif().avifEncoderDestroy(p);
}
inline void destroyAvifDecoder(avifDecoder* p) noexcept {
    libavif().avifDecoderDestroy(p);
}
inline void freeAvifData(avifRWData* p) noexcept {
    libavif().avifRWDataFree(p);
}
}  // namespace detail

// A handle exists only once a call through libavif() made it, so its deleter finds the library open.
using AvifImageHandle = CHandle<avifImage, detail::destroyAvifImage>;
using AvifEncoderHandle = CHandle<avifEncoder, detail::destroyAvifEncoder>;
using AvifDecoderHandle = CHandle<avifDecoder, detail::destroyAvifDecoder>;
using AvifDataHandle = CHandle<avifRWData, detail::freeAvifData>;

/// The error of `domain` and `code` whose message is libavif's own text for `result`.
[[nodiscard]] inline CodecError avifFailure(std::string_view domain, int code, avifResult result) {
    return CodecError(std::string(domain), code, libavif().avifResultToString(result));
}

}  // namespace ketro
