#include "codecs/jpeg/jpeg_decoder.h"

#include <algorithm>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/source_color_space.h"
#include "codecs/jpeg/jpeg_decompressor.h"

namespace ketro::decoding {

unsigned jpegScaleDenominator(std::uint64_t width, std::uint64_t height, std::uint32_t longEdge,
                              std::uint32_t shortEdge) noexcept {
    // The largest DCT scale-down that keeps at least twice the box: the resampler then starts
    // from at least twice the target size.
    if (longEdge == 0 || shortEdge == 0) {
        return 1;
    }
    const std::uint64_t longer = std::max(width, height);
    const std::uint64_t shorter = std::min(width, height);
    for (const unsigned denominator : {8u, 4u, 2u}) {
        const std::uint64_t scaledLonger = (longer + denominator - 1) / denominator;
        const std::uint64_t scaledShorter = (shorter + denominator - 1) / denominator;
        if (scaledLonger >= 2ULL * longEdge && scaledShorter >= 2ULL * shortEdge) {
            return denominator;
        }
    }
    return 1;
}

DecodedPixels decodeJPEG(std::span<const std::uint8_t> file, std::uint32_t longEdge,
                         std::uint32_t shortEdge) {
    JpegDecompressor decompressor;
    auto& cinfo = decompressor.info();
    auto& job = decompressor.job();
    job.file = file.data();
    job.fileSize = static_cast<unsigned long>(file.size());
    decompressor.run(&readJPEGHeaderStep);

    if (!isAllowedImageSize(cinfo.image_width, cinfo.image_height)) {
        throw ConversionError::readFailed();
    }
    int channels = 3;
    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo.out_color_space = JCS_GRAYSCALE;
            channels = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo.out_color_space = JCS_CMYK;
            channels = 4;
            cmyk = true;
            break;
        default:
            cinfo.out_color_space = JCS_RGB;
            break;
    }
    if (const unsigned denominator =
            jpegScaleDenominator(cinfo.image_width, cinfo.image_height, longEdge, shortEdge);
        denominator > 1) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = denominator;
    }
    decompressor.run(&calcJPEGOutputDimensionsStep);
    // A progressive file keeps every DCT coefficient (two bytes each, per component at full size
    // at most) until its last scan; the pixels, at the scaled size, come on top.
    const std::uint64_t coefficientBytes =
        cinfo.progressive_mode ? 2ULL * static_cast<std::uint64_t>(std::max(cinfo.num_components, 1)) : 0;
    checkImageMemory(cinfo.output_width, cinfo.output_height,
                     static_cast<std::uint64_t>(channels) + (cmyk ? 3 : 0),
                     imageBytes(cinfo.image_width, cinfo.image_height, coefficientBytes));
    // Every scanline is read below, or the decode fails and the image is dropped.
    Image image(cinfo.output_width, cinfo.output_height, channels, SampleType::uint8, AlphaMode::none,
                nullptr, ImageFill::uninitialised);
    job.pixels = image.data();
    job.rowBytes = image.rowBytes();
    decompressor.run(&readJPEGPixelsStep);
    if (cinfo.output_width != image.width() || cinfo.output_height != image.height() ||
        cinfo.output_components != channels) {
        throw ConversionError::readFailed();
    }

    const std::span<const std::uint8_t> icc(job.icc, job.iccSize);
    DecodedPixels result;
    if (cmyk) {
        // Adobe applications store CMYK inverted (0 = full ink) and say so with their APP14 marker.
        result.image =
            convertCMYKToRGB(std::move(image), sourceColorSpace(icc, 4), cinfo.saw_Adobe_marker != 0);
    } else {
        image.setColorSpace(sourceColorSpace(icc, channels));
        result.image = std::move(image);
    }
    return result;
}

}  // namespace ketro::decoding
