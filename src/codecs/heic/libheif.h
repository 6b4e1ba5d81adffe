#pragma once

// libheif's functions, owning handles and its one error translator. Only the HEIC area includes
// this.

#include <memory>
#include <optional>
#include <string_view>

#include <libheif/heif.h>

#include "codecs/core/codec_error.h"
#include "platform/shared_library.h"

namespace ketro {

/// The libheif functions the area calls. The program does not link libheif, which brings the HEVC
/// and AV1 codecs: it is opened when a HEIF file is first read or written (SharedLibrary).
struct LibHeif {
    SharedLibrary library{KETRO_LIBHEIF_SONAME, "HEIC files cannot be read or written"};
#define KETRO_LIBHEIF_FUNCTION(name) decltype(&::name) name = library.function<decltype(&::name)>(#name);
    KETRO_LIBHEIF_FUNCTION(heif_init)
    KETRO_LIBHEIF_FUNCTION(heif_context_alloc)
    KETRO_LIBHEIF_FUNCTION(heif_context_free)
    KETRO_LIBHEIF_FUNCTION(heif_context_add_exif_metadata)
    KETRO_LIBHEIF_FUNCTION(heif_context_add_XMP_metadata)
    KETRO_LIBHEIF_FUNCTION(heif_context_encode_image)
    KETRO_LIBHEIF_FUNCTION(heif_context_get_encoder_for_format)
    KETRO_LIBHEIF_FUNCTION(heif_context_get_primary_image_handle)
    KETRO_LIBHEIF_FUNCTION(heif_context_read_from_memory_without_copy)
    KETRO_LIBHEIF_FUNCTION(heif_context_set_max_decoding_threads)
    KETRO_LIBHEIF_FUNCTION(heif_context_set_maximum_image_size_limit)
    KETRO_LIBHEIF_FUNCTION(heif_context_write)
    KETRO_LIBHEIF_FUNCTION(heif_decode_image)
    KETRO_LIBHEIF_FUNCTION(heif_decoding_options_alloc)
    KETRO_LIBHEIF_FUNCTION(heif_decoding_options_free)
    KETRO_LIBHEIF_FUNCTION(heif_encoder_release)
    KETRO_LIBHEIF_FUNCTION(heif_encoder_set_logging_level)
    KETRO_LIBHEIF_FUNCTION(heif_encoder_set_lossy_quality)
    KETRO_LIBHEIF_FUNCTION(heif_encoder_set_parameter)
    KETRO_LIBHEIF_FUNCTION(heif_encoding_options_alloc)
    KETRO_LIBHEIF_FUNCTION(heif_encoding_options_free)
    KETRO_LIBHEIF_FUNCTION(heif_image_add_plane)
    KETRO_LIBHEIF_FUNCTION(heif_image_create)
    KETRO_LIBHEIF_FUNCTION(heif_image_get_bits_per_pixel_range)
    KETRO_LIBHEIF_FUNCTION(heif_image_get_height)
    KETRO_LIBHEIF_FUNCTION(heif_image_get_plane)
    KETRO_LIBHEIF_FUNCTION(heif_image_get_plane_readonly)
    KETRO_LIBHEIF_FUNCTION(heif_image_get_width)
    KETRO_LIBHEIF_FUNCTION(heif_image_release)
    KETRO_LIBHEIF_FUNCTION(heif_image_set_raw_color_profile)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_get_color_profile_type)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_get_height)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_get_luma_bits_per_pixel)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_get_nclx_color_profile)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_get_raw_color_profile)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_get_raw_color_profile_size)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_get_width)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_has_alpha_channel)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_is_premultiplied_alpha)
    KETRO_LIBHEIF_FUNCTION(heif_image_handle_release)
    KETRO_LIBHEIF_FUNCTION(heif_nclx_color_profile_free)
#undef KETRO_LIBHEIF_FUNCTION
};

/// libheif, opened on the first call; throws std::runtime_error when it cannot be opened (the call
/// after tries again). Any thread.
[[nodiscard]] inline const LibHeif& libheif() {
    return loadedOnce<LibHeif>();
}

using HeifContext = std::unique_ptr<heif_context, LoadedDeleter<LibHeif, &LibHeif::heif_context_free>>;
using HeifEncoder = std::unique_ptr<heif_encoder, LoadedDeleter<LibHeif, &LibHeif::heif_encoder_release>>;
using HeifImage = std::unique_ptr<heif_image, LoadedDeleter<LibHeif, &LibHeif::heif_image_release>>;
using HeifImageHandle =
    std::unique_ptr<heif_image_handle, LoadedDeleter<LibHeif, &LibHeif::heif_image_handle_release>>;
using HeifEncodingOptions =
    std::unique_ptr<heif_encoding_options, LoadedDeleter<LibHeif, &LibHeif::heif_encoding_options_free>>;
using HeifDecodingOptions =
    std::unique_ptr<heif_decoding_options, LoadedDeleter<LibHeif, &LibHeif::heif_decoding_options_free>>;
using HeifNclx =
    std::unique_ptr<heif_color_profile_nclx, LoadedDeleter<LibHeif, &LibHeif::heif_nclx_color_profile_free>>;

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
