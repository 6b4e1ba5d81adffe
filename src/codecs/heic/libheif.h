#pragma once

// The owning handles of libheif and its one error translator. Only the HEIC area includes this.

#include <optional>
#include <string_view>

#include <libheif/heif.h>

#include "codecs/core/c_handles.h"
#include "codecs/core/codec_error.h"

namespace ketro {

using HeifContext = CHandle<heif_context, heif_context_free>;
using HeifEncoder = CHandle<heif_encoder, heif_encoder_release>;
using HeifImage = CHandle<heif_image, heif_image_release>;
using HeifImageHandle = CHandle<heif_image_handle, heif_image_handle_release>;
using HeifEncodingOptions = CHandle<heif_encoding_options, heif_encoding_options_free>;
using HeifDecodingOptions = CHandle<heif_decoding_options, heif_decoding_options_free>;
using HeifNclx = CHandle<heif_color_profile_nclx, heif_nclx_color_profile_free>;

/// libheif's report of a call: nothing when it succeeded, otherwise the error of `domain` and
/// `code` whose message is `message`, ": " and libheif's own message.
[[nodiscard]] inline std::optional<CodecError> heifFailure(const heif_error& error, std::string_view domain,
                                                           int code, std::string_view message) {
    if (error.code == heif_error_Ok) {
        return std::nullopt;
    }
    return CodecError::withLibraryText(domain, code, message, error.message != nullptr ? error.message : "");
}

}  // namespace ketro
