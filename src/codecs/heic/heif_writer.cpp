/*
 * Encodes an RGB(A) Image to HEIC through libheif's HEVC encoder, in memory and optionally on to a
 * file. encodeHEIF checks the pixel layout, configures the encoder and copies the pixels into a
 * libheif image, rescaling 16-bit samples to 10 bits. The encode runs on a watched thread, so a
 * stalled encoder fails rather than hangs. Exif and XMP are then added to the encoded handle, and
 * the context is serialised into a byte vector. Every failure comes back as a CodecError in the
 * writer's domain, marked cannot-create or finalize-failed by the step that failed.
 */
#include "codecs/heic/heif_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/core/image.h"
#include "codecs/core/written_file.h"
#include "codecs/heic/libheif.h"
#include "platform/thread_budget.h"
#include "platform/watched_call.h"

namespace ketro {

namespace {

// Bit depth declared to libheif for 16-bit input; makeHeifImage rescales samples to it.
constexpr int kDeepBitDepth = 10;
constexpr std::string_view kCannotCreate = "Cannot create HEIC destination";
constexpr std::string_view kFinalizeFailed = "HEIC finalize failed";
/// How long an encode's threads may use no processor time before it counts as stalled: far
/// beyond any pause of a working encoder, even on a loaded machine.
constexpr std::chrono::seconds kEncoderStallLimit{5};

/// What the encode hands back from its own thread.
struct EncodedImage {
    heif_error error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
    heif_image_handle* handle = nullptr;
};

// Used as `if (auto error = ...)`, so an empty result lets the step go on.
std::optional<CodecError> cannotCreate(const heif_error& error) {
    return heifFailure(error, kHEIFWriterDomain, kHEIFCannotCreate, kCannotCreate);
}

std::optional<CodecError> finalizeFailed(const heif_error& error) {
    return heifFailure(error, kHEIFWriterDomain, kHEIFFinalizeFailed, kFinalizeFailed);
}

// For failures libheif reports no error for: a rejected layout, or a null context, plane or
// options.
CodecError cannotCreate() {
    return CodecError(std::string(kHEIFWriterDomain), kHEIFCannotCreate, std::string(kCannotCreate));
}

/// The samples of `pixels` in a new libheif image: 8-bit interleaved RGB, or 10-bit interleaved
/// RGB(A) in little-endian 16-bit containers; or libheif's error.
std::optional<CodecError> makeHeifImage(const Image& pixels, HeifImage& image) {
    const bool deep = pixels.sampleType() == SampleType::uint16;
    const bool alpha = pixels.channels() == 4;
    // 8-bit input is RGB without alpha (encodeHEIF checks this), so there is no 8-bit RGBA chroma.
    const heif_chroma chroma = !deep   ? heif_chroma_interleaved_RGB
                               : alpha ? heif_chroma_interleaved_RRGGBBAA_LE
                                       : heif_chroma_interleaved_RRGGBB_LE;
    const int width = static_cast<int>(pixels.width());
    const int height = static_cast<int>(pixels.height());
    heif_image* raw = nullptr;
    if (auto error =
            cannotCreate(libheif().heif_image_create(width, height, heif_colorspace_RGB, chroma, &raw))) {
        return error;
    }
    // Handed to the caller's wrapper before any later step can fail, so it is held on every return
    // below.
    image.reset(raw);
    if (auto error = cannotCreate(libheif().heif_image_add_plane(image.get(), heif_channel_interleaved, width,
                                                                 height, deep ? kDeepBitDepth : 8))) {
        return error;
    }
    int stride = 0;
    std::uint8_t* plane = libheif().heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr) {
        return cannotCreate();
    }
    for (std::uint32_t y = 0; y < pixels.height(); ++y) {
        std::uint8_t* out = plane + static_cast<std::size_t>(stride) * y;
        if (!deep) {
            std::memcpy(out, pixels.row(y), pixels.rowBytes());
            continue;
        }
        // 16-bit samples scaled to 10 bits, stored little-endian.
        const std::uint16_t* in = pixels.rowAs<std::uint16_t>(y);
        const std::size_t samples = std::size_t{pixels.width()} * static_cast<std::size_t>(pixels.channels());
        for (std::size_t i = 0; i < samples; ++i) {
            // Rounded rescale: 65535 gives 1023, 32768 gives (32768 × 1023 + 32767) / 65535 = 512,
            // and 0 gives 0.
            const std::uint32_t value = (std::uint32_t{in[i]} * 1023U + 32767U) / 65535U;
            // Low byte then high byte, matching the _LE chroma chosen above.
            out[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    return std::nullopt;
}

// libheif's write callback: appends each chunk to the vector passed as userdata, so the whole file
// collects in bytes; it always reports success.
heif_error appendToVector(heif_context* /*context*/, const void* data, size_t size, void* userdata) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

}  // namespace

std::optional<CodecError> writeHEIF(const Image& pixels, int quality, std::span<const std::uint8_t> icc,
                                    std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp,
                                    const std::filesystem::path& destination) {
    std::vector<std::uint8_t> bytes;
    // The whole file is encoded in memory first; the destination is written only once encoding
    // succeeds.
    if (auto error = encodeHEIF(pixels, quality, icc, exif, xmp, bytes)) {
        return error;
    }
    return writeFileOrFailure(destination, bytes, kHEIFWriterDomain, kHEIFFinalizeFailed, kFinalizeFailed);
}

std::optional<CodecError> encodeHEIF(const Image& pixels, int quality, std::span<const std::uint8_t> icc,
                                     std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp,
                                     std::vector<std::uint8_t>& bytes) {
    // Every failure below returns with bytes empty: nothing is appended before the write, and a
    // failed write clears it again.
    bytes.clear();
    // Only 8-bit RGB or 16-bit RGB/RGBA, the layouts makeHeifImage can map to a libheif chroma.
    const bool layoutOk =
        (pixels.sampleType() == SampleType::uint8 && pixels.channels() == 3) ||
        (pixels.sampleType() == SampleType::uint16 && (pixels.channels() == 3 || pixels.channels() == 4));
    if (!layoutOk || pixels.empty()) {
        return cannotCreate();
    }
    HeifContext context(libheif().heif_context_alloc());
    if (!context) {
        return cannotCreate();
    }
    heif_encoder* rawEncoder = nullptr;
    if (auto error = cannotCreate(libheif().heif_context_get_encoder_for_format(
            context.get(), heif_compression_HEVC, &rawEncoder))) {
        return error;
    }
    HeifEncoder encoder(rawEncoder);
    const std::string preset(kHEICEncoderPreset);
    // Return values are dropped, so an unknown or rejected parameter does not stop the encode.
    static_cast<void>(libheif().heif_encoder_set_parameter(encoder.get(), "preset", preset.c_str()));
    // Photographs are written 4:2:0 (stated rather than left to the plug-in default).
    static_cast<void>(libheif().heif_encoder_set_parameter(encoder.get(), "chroma", "420"));
    // x265 reports on stderr unless told otherwise.
    static_cast<void>(libheif().heif_encoder_set_parameter(encoder.get(), "x265:log-level", "-1"));
    // x265's thread pool takes every core by default; a file converted beside others gets its share.
    const std::string pools = std::to_string(threadBudget());
    static_cast<void>(libheif().heif_encoder_set_parameter(encoder.get(), "x265:pools", pools.c_str()));
    static_cast<void>(libheif().heif_encoder_set_parameter(encoder.get(), "x265:frame-threads", "1"));
    static_cast<void>(libheif().heif_encoder_set_logging_level(encoder.get(), 0));
    if (auto error = cannotCreate(libheif().heif_encoder_set_lossy_quality(
            encoder.get(), quality < 0 ? 0 : (quality > 100 ? 100 : quality)))) {
        return error;
    }

    HeifImage image;
    if (auto error = makeHeifImage(pixels, image)) {
        return error;
    }
    if (!icc.empty()) {
        // 'prof' is the colr type for an unrestricted ICC profile.
        if (auto error = cannotCreate(
                libheif().heif_image_set_raw_color_profile(image.get(), "prof", icc.data(), icc.size()))) {
            return error;
        }
    }

    HeifEncodingOptions options(libheif().heif_encoding_options_alloc());
    if (!options) {
        return cannotCreate();
    }
    options->save_alpha_channel = 1;
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 0;
    // The pixels are already upright, so the file declares no rotation or mirror.
    options->image_orientation = heif_orientation_normal;

    // x265 waits for ever on some of its failure paths (a thread it could not start, some failed
    // allocations): the encode runs watched, and one that stalls fails the file. Its thread is
    // left blocked with the libheif objects it uses, which are therefore never freed here.
    const auto encoded = std::make_shared<EncodedImage>();
    // encoded is shared with the lambda so it outlives this call if the thread is still blocked;
    // the libheif objects are captured as raw pointers.
    const WatchedCallEnd end = runWatchedCall(
        [encoded, c = context.get(), i = image.get(), e = encoder.get(), o = options.get()] {
            encoded->error = libheif().heif_context_encode_image(c, i, e, o, &encoded->handle);
        },
        kEncoderStallLimit);
    if (end == WatchedCallEnd::stalled) {
        // Each wrapper gives up its pointer, so no destructor frees an object the blocked thread
        // may still touch.
        static_cast<void>(context.release());
        static_cast<void>(encoder.release());
        static_cast<void>(image.release());
        static_cast<void>(options.release());
        return CodecError::withLibraryText(kHEIFWriterDomain, kHEIFFinalizeFailed, kFinalizeFailed,
                                           "the HEVC encoder stopped working");
    }
    // notStarted means the encode never ran, so the wrappers still own and free everything.
    if (end == WatchedCallEnd::notStarted) {
        return CodecError::withLibraryText(kHEIFWriterDomain, kHEIFFinalizeFailed, kFinalizeFailed,
                                           "no thread could be started for the HEVC encoder");
    }
    // Wrapped before the error check, so any handle libheif returned is released on every later
    // return.
    const HeifImageHandle handle(encoded->handle);
    if (auto error = finalizeFailed(encoded->error)) {
        return error;
    }
    // Metadata attaches to the encoded image handle, so it can only be added after the encode.
    if (!exif.empty()) {
        if (auto error = finalizeFailed(libheif().heif_context_add_exif_metadata(
                context.get(), handle.get(), exif.data(), static_cast<int>(exif.size())))) {
            return error;
        }
    }
    if (!xmp.empty()) {
        if (auto error = finalizeFailed(libheif().heif_context_add_XMP_metadata(
                context.get(), handle.get(), xmp.data(), static_cast<int>(xmp.size())))) {
            return error;
        }
    }

    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = &appendToVector;
    // libheif writes through appendToVector into bytes; partial output is cleared on error so the
    // caller never sees half a file.
    if (auto error = finalizeFailed(libheif().heif_context_write(context.get(), &writer, &bytes))) {
        bytes.clear();
        return error;
    }
    // A write that reports success but produced nothing still fails.
    if (bytes.empty()) {
        return CodecError(std::string(kHEIFWriterDomain), kHEIFFinalizeFailed, std::string(kFinalizeFailed));
    }
    return std::nullopt;
}

}  // namespace ketro
