#pragma once

// The owning handles of libwebp (encoder, mux and demux) and its one error translator. Only the
// WebP area includes this.

#include <string_view>

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs/core/c_handles.h"
#include "codecs/core/codec_error.h"

namespace ketro {

using WebPMuxHandle = CHandle<WebPMux, WebPMuxDelete>;
using WebPPictureHandle = CHandle<WebPPicture, WebPPictureFree>;
using WebPMemoryWriterHandle = CHandle<WebPMemoryWriter, WebPMemoryWriterClear>;
using WebPDemuxerHandle = CHandle<WebPDemuxer, WebPDemuxDelete>;
using WebPAnimDecoderHandle = CHandle<WebPAnimDecoder, WebPAnimDecoderDelete>;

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
