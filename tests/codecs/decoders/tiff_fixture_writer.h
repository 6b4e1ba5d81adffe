/*
 * Describes a small test TIFF as plain settings plus a per-sample callback, and writes it to disk
 * through libtiff. writeTiffFixture sets every tag from the struct first, then walks each plane
 * either in 16x16 tiles or one scanline at a time. For each tile or scanline, packSamples fills
 * one reused buffer with the callback's values, packed at the fixture's bit depth. Positions past
 * the image's width or height are written as zero, so tile padding never reaches the callback.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include <tiffio.h>

namespace ketro::testing {

/// What a test TIFF holds; samples come from `sample(x, y, s)`.
struct TiffFixture {
    std::uint32_t width = 8;
    std::uint32_t height = 4;
    std::uint16_t samplesPerPixel = 3;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_LZW;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // When set, written as a single EXTRASAMPLES value describing the one sample beyond the colour
    // samples.
    std::optional<std::uint16_t> extraSample;
    bool tiled = false;
    // Only a set xResolution causes any resolution tags to be written; yResolution then falls back
    // to xResolution when unset.
    std::optional<float> xResolution;
    std::optional<float> yResolution;
    std::uint16_t resolutionUnit = RESUNIT_INCH;
    std::vector<std::uint8_t> icc;
    std::vector<std::uint16_t> palette;  // 3 x 2^bits entries for PHOTOMETRIC_PALETTE
    // The default yields 0 for every sample, so a fixture without a callback is all zeros.
    std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, std::uint16_t s)> sample =
        [](std::uint32_t, std::uint32_t, std::uint16_t) { return 0u; };
};

namespace detail {
inline void packSamples(const TiffFixture& f, std::uint32_t y0, std::uint32_t x0, std::uint32_t rows,
                        std::uint32_t columns, std::uint16_t firstSample, std::uint16_t sampleCount,
                        std::vector<std::uint8_t>& out) {
    // Rows are rounded up to whole bytes, e.g. 5 columns x 3 samples x 1 bit = 15 bits gives 2
    // bytes.
    const std::size_t bitsPerRow = std::size_t{columns} * sampleCount * f.bitsPerSample;
    const std::size_t rowBytes = (bitsPerRow + 7) / 8;
    // Zero filling is required because depths other than 8, 16 and 32 only OR in set bits.
    out.assign(rowBytes * rows, 0);
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t* row = out.data() + rowBytes * r;
        std::size_t bit = 0;
        for (std::uint32_t c = 0; c < columns; ++c) {
            for (std::uint16_t s = firstSample; s < firstSample + sampleCount; ++s) {
                const std::uint32_t x = x0 + c;
                const std::uint32_t y = y0 + r;
                // Tile padding beyond the image is written as 0 without calling the callback.
                const std::uint32_t v = (x < f.width && y < f.height) ? f.sample(x, y, s) : 0;
                if (f.bitsPerSample == 16) {
                    // 16 and 32 bit samples are stored with native stores at index bit/16 or
                    // bit/32, so they land in host byte order.
                    reinterpret_cast<std::uint16_t*>(row)[bit / 16] = static_cast<std::uint16_t>(v);
                } else if (f.bitsPerSample == 32) {
                    reinterpret_cast<std::uint32_t*>(row)[bit / 32] = v;
                } else if (f.bitsPerSample == 8) {
                    row[bit / 8] = static_cast<std::uint8_t>(v);
                } else {
                    // Other depths are packed most significant bit first, and `bit` advances
                    // inside this loop; the continue skips the shared advance below. E.g. a 4-bit
                    // value 0xA at bit 4 ORs 0x08 and 0x02 into row[0].
                    for (int b = f.bitsPerSample - 1; b >= 0; --b, ++bit) {
                        if ((v >> b) & 1u) {
                            row[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
                        }
                    }
                    continue;
                }
                bit += f.bitsPerSample;
            }
        }
    }
}
}  // namespace detail

/// Writes `f` with libtiff (striped with 2 rows per strip, or 16x16 tiles).
inline void writeTiffFixture(const std::filesystem::path& path, const TiffFixture& f) {
    // Fails by throwing; no tags or data are written in that case.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        throw std::runtime_error("cannot write TIFF fixture");
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.planar);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, f.sampleFormat);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, f.orientation);
    if (f.extraSample) {
        const std::uint16_t extra = *f.extraSample;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (f.xResolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, *f.xResolution);
        // yResolution is consulted only here, so setting it alone writes nothing.
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, f.yResolution.value_or(*f.xResolution));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, f.resolutionUnit);
    }
    if (!f.icc.empty()) {
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(f.icc.size()), f.icc.data());
    }
    if (!f.palette.empty()) {
        // The palette is split into three equal thirds passed as red, green and blue, e.g. 768
        // entries for 8 bits give n = 256.
        const std::size_t n = f.palette.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, f.palette.data(), f.palette.data() + n, f.palette.data() + 2 * n);
    }
    // Separate planar data writes one plane per sample with one sample per pixel; contiguous data
    // writes one plane holding every sample.
    const bool separate = f.planar == PLANARCONFIG_SEPARATE;
    const std::uint16_t planes = separate ? f.samplesPerPixel : 1;
    const std::uint16_t perPlane = separate ? 1 : f.samplesPerPixel;
    std::vector<std::uint8_t> buffer;
    if (f.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        for (std::uint16_t p = 0; p < planes; ++p) {
            // Tiles step by 16 over the whole image, e.g. width 8 gives one tile column whose last
            // 8 columns are zero padding.
            for (std::uint32_t y = 0; y < f.height; y += 16) {
                for (std::uint32_t x = 0; x < f.width; x += 16) {
                    detail::packSamples(f, y, x, 16, 16, separate ? p : 0, perPlane, buffer);
                    TIFFWriteTile(tif, buffer.data(), x, y, 0, p);
                }
            }
        }
    } else {
        // Strips hold 2 rows, but data is still handed to libtiff one scanline at a time.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
        for (std::uint16_t p = 0; p < planes; ++p) {
            for (std::uint32_t y = 0; y < f.height; ++y) {
                detail::packSamples(f, y, 0, 1, f.width, separate ? p : 0, perPlane, buffer);
                // For separate planes, p selects the plane the scanline belongs to; otherwise it
                // is always 0.
                TIFFWriteScanline(tif, buffer.data(), y, p);
            }
        }
    }
    // Closing is what finishes the file, so a fixture is complete only after this call.
    TIFFClose(tif);
}

}  // namespace ketro::testing
