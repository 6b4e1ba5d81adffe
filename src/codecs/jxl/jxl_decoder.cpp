#include "codecs/jxl/jxl_decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/icc_profile_check.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/source_color_space.h"
#include "codecs/jxl/libjxl.h"
#include "platform/thread_budget.h"

namespace ketro::decoding {

namespace {

void check(JxlDecoderStatus status) {
    if (status != JXL_DEC_SUCCESS) {
        throw ConversionError::readFailed();
    }
}

// The project's own named space for the common encoded profiles (so that sRGB sources compare
// equal to sRGB everywhere), or null when the pixels' profile is something else.
std::shared_ptr<const ColorSpace> namedSpaceOf(const JxlDecoder* decoder) {
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) !=
            JXL_DEC_SUCCESS ||
        encoding.white_point != JXL_WHITE_POINT_D65 ||
        encoding.transfer_function != JXL_TRANSFER_FUNCTION_SRGB) {
        return nullptr;
    }
    if (encoding.color_space == JXL_COLOR_SPACE_GRAY) {
        return ColorSpace::graySRGB();
    }
    if (encoding.color_space != JXL_COLOR_SPACE_RGB) {
        return nullptr;
    }
    if (encoding.primaries == JXL_PRIMARIES_SRGB) {
        return ColorSpace::sRGB();
    }
    if (encoding.primaries == JXL_PRIMARIES_P3) {
        return ColorSpace::displayP3();
    }
    return nullptr;
}

// The index of the extra channel holding the black ink of a CMYK picture; none without one.
std::optional<std::uint32_t> blackChannelOf(const JxlDecoder* decoder, const JxlBasicInfo& info) {
    for (std::uint32_t i = 0; i < info.num_extra_channels; ++i) {
        JxlExtraChannelInfo extra{};
        check(JxlDecoderGetExtraChannelInfo(decoder, i, &extra));
        if (extra.type == JXL_CHANNEL_BLACK) {
            return i;
        }
    }
    return std::nullopt;
}

ConversionError cmykRefusal(const char* why) {
    return ConversionError::writeFailed(std::string("This JPEG XL file holds a CMYK picture ") + why +
                                        ", so it cannot be converted.");
}

// The picture of a CMYK file: its cyan, magenta and yellow in the colour channels of `colors` (with
// alpha, straight, after them), its black in `black`, both stored as JPEG XL stores ink (0 is full
// ink), converted through the file's CMYK profile `icc` to sRGB of the same sample type.
Image cmykToRGB(const Image& colors, const Image& black, const std::vector<std::uint8_t>& icc) {
    auto space = ColorSpace::fromICC(icc);
    if (space == nullptr || space->model() != ColorModel::cmyk || !convertsToSRGB(*space)) {
        throw cmykRefusal("without a CMYK colour profile to convert its inks with");
    }
    const std::size_t bytes = bytesPerSample(colors.sampleType());
    const auto channels = static_cast<std::size_t>(colors.channels());
    Image cmyk(colors.width(), colors.height(), 4, colors.sampleType(), AlphaMode::none, nullptr,
               ImageFill::uninitialised);  // every sample is copied below
    for (std::uint32_t y = 0; y < colors.height(); ++y) {
        const std::uint8_t* in = colors.row(y);
        const std::uint8_t* k = black.row(y);
        std::uint8_t* out = cmyk.row(y);
        for (std::uint32_t x = 0; x < colors.width(); ++x) {
            std::memcpy(out + std::size_t{x} * 4 * bytes, in + x * channels * bytes, 3 * bytes);
            std::memcpy(out + (std::size_t{x} * 4 + 3) * bytes, k + std::size_t{x} * bytes, bytes);
        }
    }
    Image rgb = convertCMYKToRGB(std::move(cmyk), std::move(space), true);
    if (!colors.hasAlpha()) {
        return rgb;
    }
    Image rgba(colors.width(), colors.height(), 4, colors.sampleType(), AlphaMode::straight, rgb.colorSpace(),
               ImageFill::uninitialised);  // every sample is copied below
    for (std::uint32_t y = 0; y < colors.height(); ++y) {
        for (std::uint32_t x = 0; x < colors.width(); ++x) {
            std::memcpy(rgba.row(y) + std::size_t{x} * 4 * bytes, rgb.row(y) + std::size_t{x} * 3 * bytes,
                        3 * bytes);
            std::memcpy(rgba.row(y) + (std::size_t{x} * 4 + 3) * bytes,
                        colors.row(y) + (x * channels + 3) * bytes, bytes);
        }
    }
    return rgba;
}

}  // namespace

DecodedPixels decodeJXL(std::span<const std::uint8_t> file) {
    JxlDecoderHandle decoder(JxlDecoderCreate(nullptr));
    JxlRunnerHandle runner(JxlThreadParallelRunnerCreate(
        nullptr, std::min<std::size_t>(JxlThreadParallelRunnerDefaultNumWorkerThreads(), threadBudget())));
    if (decoder == nullptr || runner == nullptr) {
        throw ConversionError::readFailed();
    }
    check(JxlDecoderSubscribeEvents(decoder.get(),
                                    JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE));
    check(JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()));
    // libjxl turns the pixels by the codestream orientation itself, so the orientation is then 1.
    check(JxlDecoderSetKeepOrientation(decoder.get(), JXL_FALSE));
    // The input is deliberately left open: a truncated file then ends in JXL_DEC_NEED_MORE_INPUT,
    // whereas a closed input makes libjxl report the missing bytes on stderr.
    check(JxlDecoderSetInput(decoder.get(), file.data(), file.size()));

    JxlBasicInfo info{};
    JxlPixelFormat format{};
    Image image;
    std::optional<std::uint32_t> blackChannel;
    Image black;
    std::vector<std::uint8_t> icc;
    std::shared_ptr<const ColorSpace> space;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BASIC_INFO) {
            check(JxlDecoderGetBasicInfo(decoder.get(), &info));
            const bool transposed = info.orientation >= JXL_ORIENT_TRANSPOSE;
            const std::uint32_t width = transposed ? info.ysize : info.xsize;
            const std::uint32_t height = transposed ? info.xsize : info.ysize;
            if (!isAllowedImageSize(width, height) ||
                (info.num_color_channels != 1 && info.num_color_channels != 3)) {
                throw ConversionError::readFailed();
            }
            const bool alpha = info.alpha_bits > 0;
            const bool deep = info.bits_per_sample > 8;
            const int channels = static_cast<int>(info.num_color_channels) + (alpha ? 1 : 0);
            blackChannel = blackChannelOf(decoder.get(), info);
            if (blackChannel && (info.num_color_channels != 3 || info.alpha_premultiplied != 0)) {
                throw cmykRefusal(info.num_color_channels != 3 ? "without its three colour inks"
                                                               : "with premultiplied transparency");
            }
            // libjxl keeps a 32-bit float plane per channel besides the pixels handed out; a header
            // may claim any size in a few bytes, so the claim is weighed before libjxl allocates. A
            // CMYK picture also needs its black plane, the CMYK pixels and their RGB conversion.
            const std::uint64_t libraryBytes =
                4ULL * (std::uint64_t{info.num_color_channels} + info.num_extra_channels);
            const std::uint64_t cmykSamples = blackChannel ? 1 + 4 + static_cast<std::uint64_t>(channels) : 0;
            checkImageMemory(
                width, height,
                libraryBytes + (static_cast<std::uint64_t>(channels) + cmykSamples) * (deep ? 2 : 1));
            format = {static_cast<std::uint32_t>(channels), deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                      JXL_NATIVE_ENDIAN, 0};
            if (blackChannel) {
                black =
                    Image(width, height, 1, deep ? SampleType::uint16 : SampleType::uint8, AlphaMode::none,
                          nullptr, ImageFill::uninitialised);  // libjxl writes every sample
            }
            AlphaMode alphaMode = AlphaMode::none;
            if (alpha) {
                alphaMode = info.alpha_premultiplied != 0 ? AlphaMode::premultiplied : AlphaMode::straight;
            }
            // The whole buffer is handed to libjxl as the output buffer, and the decode returns only
            // once the full image is in it.
            image = Image(width, height, channels, deep ? SampleType::uint16 : SampleType::uint8, alphaMode,
                          nullptr, ImageFill::uninitialised);
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            space = namedSpaceOf(decoder.get());
            std::size_t size = 0;
            if (space == nullptr &&
                JxlDecoderGetICCProfileSize(decoder.get(), &format, JXL_COLOR_PROFILE_TARGET_DATA, &size) ==
                    JXL_DEC_SUCCESS &&
                size > 0) {
                icc.resize(size);
                if (JxlDecoderGetColorAsICCProfile(decoder.get(), &format, JXL_COLOR_PROFILE_TARGET_DATA,
                                                   icc.data(), size) != JXL_DEC_SUCCESS) {
                    icc.clear();
                }
            }
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t size = 0;
            if (image.empty() ||
                JxlDecoderImageOutBufferSize(decoder.get(), &format, &size) != JXL_DEC_SUCCESS ||
                size != image.byteSize()) {
                throw ConversionError::readFailed();
            }
            check(JxlDecoderSetImageOutBuffer(decoder.get(), &format, image.data(), size));
            if (blackChannel) {
                JxlPixelFormat blackFormat = format;
                blackFormat.num_channels = 1;
                if (JxlDecoderExtraChannelBufferSize(decoder.get(), &blackFormat, &size, *blackChannel) !=
                        JXL_DEC_SUCCESS ||
                    size != black.byteSize()) {
                    throw ConversionError::readFailed();
                }
                check(JxlDecoderSetExtraChannelBuffer(decoder.get(), &blackFormat, black.data(), size,
                                                      *blackChannel));
            }
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break;  // the first frame is enough
        } else {
            // JXL_DEC_ERROR, JXL_DEC_NEED_MORE_INPUT (truncated) or a success without any image.
            throw ConversionError::readFailed();
        }
    }
    DecodedPixels result;
    if (blackChannel) {
        result.image = cmykToRGB(image, black, icc);
    } else {
        image.setColorSpace(
            space != nullptr ? space : sourceColorSpace(icc, static_cast<int>(info.num_color_channels)));
        result.image = std::move(image);
    }
    result.bitsPerComponent = info.bits_per_sample > 8 ? 16 : 8;
    result.orientation = 1;
    return result;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> jxlPixelSize(std::span<const std::uint8_t> file) {
    const JxlDecoderHandle decoder(JxlDecoderCreate(nullptr));
    if (decoder == nullptr ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(decoder.get(), JXL_FALSE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), file.data(), file.size()) != JXL_DEC_SUCCESS) {
        return std::nullopt;
    }
    JxlBasicInfo info{};
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO ||
        JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
        return std::nullopt;
    }
    if (info.orientation >= JXL_ORIENT_TRANSPOSE) {
        return std::pair{info.ysize, info.xsize};
    }
    return std::pair{info.xsize, info.ysize};
}

}  // namespace ketro::decoding
