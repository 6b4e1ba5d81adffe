#include "codecs/avif/avif_decoder.h"

#include <algorithm>

#include "codecs/avif/avif_coded_size.h"
#include "codecs/avif/libavif.h"
#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/source_color_space.h"
#include "platform/thread_budget.h"

namespace ketro::decoding {

namespace {

using AvifDecoder = AvifDecoderHandle;

// The EXIF orientation that shows the stored pixels as the container's irot (quarter turns
// anti-clockwise) followed by imir (mode 0 exchanges top and bottom, mode 1 left and right) do.
std::uint32_t orientationOf(const avifImage& image) {
    constexpr std::uint32_t rotateOnly[4] = {1, 8, 3, 6};
    constexpr std::uint32_t rotateThenFlipTopBottom[4] = {4, 5, 2, 7};
    constexpr std::uint32_t rotateThenFlipLeftRight[4] = {2, 7, 4, 5};
    const unsigned turns = (image.transformFlags & AVIF_TRANSFORM_IROT) != 0 ? image.irot.angle % 4u : 0u;
    if ((image.transformFlags & AVIF_TRANSFORM_IMIR) == 0) {
        return rotateOnly[turns];
    }
    return image.imir.mode == 0 ? rotateThenFlipTopBottom[turns] : rotateThenFlipLeftRight[turns];
}

std::shared_ptr<const ColorSpace> colorSpaceOf(const avifImage& image) {
    if (image.icc.size > 0 && image.icc.data != nullptr) {
        return sourceColorSpace({image.icc.data, image.icc.size}, 3);
    }
    if (image.colorPrimaries == AVIF_COLOR_PRIMARIES_SMPTE432) {
        return ColorSpace::displayP3();
    }
    return ColorSpace::sRGB();
}

}  // namespace

DecodedPixels decodeAVIF(std::span<const std::uint8_t> file) {
    AvifDecoder decoder(libavif().avifDecoderCreate());
    if (decoder == nullptr) {
        throw ConversionError::readFailed();
    }
    decoder->maxThreads = static_cast<int>(std::min(threadBudget(), 2u));
    // libaom decodes silently; dav1d's default logger writes parse errors to stderr.
    decoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    // libavif's own size limits (16384 x 16384 pixels, 32768 per side) stay: they are below the
    // project's, and the size is checked against the project's limit after parsing as well.
    decoder->ignoreExif = AVIF_TRUE;  // metadata is read separately
    decoder->ignoreXMP = AVIF_TRUE;
    if (libavif().avifDecoderSetIOMemory(decoder.get(), file.data(), file.size()) != AVIF_RESULT_OK ||
        libavif().avifDecoderParse(decoder.get()) != AVIF_RESULT_OK) {
        throw ConversionError::readFailed();
    }
    const avifImage* parsed = decoder->image;
    if (parsed == nullptr || !isAllowedImageSize(parsed->width, parsed->height)) {
        throw ConversionError::readFailed();
    }
    // The size box is only a claim: libavif takes it as the picture's size and reads the decoded
    // planes, which have the size the AV1 sequence header codes, as if they had that size. A claim
    // larger than any frame the coded data can hold marks a damaged or crafted file.
    if (const auto coded = avifPrimaryCodedSize(file);
        coded && (parsed->width > coded->width || parsed->height > coded->height)) {
        throw ConversionError::readFailed();
    }
    // libavif's YUV (and alpha) planes at full resolution, then the RGB pixels made from them.
    const std::uint64_t sampleBytes = parsed->depth > 8 ? 2 : 1;
    checkImageMemory(parsed->width, parsed->height, sampleBytes * (4 + 4));
    if (libavif().avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK) {
        throw ConversionError::readFailed();
    }
    avifImage* frame = decoder->image;
    if (frame == nullptr || !isAllowedImageSize(frame->width, frame->height)) {
        throw ConversionError::readFailed();
    }
    const bool alpha = frame->alphaPlane != nullptr;
    const bool deep = frame->depth > 8;
    // A successful conversion writes every pixel; a failed one throws and drops the image.
    Image image(frame->width, frame->height, alpha ? 4 : 3, deep ? SampleType::uint16 : SampleType::uint8,
                alpha ? AlphaMode::straight : AlphaMode::none, nullptr, ImageFill::uninitialised);
    avifRGBImage rgb;
    libavif().avifRGBImageSetDefaults(&rgb, frame);
    rgb.depth = deep ? 16 : 8;
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.alphaPremultiplied = AVIF_FALSE;
    rgb.pixels = image.data();
    rgb.rowBytes = static_cast<std::uint32_t>(image.rowBytes());
    if (libavif().avifImageYUVToRGB(frame, &rgb) != AVIF_RESULT_OK) {
        throw ConversionError::readFailed();
    }
    image.setColorSpace(colorSpaceOf(*frame));
    DecodedPixels result;
    result.image = std::move(image);
    result.bitsPerComponent = deep ? 16 : 8;
    result.orientation = orientationOf(*frame);
    return result;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> avifPixelSize(std::span<const std::uint8_t> file) {
    const AvifDecoder decoder(libavif().avifDecoderCreate());
    if (decoder == nullptr) {
        return std::nullopt;
    }
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    if (libavif().avifDecoderSetIOMemory(decoder.get(), file.data(), file.size()) != AVIF_RESULT_OK ||
        libavif().avifDecoderParse(decoder.get()) != AVIF_RESULT_OK || decoder->image == nullptr) {
        return std::nullopt;
    }
    return std::pair{decoder->image->width, decoder->image->height};
}

}  // namespace ketro::decoding
