#pragma once

// The owning handles of libavif and its one error translator. Only the AVIF area includes this.

#include <string_view>

#include <avif/avif.h>

#include "codecs/core/c_handles.h"
#include "codecs/core/codec_error.h"

namespace ketro {

using AvifImageHandle = CHandle<avifImage, avifImageDestroy>;
using AvifEncoderHandle = CHandle<avifEncoder, avifEncoderDestroy>;
using AvifDecoderHandle = CHandle<avifDecoder, avifDecoderDestroy>;
using AvifDataHandle = CHandle<avifRWData, avifRWDataFree>;

/// The error of `domain` and `code` whose message is `message`, ": " and libavif's own text for
/// `result`.
[[nodiscard]] inline CodecError avifFailure(std::string_view domain, int code, std::string_view message,
                                            avifResult result) {
    return CodecError::withLibraryText(domain, code, message, avifResultToString(result));
}

}  // namespace ketro
