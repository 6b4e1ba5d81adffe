#pragma once

// libwebp's functions (encoder and decoder, mux and demux), owning handles and its one error
// translator. Only the WebP area includes this.

#include <memory>
#include <string_view>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs/core/codec_error.h"
#include "platform/shared_library.h"

namespace ketro {

// The program links none of libwebp, libwebpmux and libwebpdemux: each is opened when WebP is
// first written or read (SharedLibrary). The headers' static inline functions (WebPConfigPreset,
// WebPPictureInit, WebPGetFeatures, WebPInitDecoderConfig, WebPMuxNew, WebPDemux,
// WebPAnimDecoderOptionsInit, WebPAnimDecoderNew, WebPDataClear) call the library's exported
// functions and would bind to them when the program is linked: the area calls those exported
// functions through the tables instead, with the ABI version the headers pass.
#define KETRO_WEBP_FUNCTION(name) decltype(&::name) name = library.function<decltype(&::name)>(#name);

/// The libwebp functions the area calls (encoding and still decoding).
struct LibWebP {
    SharedLibrary library{KETRO_LIBWEBP_SONAME, "WebP files cannot be read or written"};
    KETRO_WEBP_FUNCTION(WebPConfigInitInternal)
    KETRO_WEBP_FUNCTION(WebPDecode)
    KETRO_WEBP_FUNCTION(WebPEncode)
    KETRO_WEBP_FUNCTION(WebPFree)
    KETRO_WEBP_FUNCTION(WebPFreeDecBuffer)
    KETRO_WEBP_FUNCTION(WebPGetFeaturesInternal)
    KETRO_WEBP_FUNCTION(WebPInitDecoderConfigInternal)
    KETRO_WEBP_FUNCTION(WebPMemoryWrite)
    KETRO_WEBP_FUNCTION(WebPMemoryWriterClear)
    KETRO_WEBP_FUNCTION(WebPMemoryWriterInit)
    KETRO_WEBP_FUNCTION(WebPPictureAlloc)
    KETRO_WEBP_FUNCTION(WebPPictureFree)
    KETRO_WEBP_FUNCTION(WebPPictureImportRGB)
    KETRO_WEBP_FUNCTION(WebPPictureImportRGBA)
    KETRO_WEBP_FUNCTION(WebPPictureInitInternal)
    KETRO_WEBP_FUNCTION(WebPValidateConfig)
};

/// The libwebpmux functions the writer calls (the container with its metadata chunks).
struct LibWebPMux {
    SharedLibrary library{KETRO_LIBWEBPMUX_SONAME, "WebP files cannot be read or written"};
    KETRO_WEBP_FUNCTION(WebPMuxAssemble)
    KETRO_WEBP_FUNCTION(WebPMuxDelete)
    KETRO_WEBP_FUNCTION(WebPMuxSetChunk)
    KETRO_WEBP_FUNCTION(WebPMuxSetImage)
    KETRO_WEBP_FUNCTION(WebPNewInternal)
};

/// The libwebpdemux functions the reader calls (the container, its profile and animations).
struct LibWebPDemux {
    SharedLibrary library{KETRO_LIBWEBPDEMUX_SONAME, "WebP files cannot be read or written"};
    KETRO_WEBP_FUNCTION(WebPAnimDecoderDelete)
    KETRO_WEBP_FUNCTION(WebPAnimDecoderGetNext)
    KETRO_WEBP_FUNCTION(WebPAnimDecoderNewInternal)
    KETRO_WEBP_FUNCTION(WebPAnimDecoderOptionsInitInternal)
    KETRO_WEBP_FUNCTION(WebPDemuxDelete)
    KETRO_WEBP_FUNCTION(WebPDemuxGetChunk)
    KETRO_WEBP_FUNCTION(WebPDemuxGetI)
    KETRO_WEBP_FUNCTION(WebPDemuxInternal)
    KETRO_WEBP_FUNCTION(WebPDemuxReleaseChunkIterator)
};

#undef KETRO_WEBP_FUNCTION

/// libwebp, libwebpmux and libwebpdemux, each opened on its first call; they throw
/// std::runtime_error when the library cannot be opened (the call after tries again). Any thread.
[[nodiscard]] inline const LibWebP& libwebp() {
    return loadedOnce<LibWebP>();
}
[[nodiscard]] inline const LibWebPMux& libwebpmux() {
    return loadedOnce<LibWebPMux>();
}
[[nodiscard]] inline const LibWebPDemux& libwebpdemux() {
    return loadedOnce<LibWebPDemux>();
}

using WebPMuxHandle = std::unique_ptr<WebPMux, LoadedDeleter<LibWebPMux, &LibWebPMux::WebPMuxDelete>>;
using WebPPictureHandle = std::unique_ptr<WebPPicture, LoadedDeleter<LibWebP, &LibWebP::WebPPictureFree>>;
using WebPMemoryWriterHandle =
    std::unique_ptr<WebPMemoryWriter, LoadedDeleter<LibWebP, &LibWebP::WebPMemoryWriterClear>>;
using WebPDemuxerHandle =
    std::unique_ptr<WebPDemuxer, LoadedDeleter<LibWebPDemux, &LibWebPDemux::WebPDemuxDelete>>;
using WebPAnimDecoderHandle =
    std::unique_ptr<WebPAnimDecoder, LoadedDeleter<LibWebPDemux, &LibWebPDemux::WebPAnimDecoderDelete>>;

/// libwebp's description of a picture's encoding error (the words of its encoder header); empty
/// for success.
[[nodiscard]] inline std::string_view webpEncodingErrorText(WebPEncodingError error) noexcept {
    switch (error) {
        case VP8_ENC_OK:
            return {};
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
            return "libwebp: memory error allocating objects";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "libwebp: memory error while flushing bits";
        case VP8_ENC_ERROR_NULL_PARAMETER:
            return "libwebp: a pointer parameter is NULL";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION:
            return "libwebp: configuration is invalid";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "libwebp: picture has invalid width/height";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
            return "libwebp: partition is bigger than 512k";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "libwebp: partition is bigger than 16M";
        case VP8_ENC_ERROR_BAD_WRITE:
            return "libwebp: error while flushing bytes";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "libwebp: file is bigger than 4G";
        case VP8_ENC_ERROR_USER_ABORT:
            return "libwebp: abort request by user";
        case VP8_ENC_ERROR_LAST:
            break;
    }
    return "libwebp: unknown error";
}

/// The error of `domain` and `code` whose message is `message`, followed by ": " and libwebp's
/// description of `error` when there is one.
[[nodiscard]] inline CodecError webpFailure(std::string_view domain, int code, std::string_view message,
                                            WebPEncodingError error) {
    return CodecError::withLibraryText(domain, code, message, webpEncodingErrorText(error));
}

}  // namespace ketro
