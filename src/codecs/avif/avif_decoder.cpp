#include "codecs/avif/avif_decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>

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

/// A decoder that reads as browsers and libheif do: libavif's strict checks are off, so a colour
/// item without its 'pixi' property, an alpha item without its 'ispe' and a clean aperture that is
/// not valid (which is then ignored) do not refuse the file. libavif's size limits (16384 x 16384
/// pixels, 32768 per side) stay: they are below the project's, which is checked after parsing too.
AvifDecoder openDecoder(std::span<const std::uint8_t> file) {
    AvifDecoder decoder(libavif().avifDecoderCreate());
    if (decoder == nullptr) {
        return decoder;
    }
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    decoder->ignoreExif = AVIF_TRUE;  // metadata is read separately
    decoder->ignoreXMP = AVIF_TRUE;
    if (libavif().avifDecoderSetIOMemory(decoder.get(), file.data(), file.size()) != AVIF_RESULT_OK) {
        decoder.reset();
    }
    return decoder;
}

/// The picture within the coded frame that the item's clean aperture ('clap') selects, in the
/// frame's own coordinates: the crop comes before the rotation and the mirror. None without a
/// clean aperture, or when its values do not select whole pixels within the frame (such a box is
/// ignored and the whole frame shown). The pixels are cropped after their conversion to RGB, so the
/// crop need not fall on the chroma samples' grid.
std::optional<avifCropRect> cleanApertureOf(const avifImage& image) {
    if ((image.transformFlags & AVIF_TRANSFORM_CLAP) == 0) {
        return std::nullopt;
    }
    avifCropRect rect{};
    avifDiagnostics diagnostics{};
    if (libavif().avifCropRectConvertCleanApertureBox(&rect, &image.clap, image.width, image.height,
                                                      AVIF_PIXEL_FORMAT_YUV444, &diagnostics) != AVIF_TRUE ||
        rect.width == 0 || rect.height == 0 || std::uint64_t{rect.x} + rect.width > image.width ||
        std::uint64_t{rect.y} + rect.height > image.height) {
        return std::nullopt;  // `cropped` reads inside the frame only
    }
    if (rect.x == 0 && rect.y == 0 && rect.width == image.width && rect.height == image.height) {
        return std::nullopt;
    }
    return rect;
}

/// The samples of `image` within `rect` (which lies inside it), as a new image.
Image cropped(const Image& image, const avifCropRect& rect) {
    Image result(rect.width, rect.height, image.channels(), image.sampleType(), image.alphaMode(), nullptr,
                 ImageFill::uninitialised);
    const std::size_t offset = image.bytesPerPixel() * rect.x;
    for (std::uint32_t y = 0; y < rect.height; ++y) {
        std::memcpy(result.row(y), image.row(rect.y + y) + offset, result.rowBytes());
    }
    return result;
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
    AvifDecoder decoder = openDecoder(file);
    if (decoder == nullptr) {
        throw ConversionError::readFailed();
    }
    decoder->maxThreads = static_cast<int>(std::min(threadBudget(), 2u));
    // libaom decodes silently; dav1d's default logger writes parse errors to stderr.
    decoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    if (libavif().avifDecoderParse(decoder.get()) != AVIF_RESULT_OK) {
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
    // libavif's YUV (and alpha) planes at full resolution, then the RGB pixels made from them,
    // and their cropped copy.
    const std::uint64_t sampleBytes = parsed->depth > 8 ? 2 : 1;
    const std::uint64_t cropCopy = cleanApertureOf(*parsed) ? 4 : 0;
    checkImageMemory(parsed->width, parsed->height, sampleBytes * (4 + 4 + cropCopy));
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
    if (const auto crop = cleanApertureOf(*frame)) {
        image = cropped(image, *crop);
    }
    image.setColorSpace(colorSpaceOf(*frame));
    DecodedPixels result;
    result.image = std::move(image);
    result.bitsPerComponent = deep ? 16 : 8;
    result.orientation = orientationOf(*frame);
    return result;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> avifPixelSize(std::span<const std::uint8_t> file) {
    const AvifDecoder decoder = openDecoder(file);
    if (decoder == nullptr || libavif().avifDecoderParse(decoder.get()) != AVIF_RESULT_OK ||
        decoder->image == nullptr) {
        return std::nullopt;
    }
    return std::pair{decoder->image->width, decoder->image->height};
}

}  // namespace ketro::decoding
