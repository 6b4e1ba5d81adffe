/*
 * Decodes a WebP file into an 8-bit RGB or RGBA image with its colour space. decodeWebP demuxes
 * the whole file to read the canvas size and format flags, and rejects disallowed sizes and memory
 * over budget. It then takes one of two paths: animations go through libwebp's animation decoder
 * and keep only the first composed frame, and stills decode straight into the image's own buffer.
 * A flagged ICC chunk is copied out of the demuxer and turned into the image's colour space, so
 * the demuxer must outlive that read.
 */
#include "codecs/webp/webp_decoder.h"

#include <cstring>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/source_color_space.h"
#include "codecs/webp/libwebp.h"

namespace ketro::decoding {

namespace {

using Demuxer = WebPDemuxerHandle;
using AnimationDecoder = WebPAnimDecoderHandle;

// Takes the first "ICCP" chunk. Its bytes point into the demuxed input, so they are copied before
// the iterator is released. An absent chunk yields an empty vector.
std::vector<std::uint8_t> iccChunk(const WebPDemuxer* demuxer) {
    WebPChunkIterator chunk{};
    std::vector<std::uint8_t> icc;
    if (libwebpdemux().WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk) != 0) {
        icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        libwebpdemux().WebPDemuxReleaseChunkIterator(&chunk);
    }
    return icc;
}

// The first frame of an animation, composed on the canvas as RGBA.
Image decodeFirstFrame(const WebPData& data, std::uint32_t width, std::uint32_t height) {
    WebPAnimDecoderOptions options{};
    if (libwebpdemux().WebPAnimDecoderOptionsInitInternal(&options, WEBP_DEMUX_ABI_VERSION) == 0) {
        throw ConversionError::readFailed();
    }
    // RGBA matches the four-channel straight-alpha image made below, and with use_threads at 0 the
    // decoder starts no worker threads.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    AnimationDecoder decoder(
        libwebpdemux().WebPAnimDecoderNewInternal(&data, &options, WEBP_DEMUX_ABI_VERSION));
    if (decoder == nullptr) {
        throw ConversionError::readFailed();
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The canvas belongs to the decoder and is valid only while the decoder lives, so it is copied
    // out before returning. A zero result or a null canvas means not even the first frame could be
    // composed.
    if (libwebpdemux().WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) == 0 || canvas == nullptr) {
        throw ConversionError::readFailed();
    }
    Image image(width, height, 4, SampleType::uint8, AlphaMode::straight, nullptr, ImageFill::uninitialised);
    std::memcpy(image.data(), canvas, image.byteSize());
    return image;
}

Image decodeStill(std::span<const std::uint8_t> file, std::uint32_t width, std::uint32_t height) {
    WebPDecoderConfig config{};
    if (libwebp().WebPInitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION) == 0 ||
        libwebp().WebPGetFeaturesInternal(file.data(), file.size(), &config.input,
                                          WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) {
        throw ConversionError::readFailed();
    }
    // The buffer below is sized from the demuxer's canvas, so a bitstream whose own size differs
    // is refused rather than decoded into a buffer of the wrong size.
    if (static_cast<std::uint32_t>(config.input.width) != width ||
        static_cast<std::uint32_t>(config.input.height) != height) {
        throw ConversionError::readFailed();
    }
    const bool alpha = config.input.has_alpha != 0;
    // A successful decode writes every pixel; a failed one throws and drops the image.
    Image image(width, height, alpha ? 4 : 3, SampleType::uint8,
                alpha ? AlphaMode::straight : AlphaMode::none, nullptr, ImageFill::uninitialised);
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    // libwebp writes straight into the image's rows using its stride and size, so no second copy
    // of the pixels is made.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.data();
    config.output.u.RGBA.stride = static_cast<int>(image.rowBytes());
    config.output.u.RGBA.size = image.byteSize();
    const VP8StatusCode status = libwebp().WebPDecode(file.data(), file.size(), &config);
    // Runs on success and failure alike, before the status is checked and the function possibly
    // throws.
    libwebp().WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        throw ConversionError::readFailed();
    }
    return image;
}

}  // namespace

DecodedPixels decodeWebP(std::span<const std::uint8_t> file) {
    const WebPData data{file.data(), file.size()};
    Demuxer demuxer(libwebpdemux().WebPDemuxInternal(&data, 0, nullptr,
                                                     WEBP_DEMUX_ABI_VERSION));  // refuses partial files
    if (demuxer == nullptr) {
        throw ConversionError::readFailed();
    }
    const std::uint32_t width = libwebpdemux().WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = libwebpdemux().WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
    const std::uint32_t flags = libwebpdemux().WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS);
    // The sizes are the container's canvas, checked before any pixel memory is reserved.
    if (!isAllowedImageSize(width, height)) {
        throw ConversionError::readFailed();
    }
    // An animation is composed on libwebp's own canvas before it is copied out.
    checkImageMemory(width, height, (flags & ANIMATION_FLAG) != 0 ? 8 : 4);
    DecodedPixels result;
    // The demuxer stays alive across both decode paths and the ICC read below.
    result.image = (flags & ANIMATION_FLAG) != 0 ? decodeFirstFrame(data, width, height)
                                                 : decodeStill(file, width, height);
    const std::vector<std::uint8_t> icc =
        (flags & ICCP_FLAG) != 0 ? iccChunk(demuxer.get()) : std::vector<std::uint8_t>{};
    result.image.setColorSpace(sourceColorSpace(icc, 3));
    return result;
}

}  // namespace ketro::decoding
