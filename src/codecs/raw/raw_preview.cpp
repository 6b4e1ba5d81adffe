#include "codecs/raw/raw_preview.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <jpeglib.h>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/jpeg/libjpeg.h"
#include "codecs/raw/libraw.h"

namespace ketro {

namespace {

using ProcessedImage = LibRawProcessedImage;

void ignoreDataError(void* /*data*/, const char* /*file*/, const int /*offset*/) {}
void ignoreMemoryError(void* /*data*/, const char* /*file*/, const char* /*where*/) {}

// ---- JPEG previews: libjpeg with a longjmp error manager. The two functions that call setjmp
// own no C++ objects; the decompressor itself is owned by JpegReader below.

void jpegSilence(j_common_ptr /*info*/, int /*level*/) {}

bool jpegReadHeader(jpeg_decompress_struct* info, const unsigned char* data, unsigned long size) {
    auto* error = reinterpret_cast<JpegJumpErrors*>(info->err);
    if (setjmp(error->jump) != 0) {
        return false;
    }
    jpeg_mem_src(info, data, size);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    info->out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(info);
    return true;
}

bool jpegReadPixels(jpeg_decompress_struct* info, unsigned char* pixels, std::size_t rowBytes) {
    auto* error = reinterpret_cast<JpegJumpErrors*>(info->err);
    if (setjmp(error->jump) != 0) {
        return false;
    }
    if (!jpeg_start_decompress(info)) {
        return false;
    }
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = pixels + rowBytes * info->output_scanline;
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            return false;
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

class JpegReader final {
  public:
    JpegReader() {
        info_.err = installJumpingErrors(error_);
        error_.manager.emit_message = jpegSilence;
        jpeg_create_decompress(&info_);
    }
    ~JpegReader() { jpeg_destroy_decompress(&info_); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    std::optional<Image> decode(const unsigned char* data, std::size_t size) {
        if (size == 0 || !jpegReadHeader(&info_, data, static_cast<unsigned long>(size))) {
            return std::nullopt;
        }
        if (!isAllowedImageSize(info_.output_width, info_.output_height) || info_.output_components != 3) {
            return std::nullopt;
        }
        // A progressive preview keeps every DCT coefficient until its last scan, beside the pixels.
        const std::uint64_t coefficientBytes =
            info_.progressive_mode ? 2ULL * static_cast<std::uint64_t>(std::max(info_.num_components, 1)) : 0;
        checkImageMemory(info_.output_width, info_.output_height, 3,
                         imageBytes(info_.image_width, info_.image_height, coefficientBytes));
        // Every scanline is read, or the preview is dropped.
        Image image(info_.output_width, info_.output_height, 3, SampleType::uint8, AlphaMode::none, nullptr,
                    ImageFill::uninitialised);
        if (!jpegReadPixels(&info_, image.data(), image.rowBytes())) {
            return std::nullopt;
        }
        return image;
    }

  private:
    JpegJumpErrors error_{};
    jpeg_decompress_struct info_{};
};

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
    const LibRawHandle raw(libraw_init(0));
    if (!raw) {
        return std::nullopt;
    }
    libraw_set_dataerror_handler(raw.get(), ignoreDataError, nullptr);
    libraw_set_memerror_handler(raw.get(), ignoreMemoryError, nullptr);
    if (libraw_open_file(raw.get(), path.c_str()) != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    RawPreview preview;
    preview.flip = raw->sizes.flip;
    preview.rawWidth = raw->sizes.width;
    preview.rawHeight = raw->sizes.height;
    if (libraw_unpack_thumb(raw.get()) != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    int code = 0;
    const ProcessedImage thumb(libraw_dcraw_make_mem_thumb(raw.get(), &code));
    if (!thumb || code != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    std::optional<Image> image;
    try {
        if (thumb->type == LIBRAW_IMAGE_JPEG) {
            JpegReader reader;
            image = reader.decode(thumb->data, thumb->data_size);
        } else if (thumb->type == LIBRAW_IMAGE_BITMAP) {
            image = bitmapPreview(*thumb);
        }
    } catch (const ConversionError&) {
        return std::nullopt;  // a preview larger than the memory budget is no preview
    }
    if (!image) {
        return std::nullopt;
    }
    preview.image = std::move(*image);
    return preview;
}

}  // namespace ketro
