/*
 * Produces test inputs in memory and on disk: JPEG bytes through libjpeg, PNG bytes through
 * libpng's simplified API, and small DNG files through libtiff. compressJpeg does the JPEG work
 * for both encoders. The baseline encoder passes it an empty scan script, and the progressive one
 * first builds a script of exactly the requested length. writeDng always writes the same 64 x 48
 * 16-bit main image, and adds a second reduced-image IFD only when it gets JPEG bytes or a bitmap.
 * writeDngWithPreview chooses whether the preview is encoded to JPEG or stored raw, while
 * writeDngWithJpegPreview passes its bytes through untouched.
 */
#include "raw_fixture.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace ketro::testing {

namespace {

// `rgb` as a quality-95 JPEG; progressive by `script` when it is not empty.
std::vector<std::uint8_t> compressJpeg(const Image& rgb, const std::vector<jpeg_scan_info>& script) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error manager is attached before jpeg_create_compress, which already reports through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates and grows the output itself; buffer and size are final
    // only after jpeg_finish_compress, and the buffer is released with std::free once its bytes
    // are copied.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = rgb.width();
    info.image_height = rgb.height();
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // in_color_space must be set before jpeg_set_defaults, which picks its defaults from it.
    jpeg_set_defaults(&info);
    // TRUE forces the quantisation tables to baseline limits.
    jpeg_set_quality(&info, 95, TRUE);
    // Setting scan_info after jpeg_set_defaults makes the file progressive with this script; the
    // script is pointed to, not copied, so it must live until compression ends.
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes a non-const row but only reads it; each row must hold width x 3 8-bit
        // samples.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.row(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the compressor is destroyed and the buffer freed.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> encodeJpeg(const Image& rgb) {
    return compressJpeg(rgb, {});
}

std::vector<std::uint8_t> encodePng(const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width();
    png.height = image.height();
    static constexpr png_uint_32 formats[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                              PNG_FORMAT_RGBA};
    // The channel count picks the format: 1 gray, 2 gray with alpha, 3 RGB, 4 RGBA.
    png.format = formats[image.channels() - 1];
    png_alloc_size_t size = 0;
    // A first call with no buffer only asks libpng how many bytes the PNG needs; the zero row
    // stride means rows are packed.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.data(), 0, nullptr)) {
        throw std::runtime_error("png size");
    }
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.data(), 0, nullptr)) {
        throw std::runtime_error("png write");
    }
    // The second call reports the bytes actually written, which can be fewer than the estimate.
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> encodeProgressiveJpeg(const Image& rgb, int scans) {
    // One DC scan of every component, then single-coefficient AC scans: each coefficient of each
    // component is first sent from bit `al` and then refined one bit per scan, so it takes up to
    // eleven scans (libjpeg allows no higher first bit); coefficients left over are never sent,
    // which a progressive file may do.
    std::vector<jpeg_scan_info> script;
    // Fields are component count, component indices, Ss, Se, Ah, Al: this is the DC scan of all
    // three components at full precision.
    script.push_back(jpeg_scan_info{3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component) {
        // Once the script reaches `scans`, no further coefficient is started; at most 3 x 63 x 11
        // + 1 = 2080 scans fit.
        for (int k = 1; k < 64 && static_cast<int>(script.size()) < scans; ++k) {
            // Each coefficient takes min(11, scans left) scans. For scans = 5 the DC scan leaves
            // 4, so coefficient 1 of component 0 starts at al = 3 and is refined at bits 3, 2 and
            // 1, giving 1 + 4 = 5 scans in all.
            const int al = std::min(10, scans - static_cast<int>(script.size()) - 1);
            script.push_back(jpeg_scan_info{1, {component, 0, 0, 0}, k, k, 0, al});
            for (int bit = al; bit > 0; --bit) {
                script.push_back(jpeg_scan_info{1, {component, 0, 0, 0}, k, k, bit, bit - 1});
            }
        }
    }
    // A count below 1 still leaves the DC scan (size 1), and a count above 2080 is never reached,
    // so both end here.
    if (scans < 1 || static_cast<int>(script.size()) != scans) {
        throw std::invalid_argument("no progressive script of that many scans");
    }
    return compressJpeg(rgb, script);
}

namespace {

// The DNG of writeDngWithPreview; its second IFD holds `jpeg` as given when it is not empty,
// else `bitmap` uncompressed when that is not empty.
void writeDng(const std::filesystem::path& path, std::uint16_t orientation, std::uint32_t previewWidth,
              std::uint32_t previewHeight, const std::vector<std::uint8_t>& jpeg, const Image& bitmap) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        throw std::runtime_error("cannot write " + path.string());
    }
    // The main image has this fixed size whatever the preview is.
    constexpr std::uint32_t w = 64;
    constexpr std::uint32_t h = 48;
    // Subfile type 0 marks the full-resolution image.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_MAKE, "Ketro");
    TIFFSetField(tif, TIFFTAG_MODEL, "Synthetic");
    // One strip holds every row, so each scanline call appends to it.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    const std::uint16_t dims[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
    const std::uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const std::uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    const std::uint8_t backward[4] = {1, 1, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Ketro Synthetic");
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    std::vector<std::uint16_t> row(w);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Samples run from 8000 to 8600 in diagonal stripes repeating every 7 pixels; for x =
            // 3, y = 5, (3 + 5) % 7 = 1 gives 8100.
            row[x] = static_cast<std::uint16_t>(8000 + 100 * ((x + y) % 7));
        }
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    if (!jpeg.empty() || !bitmap.empty()) {
        // Closing the first directory starts a second top-level IFD, chained after the main image.
        TIFFWriteDirectory(tif);
        // Marks this IFD as a reduced-resolution image of the main one.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, previewWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, previewHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, previewHeight);
        if (!jpeg.empty()) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            // The raw-strip call bypasses libtiff's codec, so the bytes are stored exactly as
            // given, and the width and height tags come from the caller, not from the JPEG.
            TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(jpeg.data()),
                              static_cast<tmsize_t>(jpeg.size()));
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            // Each row must hold previewWidth x 3 bytes, as writeDngWithPreview sets from the
            // bitmap itself.
            for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
                TIFFWriteScanline(tif, const_cast<std::uint8_t*>(bitmap.row(y)), y, 0);
            }
        }
    }
    // TIFFClose writes the directory still open and finishes the file.
    TIFFClose(tif);
}

}  // namespace

void writeDngWithPreview(const std::filesystem::path& path, std::uint16_t orientation, const Image& preview,
                         bool asJpeg) {
    if (preview.empty()) {
        // Zero sizes and no data: writeDng writes only the main IFD.
        writeDng(path, orientation, 0, 0, {}, Image());
    } else if (asJpeg) {
        // encodeJpeg turns the preview into a baseline JPEG that is stored as the JPEG strip.
        writeDng(path, orientation, preview.width(), preview.height(), encodeJpeg(preview), Image());
    } else {
        writeDng(path, orientation, preview.width(), preview.height(), {}, preview);
    }
}

void writeDngWithJpegPreview(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                             const std::vector<std::uint8_t>& jpeg) {
    // Orientation 1 with the caller's bytes and sizes, unchecked.
    writeDng(path, 1, width, height, jpeg, Image());
}

}  // namespace ketro::testing
