/*
 * Decodes a PNG held wholly in memory into an 8- or 16-bit Image carrying its colour space. Each
 * libpng step that can fail goes through PngReader::run, which turns libpng's longjmp into a
 * thrown error. The order is fixed: read the header, check its size, set the transforms, update
 * the info, allocate the image, point a row table at it, then read every row. The colour space
 * comes last because its channel count depends on the transforms.
 */
#include "codecs/png/png_decoder.h"

#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/png/png_color_space.h"
#include "codecs/png/png_reader.h"

namespace ketro::decoding {

namespace {

void updateInfoStep(png_structp png, png_infop info, PngJob* /*job*/) {
    png_read_update_info(png, info);
}

void readRowsStep(png_structp png, png_infop /*info*/, PngJob* job) {
    png_read_image(png, job->rowTable);
}

}  // namespace

DecodedPixels decodePNG(std::span<const std::uint8_t> file) {
    // Fewer than 8 bytes cannot hold the PNG signature, so the file is refused before libpng is
    // set up.
    if (file.size() < 8) {
        throw ConversionError::readFailed();
    }
    PngReader reader;
    png_structp png = reader.png();
    png_infop info = reader.info();
    reader.job().file = file.data();
    reader.job().fileSize = file.size();
    reader.run(&readPNGInfoFromMemory);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The claimed size is checked here, before the image buffer is allocated from it.
    if (!isAllowedImageSize(width, height)) {
        throw ConversionError::readFailed();
    }
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);

    // Everything becomes 8 or 16 bits per sample, palettes become RGB and tRNS becomes alpha;
    // grey stays grey.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    // Only grey types (no colour bit) below 8 bits need this; palettes below 8 bits are expanded
    // by png_set_palette_to_rgb.
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16) {
        png_set_swap(png);  // host (little-endian) order
    }
    png_set_interlace_handling(png);
    // Under the guard: libpng allocates its row buffers here and reports a failure by longjmp.
    reader.run(&updateInfoStep);

    const int channels = png_get_channels(png, info);
    const bool deep = png_get_bit_depth(png, info) == 16;
    const bool alpha = channels == 2 || channels == 4;
    Image image(width, height, channels, deep ? SampleType::uint16 : SampleType::uint8,
                alpha ? AlphaMode::straight : AlphaMode::none, nullptr,
                ImageFill::uninitialised);  // every row is read, or the decode fails
    // The image must lay each row out exactly as libpng writes it, because png_read_image fills
    // whole rows through the pointers below.
    if (png_get_rowbytes(png, info) != image.rowBytes()) {
        throw ConversionError::readFailed();
    }
    // rows must stay alive until readRowsStep has run, since libpng reads through job->rowTable.
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = image.row(y);
    }
    reader.job().rowTable = rows.data();
    reader.run(&readRowsStep);

    // Alpha is the last channel of grey+alpha (2) or RGBA (4), so it is left out of the colour
    // channel count.
    const int colorChannels = alpha ? channels - 1 : channels;
    std::shared_ptr<const ColorSpace> space = pngColorSpace(png, info, colorChannels);
    image.setColorSpace(std::move(space));
    DecodedPixels result;
    result.bitsPerComponent = deep ? 16 : 8;
    result.image = std::move(image);
    return result;
}

}  // namespace ketro::decoding
