#include "codecs/jxl/jxl_decoder.h"

#include <algorithm>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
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
            // libjxl keeps a 32-bit float plane per channel besides the pixels handed out; a header
            // may claim any size in a few bytes, so the claim is weighed before libjxl allocates.
            const std::uint64_t libraryBytes =
                4ULL * (std::uint64_t{info.num_color_channels} + info.num_extra_channels);
            checkImageMemory(width, height,
                             libraryBytes + static_cast<std::uint64_t>(channels) * (deep ? 2 : 1));
            format = {static_cast<std::uint32_t>(channels), deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                      JXL_NATIVE_ENDIAN, 0};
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
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break;  // the first frame is enough
        } else {
            // JXL_DEC_ERROR, JXL_DEC_NEED_MORE_INPUT (truncated) or a success without any image.
            throw ConversionError::readFailed();
        }
    }
    image.setColorSpace(space != nullptr ? space
                                         : sourceColorSpace(icc, static_cast<int>(info.num_color_channels)));
    DecodedPixels result;
    result.image = std::move(image);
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
