#pragma once

// The owning handles of libjxl and its one error translator. Only the JPEG XL area includes this.

#include <string_view>

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include "codecs/core/c_handles.h"
#include "codecs/core/codec_error.h"

namespace ketro {

using JxlEncoderHandle = CHandle<JxlEncoder, JxlEncoderDestroy>;
using JxlDecoderHandle = CHandle<JxlDecoder, JxlDecoderDestroy>;
using JxlRunnerHandle = CHandle<void, JxlThreadParallelRunnerDestroy>;

/// libjxl's reason for the encoder's last failure in words (libjxl gives only a code); empty when
/// the encoder records none.
[[nodiscard]] inline std::string_view jxlEncoderErrorText(JxlEncoder* encoder) noexcept {
    if (encoder == nullptr) {
        return {};
    }
    switch (JxlEncoderGetError(encoder)) {
        case JXL_ENC_ERR_OK:
            return {};
        case JXL_ENC_ERR_GENERIC:
            return "libjxl: generic error";
        case JXL_ENC_ERR_OOM:
            return "libjxl: out of memory";
        case JXL_ENC_ERR_JBRD:
            return "libjxl: JPEG reconstruction data cannot be represented";
        case JXL_ENC_ERR_BAD_INPUT:
            return "libjxl: invalid input";
        case JXL_ENC_ERR_NOT_SUPPORTED:
            return "libjxl: not supported";
        case JXL_ENC_ERR_API_USAGE:
            return "libjxl: API usage error";
    }
    return "libjxl: unknown error";
}

/// The error of `domain` and `code` whose message is `message`, followed by ": " and libjxl's reason
/// for the encoder's last failure when it records one.
[[nodiscard]] inline CodecError jxlEncoderFailure(std::string_view domain, int code, std::string_view message,
                                                  JxlEncoder* encoder) {
    return CodecError::withLibraryText(domain, code, message, jxlEncoderErrorText(encoder));
}

}  // namespace ketro
