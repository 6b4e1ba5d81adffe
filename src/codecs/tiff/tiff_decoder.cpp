#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <vector>

#include <tiffio.h>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/property_lookup.h"
#include "codecs/decoding/regular_file.h"
#include "codecs/decoding/source_color_space.h"
#include "codecs/tiff/cielab_pixels.h"
#include "codecs/tiff/libtiff.h"
#include "codecs/tiff/tiff_decoder.h"
#include "codecs/tiff/tiff_layout.h"
#include "platform/default_init_allocator.h"

namespace ketro {

namespace {

// The colour channels of a layout the direct reader handles: 1 grey, 3 RGB or CIELab, 4 CMYK; 0
// otherwise.
int directColorChannels(const TiffLayout& layout) {
    if (layout.bitsPerSample != 8 && layout.bitsPerSample != 16) {
        return 0;
    }
    if (layout.sampleFormat != SAMPLEFORMAT_UINT && layout.sampleFormat != SAMPLEFORMAT_VOID) {
        return 0;
    }
    if (layout.compression == COMPRESSION_OJPEG) {
        return 0;
    }
    int colors = 0;
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            colors = 1;
            break;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_CIELAB:
            colors = 3;
            break;
        case PHOTOMETRIC_YCBCR:
            // libjpeg converts JPEG-compressed YCbCr to RGB; other YCbCr goes to the RGBA reader.
            colors = layout.compression == COMPRESSION_JPEG && layout.bitsPerSample == 8 ? 3 : 0;
            break;
        case PHOTOMETRIC_SEPARATED:
            colors = layout.inkSet == INKSET_CMYK ? 4 : 0;
            break;
        default:
            return 0;
    }
    return layout.samplesPerPixel >= colors ? colors : 0;
}

// Copies the samples of `pixels` pixels: source sample s of each pixel (stride `sourceStride`)
// goes to output channel map[s] (stride `outChannels`), skipped when negative.
template <typename T>
void placeSamples(const std::uint8_t* source, std::size_t sourceStride, const std::vector<int>& map,
                  std::uint8_t* out, std::size_t outChannels, std::size_t pixels) {
    const auto* in = reinterpret_cast<const T*>(source);
    auto* dest = reinterpret_cast<T*>(out);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t s = 0; s < map.size(); ++s) {
            if (map[s] >= 0) {
                dest[p * outChannels + static_cast<std::size_t>(map[s])] = in[p * sourceStride + s];
            }
        }
    }
}

class DirectReader final {
  public:
    DirectReader(TIFF* tif, const TiffLayout& layout, Image& image, std::vector<int> sampleMap)
        : tif_(tif),
          layout_(layout),
          image_(image),
          map_(std::move(sampleMap)),
          bytes_(layout.bitsPerSample / 8u) {}

    void read() {
        const bool separate = layout_.planar == PLANARCONFIG_SEPARATE && layout_.samplesPerPixel > 1;
        if (!separate) {
            readPlane(0, layout_.samplesPerPixel, map_);
            return;
        }
        for (std::uint16_t s = 0; s < layout_.samplesPerPixel; ++s) {
            if (map_[s] >= 0) {
                readPlane(s, 1, std::vector<int>{map_[s]});
            }
        }
    }

  private:
    void place(const std::uint8_t* source, std::size_t stride, const std::vector<int>& map, std::uint32_t x,
               std::uint32_t y, std::size_t pixels) {
        std::uint8_t* out = image_.row(y) + std::size_t{x} * image_.bytesPerPixel();
        const auto channels = static_cast<std::size_t>(image_.channels());
        if (bytes_ == 2) {
            placeSamples<std::uint16_t>(source, stride, map, out, channels, pixels);
        } else {
            placeSamples<std::uint8_t>(source, stride, map, out, channels, pixels);
        }
    }

    void readPlane(std::uint16_t plane, std::size_t stride, const std::vector<int>& map) {
        if (layout_.tiled) {
            readTiles(plane, stride, map);
        } else {
            readStrips(plane, stride, map);
        }
    }

    void readStrips(std::uint16_t plane, std::size_t stride, const std::vector<int>& map) {
        const tmsize_t expected = static_cast<tmsize_t>(std::size_t{layout_.width} * stride * bytes_);
        if (libtiff().TIFFScanlineSize(tif_) != expected || expected > kMaxChunkBytes) {
            throw ConversionError::readFailed();
        }
        std::vector<std::uint8_t> line(static_cast<std::size_t>(expected));
        for (std::uint32_t y = 0; y < layout_.height; ++y) {
            if (libtiff().TIFFReadScanline(tif_, line.data(), y, plane) != 1) {
                throw ConversionError::readFailed();
            }
            place(line.data(), stride, map, 0, y, layout_.width);
        }
    }

    void readTiles(std::uint16_t plane, std::size_t stride, const std::vector<int>& map) {
        std::uint32_t tileWidth = 0;
        std::uint32_t tileHeight = 0;
        if (libtiff().TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
            libtiff().TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight) != 1 || tileWidth == 0 ||
            tileHeight == 0) {
            throw ConversionError::readFailed();
        }
        const std::uint64_t expected = std::uint64_t{tileWidth} * tileHeight * stride * bytes_;
        if (expected > static_cast<std::uint64_t>(kMaxChunkBytes) ||
            libtiff().TIFFTileSize(tif_) != static_cast<tmsize_t>(expected)) {
            throw ConversionError::readFailed();
        }
        // The tile buffer is held beside the whole image; a tile may claim far more than the image.
        checkImageMemory(tileWidth, tileHeight, stride * bytes_, image_.byteSize());
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(expected));
        const std::size_t tileRowBytes = std::size_t{tileWidth} * stride * bytes_;
        for (std::uint32_t y = 0; y < layout_.height; y += tileHeight) {
            for (std::uint32_t x = 0; x < layout_.width; x += tileWidth) {
                if (libtiff().TIFFReadTile(tif_, tile.data(), x, y, 0, plane) < 0) {
                    throw ConversionError::readFailed();
                }
                const std::uint32_t rows = std::min(tileHeight, layout_.height - y);
                const std::uint32_t columns = std::min(tileWidth, layout_.width - x);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    place(tile.data() + tileRowBytes * r, stride, map, x, y + r, columns);
                }
            }
        }
    }

    TIFF* tif_;
    const TiffLayout& layout_;
    Image& image_;
    std::vector<int> map_;
    std::size_t bytes_;
};

void invertSamples(Image& image, int channel) {
    const auto channels = static_cast<std::size_t>(image.channels());
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        for (std::size_t x = 0; x < image.width(); ++x) {
            if (image.sampleType() == SampleType::uint16) {
                auto& v = image.rowAs<std::uint16_t>(y)[x * channels + static_cast<std::size_t>(channel)];
                v = static_cast<std::uint16_t>(65535 - v);
            } else {
                auto& v = image.row(y)[x * channels + static_cast<std::size_t>(channel)];
                v = static_cast<std::uint8_t>(255 - v);
            }
        }
    }
}

/// The bytes the pixels of an uncompressed directory take up in the file (saturating); 0 for
/// compressed data, whose size says little about the pixels'.
std::uint64_t uncompressedPixelBytes(TIFF* tif, const TiffLayout& layout) {
    if (layout.compression != COMPRESSION_NONE) {
        return 0;
    }
    if (layout.tiled) {
        return imageBytes(libtiff().TIFFTileSize64(tif), libtiff().TIFFNumberOfTiles(tif), 1);
    }
    const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
    return imageBytes(libtiff().TIFFScanlineSize64(tif), layout.height,
                      separate ? layout.samplesPerPixel : 1);
}

struct TiffPixels {
    Image image;
    int bitsPerComponent = 8;
};

// Layouts with 8 or 16 unsigned bits per sample, read at their own depth.
TiffPixels readDirect(TIFF* tif, const TiffLayout& layout, int colors) {
    if (layout.photometric == PHOTOMETRIC_YCBCR &&
        libtiff().TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) {
        throw ConversionError::readFailed();
    }
    const bool hasAlpha =
        colors != 4 && layout.samplesPerPixel > colors && layout.extraCount > 0 &&
        (layout.firstExtra == EXTRASAMPLE_ASSOCALPHA || layout.firstExtra == EXTRASAMPLE_UNASSALPHA);
    const int channels = colors + (hasAlpha ? 1 : 0);
    const AlphaMode alpha = !hasAlpha                                     ? AlphaMode::none
                            : layout.firstExtra == EXTRASAMPLE_ASSOCALPHA ? AlphaMode::premultiplied
                                                                          : AlphaMode::straight;
    const bool deep = layout.bitsPerSample == 16;
    // Every channel of every pixel is mapped from a sample of the file, and the strips or tiles
    // cover every row and column; a read that falls short throws.
    Image image(layout.width, layout.height, channels, deep ? SampleType::uint16 : SampleType::uint8, alpha,
                nullptr, ImageFill::uninitialised);
    std::vector<int> map(layout.samplesPerPixel, -1);
    for (int c = 0; c < channels; ++c) {
        map[static_cast<std::size_t>(c)] = c;
    }
    DirectReader(tif, layout, image, std::move(map)).read();
    if (layout.photometric == PHOTOMETRIC_MINISWHITE) {
        invertSamples(image, 0);
    }
    TiffPixels pixels;
    pixels.bitsPerComponent = deep ? 16 : 8;
    if (colors == 4) {
        pixels.image =
            decoding::convertCMYKToRGB(std::move(image), decoding::sourceColorSpace(layout.icc, 4), false);
    } else if (layout.photometric == PHOTOMETRIC_CIELAB) {
        // The photometric interpretation alone says what the samples mean; an embedded profile
        // (often the RGB space the picture came from) is not applied to them.
        pixels.image = convertCIELabToSRGB(image);
    } else {
        image.setColorSpace(decoding::sourceColorSpace(layout.icc, colors));
        pixels.image = std::move(image);
    }
    return pixels;
}

class RGBAImage final {
  public:
    RGBAImage() = default;
    RGBAImage(const RGBAImage&) = delete;
    RGBAImage& operator=(const RGBAImage&) = delete;
    ~RGBAImage() {
        if (begun_) {
            libtiff().TIFFRGBAImageEnd(&image_);
        }
    }
    bool begin(TIFF* tif) {
        char message[1024] = {};
        begun_ = libtiff().TIFFRGBAImageOK(tif, message) == 1 &&
                 libtiff().TIFFRGBAImageBegin(&image_, tif, 0, message) == 1;
        return begun_;
    }
    TIFFRGBAImage& get() noexcept { return image_; }

  private:
    TIFFRGBAImage image_{};
    bool begun_ = false;
};

// Everything else libtiff's RGBA reader understands, at 8 bits. The reader is asked for the
// file's own orientation, so it neither flips nor turns: the orientation is reported instead.
TiffPixels readThroughRGBA(TIFF* tif, const TiffLayout& layout) {
    RGBAImage rgba;
    if (!rgba.begin(tif)) {
        throw ConversionError::readFailed();
    }
    TIFFRGBAImage& reader = rgba.get();
    reader.req_orientation = reader.orientation;
    if (reader.width != layout.width || reader.height != layout.height) {
        throw ConversionError::readFailed();
    }
    const bool grey =
        layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE;
    const bool hasAlpha = reader.alpha != 0;
    const int colors = grey ? 1 : 3;
    const int channels = colors + (hasAlpha ? 1 : 0);
    // The raster is allocated only after the size check. Neither it nor the image is cleared:
    // the reader fills every raster pixel (a failed strip makes the decode fail), and every image
    // pixel is copied from it.
    Image image(layout.width, layout.height, channels, SampleType::uint8,
                hasAlpha ? AlphaMode::premultiplied : AlphaMode::none, nullptr, ImageFill::uninitialised);
    std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> raster(std::size_t{layout.width} *
                                                                           layout.height);
    if (libtiff().TIFFRGBAImageGet(&reader, raster.data(), layout.width, layout.height) != 1) {
        throw ConversionError::readFailed();
    }
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        std::uint8_t* out = image.row(y);
        const std::uint32_t* in = raster.data() + std::size_t{y} * layout.width;
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            const std::uint32_t value = in[x];
            if (grey) {
                *out++ = static_cast<std::uint8_t>(TIFFGetR(value));
            } else {
                *out++ = static_cast<std::uint8_t>(TIFFGetR(value));
                *out++ = static_cast<std::uint8_t>(TIFFGetG(value));
                *out++ = static_cast<std::uint8_t>(TIFFGetB(value));
            }
            if (hasAlpha) {
                *out++ = static_cast<std::uint8_t>(TIFFGetA(value));
            }
        }
    }
    const bool profileApplies = grey || layout.photometric == PHOTOMETRIC_RGB ||
                                layout.photometric == PHOTOMETRIC_PALETTE ||
                                layout.photometric == PHOTOMETRIC_YCBCR;
    image.setColorSpace(decoding::sourceColorSpace(
        profileApplies ? std::span<const std::uint8_t>(layout.icc) : std::span<const std::uint8_t>(),
        colors));
    TiffPixels pixels;
    pixels.image = std::move(image);
    return pixels;
}

}  // namespace

DecodedImage decodeTIFF(const std::filesystem::path& path) {
    decoding::RegularFile file = decoding::RegularFile::open(path);
    TiffMessages messages;
    TiffOptions options = silentTiffOptions(messages);
    if (options == nullptr) {
        throw ConversionError::readFailed();
    }
    libtiff().TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), maxTiffAllocation());
    // "rm": no memory mapping, so a file truncated by someone else cannot raise SIGBUS.
    TiffHandle tif(libtiff().TIFFFdOpenExt(file.fd(), path.c_str(), "rm", options.get()));
    if (tif == nullptr) {
        throw ConversionError::readFailed();
    }
    const std::uint64_t fileBytes = file.size();
    (void)file.release();  // TIFFClose closes the descriptor now

    const TiffLayout layout = readLayout(tif.get());
    // A compression this libtiff cannot decode fails only at the first strip, after the pixels are
    // allocated: refused here, before anything of the claimed size exists.
    if (!isAllowedImageSize(layout.width, layout.height) || messages.error ||
        libtiff().TIFFIsCODECConfigured(layout.compression) == 0) {
        throw ConversionError::readFailed();
    }
    // Uncompressed pixels cannot take up more than the file: a claim they do is refused before the
    // pixels are allocated (libtiff would fail at the first strip beyond the end).
    if (uncompressedPixelBytes(tif.get(), layout) > fileBytes) {
        throw ConversionError::readFailed();
    }
    const int colors = directColorChannels(layout);
    if (colors == 0) {
        // libtiff's 32-bit raster and the RGBA copy made of it.
        checkImageMemory(layout.width, layout.height, 8);
    }
    TiffPixels pixels =
        colors > 0 ? readDirect(tif.get(), layout, colors) : readThroughRGBA(tif.get(), layout);
    if (messages.error) {
        throw ConversionError::readFailed();
    }

    DecodedImage decoded;
    decoded.colorSpace = pixels.image.colorSpace();
    decoded.image = std::move(pixels.image);
    decoded.bitsPerComponent = pixels.bitsPerComponent;
    decoded.orientation = decoding::validOrientation(layout.orientation);
    const decoding::Resolution resolution = readResolution(tif.get());
    decoded.dpiX = resolution.dpiX;
    decoded.dpiY = resolution.dpiY;
    return decoded;
}

}  // namespace ketro
