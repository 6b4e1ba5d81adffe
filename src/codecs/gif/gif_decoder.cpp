#include "codecs/gif/gif_decoder.h"

#include <algorithm>
#include <cstdint>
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

/// A rectangle on the logical screen, in pixels.
struct Area {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    [[nodiscard]] bool empty() const noexcept { return right <= left || bottom <= top; }
};

// Frames read for the covered area; a file with more paints no more than their union here.
constexpr int kMaxFramesSurveyed = 1 << 16;

/// The part of the logical screen that the file's frames cover: the union of their rectangles,
/// found by reading each image descriptor and skipping its coded data without decoding it, then
/// clipped to the screen. A screen size is a claim the coded data need not back (a 1 KB file may
/// claim 22000 x 22000); pixels no frame ever paints are transparent in every frame, so the
/// picture leaves them out. Frames after a damaged record are not looked at. giflib keeps a
/// descriptor (with its colour table) per frame until the reader closes: no more than the file's
/// own bytes.
Area coveredArea(std::span<const std::uint8_t> file, std::uint32_t screenWidth, std::uint32_t screenHeight) {
    GifInput input{file};
    GifReader reader(input);
    GifFileType* gif = reader.get();
    Area covered{};
    bool any = false;
    for (int frames = 0; frames < kMaxFramesSurveyed;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK || record == TERMINATE_RECORD_TYPE) {
            break;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) {
                break;
            }
            const GifImageDesc& frame = gif->Image;
            const Area area{frame.Left, frame.Top, std::int64_t{frame.Left} + frame.Width,
                            std::int64_t{frame.Top} + frame.Height};
            if (!any) {
                covered = area;
                any = true;
            } else {
                covered = {std::min(covered.left, area.left), std::min(covered.top, area.top),
                           std::max(covered.right, area.right), std::max(covered.bottom, area.bottom)};
            }
            ++frames;
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) {
                break;
            }
            while (block != nullptr) {
                if (DGifGetCodeNext(gif, &block) != GIF_OK) {
                    block = nullptr;
                    frames = kMaxFramesSurveyed;
                }
            }
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
                break;
            }
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    block = nullptr;
                    frames = kMaxFramesSurveyed;
                }
            }
        } else {
            break;
        }
    }
    if (!any) {
        return {};
    }
    return {std::max<std::int64_t>(covered.left, 0), std::max<std::int64_t>(covered.top, 0),
            std::min<std::int64_t>(covered.right, screenWidth),
            std::min<std::int64_t>(covered.bottom, screenHeight)};
}

}  // namespace

DecodedPixels decodeGIF(std::span<const std::uint8_t> file) {
    GifInput input{file};
    GifReader reader(input);
    GifFileType* gif = reader.get();
    const auto screenWidth = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    const auto screenHeight = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    if (!isAllowedImageSize(screenWidth, screenHeight)) {
        throw ConversionError::readFailed();
    }
    const Area canvas = coveredArea(file, screenWidth, screenHeight);
    if (canvas.empty()) {
        throw ConversionError::readFailed();  // no frame paints any pixel of the screen
    }
    const auto width = static_cast<std::uint32_t>(canvas.right - canvas.left);
    const auto height = static_cast<std::uint32_t>(canvas.bottom - canvas.top);
    const int transparent = readUpToFirstImage(gif);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colors = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colors == nullptr || colors->Colors == nullptr || frame.Width <= 0 || frame.Height <= 0 ||
        !isAllowedImageSize(static_cast<std::uint64_t>(frame.Width),
                            static_cast<std::uint64_t>(frame.Height))) {
        throw ConversionError::readFailed();
    }
    const bool coversCanvas = frame.Left <= canvas.left && frame.Top <= canvas.top &&
                              std::int64_t{frame.Left} + frame.Width >= canvas.right &&
                              std::int64_t{frame.Top} + frame.Height >= canvas.bottom;
    const bool alpha = transparent != NO_TRANSPARENT_COLOR || !coversCanvas;
    const int channels = alpha ? 4 : 3;
    // Parts of the canvas the first frame does not cover stay transparent.
    Image image(width, height, channels, SampleType::uint8, alpha ? AlphaMode::straight : AlphaMode::none);

    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    auto putLine = [&](int frameRow) {
        const long long y = static_cast<long long>(frame.Top) + frameRow - canvas.top;
        if (y < 0 || y >= static_cast<long long>(height)) {
            return;
        }
        std::uint8_t* row = image.row(static_cast<std::uint32_t>(y));
        for (int i = 0; i < frame.Width; ++i) {
            const long long x = static_cast<long long>(frame.Left) + i - canvas.left;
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
