#include "codecs/gif/gif_decoder.h"

#include <cstring>

#include <gif_lib.h>

#include "codecs/core/conversion_error.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/source_color_space.h"

namespace ketro::decoding {

namespace {

struct GifInput {
    std::span<const std::uint8_t> file;
    std::size_t position = 0;
};

extern "C" int readGifBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* input = static_cast<GifInput*>(gif->UserData);
    const std::size_t available = input->file.size() - input->position;
    const std::size_t count = std::min(available, static_cast<std::size_t>(std::max(length, 0)));
    std::memcpy(out, input->file.data() + input->position, count);
    input->position += count;
    return static_cast<int>(count);
}

class GifReader final {
  public:
    explicit GifReader(GifInput& input) {
        int error = 0;
        gif_ = DGifOpen(&input, &readGifBytes, &error);
        if (gif_ == nullptr) {
            throw ConversionError::readFailed();
        }
    }
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;
    ~GifReader() {
        int error = 0;
        DGifCloseFile(gif_, &error);
    }
    GifFileType* get() const noexcept { return gif_; }

  private:
    GifFileType* gif_ = nullptr;
};

void check(int status) {
    if (status != GIF_OK) {
        throw ConversionError::readFailed();
    }
}

// Reads records up to the first image descriptor; returns the transparent colour index of its
// graphic control extension, or NO_TRANSPARENT_COLOR.
int readUpToFirstImage(GifFileType* gif) {
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        check(DGifGetRecordType(gif, &record));
        if (record == IMAGE_DESC_RECORD_TYPE) {
            check(DGifGetImageDesc(gif));
            return transparent;
        }
        if (record != EXTENSION_RECORD_TYPE) {
            throw ConversionError::readFailed();  // terminator before any image
        }
        int code = 0;
        GifByteType* block = nullptr;
        check(DGifGetExtension(gif, &code, &block));
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                transparent = control.TransparentColor;
            }
        }
        while (block != nullptr) {
            check(DGifGetExtensionNext(gif, &block));
        }
    }
}

}  // namespace

DecodedPixels decodeGIF(std::span<const std::uint8_t> file) {
    GifInput input{file};
    GifReader reader(input);
    GifFileType* gif = reader.get();
    const auto width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    const auto height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    if (!isAllowedImageSize(width, height)) {
        throw ConversionError::readFailed();
    }
    const int transparent = readUpToFirstImage(gif);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colors = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colors == nullptr || colors->Colors == nullptr || frame.Width <= 0 || frame.Height <= 0 ||
        !isAllowedImageSize(static_cast<std::uint64_t>(frame.Width),
                            static_cast<std::uint64_t>(frame.Height))) {
        throw ConversionError::readFailed();
    }
    const bool coversCanvas = frame.Left == 0 && frame.Top == 0 &&
                              static_cast<std::uint32_t>(frame.Width) == width &&
                              static_cast<std::uint32_t>(frame.Height) == height;
    const bool alpha = transparent != NO_TRANSPARENT_COLOR || !coversCanvas;
    const int channels = alpha ? 4 : 3;
    // Parts of the canvas the first frame does not cover stay transparent.
    Image image(width, height, channels, SampleType::uint8, alpha ? AlphaMode::straight : AlphaMode::none);

    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    auto putLine = [&](int frameRow) {
        const long long y = static_cast<long long>(frame.Top) + frameRow;
        if (y < 0 || y >= static_cast<long long>(height)) {
            return;
        }
        std::uint8_t* row = image.row(static_cast<std::uint32_t>(y));
        for (int i = 0; i < frame.Width; ++i) {
            const long long x = static_cast<long long>(frame.Left) + i;
            const int index = line[static_cast<std::size_t>(i)];
            if (x < 0 || x >= static_cast<long long>(width) || index == transparent) {
                continue;
            }
            std::uint8_t* pixel = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            if (index < colors->ColorCount) {
                const GifColorType& color = colors->Colors[index];
                pixel[0] = color.Red;
                pixel[1] = color.Green;
                pixel[2] = color.Blue;
            }
            if (alpha) {
                pixel[3] = 255;
            }
        }
    };
    if (frame.Interlace) {
        constexpr int offsets[] = {0, 4, 2, 1};
        constexpr int steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int row = offsets[pass]; row < frame.Height; row += steps[pass]) {
                check(DGifGetLine(gif, line.data(), frame.Width));
                putLine(row);
            }
        }
    } else {
        for (int row = 0; row < frame.Height; ++row) {
            check(DGifGetLine(gif, line.data(), frame.Width));
            putLine(row);
        }
    }
    image.setColorSpace(sourceColorSpace({}, 3));
    DecodedPixels result;
    result.image = std::move(image);
    return result;
}

}  // namespace ketro::decoding
