#include "codecs/raw/raw_preview.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/jpeg/jpeg_decompressor.h"
#include "codecs/raw/libraw.h"

namespace ketro {

namespace {

using ProcessedImage = LibRawProcessedImage;

void ignoreDataError(void* /*data*/, const char* /*file*/, const int /*offset*/) {}
void ignoreMemoryError(void* /*data*/, const char* /*file*/, const char* /*where*/) {}

// JPEG previews are read by the decompressor every JPEG read shares, so its rules hold here too:
// no message is printed, a progressive file of too many scans is refused, and a warning that means
// lost or made-up pixels fails the preview.
std::optional<Image> jpegPreview(const unsigned char* data, std::size_t size) {
    if (size == 0) {
        return std::nullopt;
    }
    decoding::JpegDecompressor decompressor;
    jpeg_decompress_struct& info = decompressor.info();
    decoding::JpegJob& job = decompressor.job();
    job.file = data;
    job.fileSize = static_cast<unsigned long>(size);
    if (!decompressor.tryRun(&decoding::readJPEGHeaderStep)) {
        return std::nullopt;
    }
    info.out_color_space = JCS_RGB;
    if (!decompressor.tryRun(&decoding::calcJPEGOutputDimensionsStep)) {
        return std::nullopt;
    }
    if (!isAllowedImageSize(info.output_width, info.output_height) || info.output_components != 3) {
        return std::nullopt;
    }
    // A progressive preview keeps every DCT coefficient until its last scan, beside the pixels.
    const std::uint64_t coefficientBytes =
        info.progressive_mode ? 2ULL * static_cast<std::uint64_t>(std::max(info.num_components, 1)) : 0;
    checkImageMemory(info.output_width, info.output_height, 3,
                     imageBytes(info.image_width, info.image_height, coefficientBytes));
    // Every scanline is read, or the preview is dropped.
    Image image(info.output_width, info.output_height, 3, SampleType::uint8, AlphaMode::none, nullptr,
                ImageFill::uninitialised);
    job.pixels = image.data();
    job.rowBytes = image.rowBytes();
    if (!decompressor.tryRun(&decoding::readJPEGPixelsStep)) {
        return std::nullopt;
    }
    return image;
}

std::optional<Image> bitmapPreview(const libraw_processed_image_t& thumb) {
    if ((thumb.colors != 1 && thumb.colors != 3) || (thumb.bits != 8 && thumb.bits != 16) ||
        !isAllowedImageSize(thumb.width, thumb.height)) {
        return std::nullopt;
    }
    const std::size_t bytes = thumb.bits / 8u;
    const std::size_t pixels = static_cast<std::size_t>(thumb.width) * thumb.height;
    if (thumb.data_size < pixels * thumb.colors * bytes) {
        return std::nullopt;
    }
    // The loop below writes three samples of every pixel.
    Image image(thumb.width, thumb.height, 3, thumb.bits == 8 ? SampleType::uint8 : SampleType::uint16,
                AlphaMode::none, nullptr, ImageFill::uninitialised);
    std::uint8_t* dst = image.data();
    const std::uint8_t* src = thumb.data;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            const std::size_t from = (thumb.colors == 1 ? 0 : static_cast<std::size_t>(c)) * bytes;
            std::memcpy(dst, src + from, bytes);
            dst += bytes;
        }
        src += thumb.colors * bytes;
    }
    return image;
}

}  // namespace

std::optional<RawPreview> readRawPreview(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    try {
        (void)libraw();
    } catch (const std::runtime_error&) {
        return std::nullopt;  // without LibRaw there is no preview
    }
    const LibRawHandle raw(libraw().libraw_init(0));
    if (!raw) {
        return std::nullopt;
    }
    libraw().libraw_set_dataerror_handler(raw.get(), ignoreDataError, nullptr);
    libraw().libraw_set_memerror_handler(raw.get(), ignoreMemoryError, nullptr);
    if (libraw().libraw_open_file(raw.get(), path.c_str()) != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    RawPreview preview;
    preview.flip = raw->sizes.flip;
    preview.rawWidth = raw->sizes.width;
    preview.rawHeight = raw->sizes.height;
    if (libraw().libraw_unpack_thumb(raw.get()) != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    int code = 0;
    const ProcessedImage thumb(libraw().libraw_dcraw_make_mem_thumb(raw.get(), &code));
    if (!thumb || code != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    std::optional<Image> image;
    try {
        if (thumb->type == LIBRAW_IMAGE_JPEG) {
            image = jpegPreview(thumb->data, thumb->data_size);
        } else if (thumb->type == LIBRAW_IMAGE_BITMAP) {
            image = bitmapPreview(*thumb);
        }
    } catch (const ConversionError&) {
        // A preview larger than the memory budget, or libjpeg unable to set up, is no preview.
        return std::nullopt;
    }
    if (!image) {
        return std::nullopt;
    }
    preview.image = std::move(*image);
    return preview;
}

}  // namespace ketro
