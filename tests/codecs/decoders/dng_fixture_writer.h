/*
 * Writes small synthetic DNG files with libtiff for the decoder tests. Each writer opens the file
 * and sets the tags for one 16-bit CFA plane with a 2 × 2 RGGB pattern, black and white levels and
 * colour calibration. It then writes bands of constant photosite values and closes the file.
 * Failing to open the file, or to write a strip, throws std::runtime_error. The known band values
 * let tests check decoded brightness by region, and the first writer takes an orientation and a
 * size so rotation and dimension handling can be exercised.
 */
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <tiffio.h>

namespace ketro::testing {

/// Writes a minimal DNG of `width` x `height` (both even): one IFD, 16-bit RGGB mosaic in strips,
/// an identity colour matrix, neutral as-shot white and the given TIFF orientation. The left
/// half is bright (all photosites 40000), the right half dark (4000).
inline void writeTinyDNG(const std::filesystem::path& path, std::uint16_t orientation = 1,
                         std::uint32_t width = 64, std::uint32_t height = 48) {
    // The open is checked before any tag is set, so a failure throws without touching a null
    // handle.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        throw std::runtime_error("cannot write DNG fixture");
    }
    // Subfile type 0 marks this single IFD as the full-resolution main image.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    // One 16-bit sample per pixel: each stored value is a single photosite of the mosaic.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // CFA
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8u);
    TIFFSetField(tif, TIFFTAG_MAKE, "Ketro");
    TIFFSetField(tif, TIFFTAG_MODEL, "Synthetic");
    const std::array<std::uint8_t, 4> version{1, 4, 0, 0};
    const std::array<std::uint8_t, 4> backward{1, 1, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version.data());
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward.data());
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Ketro Synthetic");
    // The 2 × 2 pattern indexes the plane colours 0, 1, 2 (red, green, blue) row by row, giving R
    // G on even rows and G B on odd rows.
    const std::array<std::uint16_t, 2> repeat{2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat.data());
    const std::array<std::uint8_t, 4> pattern{0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern.data());
    const std::array<std::uint8_t, 3> planeColors{0, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPLANECOLOR, 3, planeColors.data());
    TIFFSetField(tif, TIFFTAG_CFALAYOUT, 1);
    // An identity colour matrix and a neutral of 1, 1, 1 leave the channels unmixed and unscaled
    // by white balance, so decoded brightness follows the raw values.
    const std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix.data());
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    const std::array<float, 3> neutral{1, 1, 1};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral.data());
    const std::array<float, 1> black{512};
    // Black 512 is subtracted before scaling to white 65535, so 40000 and 4000 both sit clearly
    // above black and far apart.
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, black.data());
    const std::array<std::uint32_t, 1> white{65535};
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white.data());
    std::vector<std::uint16_t> row(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Columns below width / 2 are bright; with the default width of 64, that is columns 0
            // to 31.
            row[x] = x < width / 2 ? 40000 : 4000;
        }
        // Rows go out one scanline at a time in order, and libtiff packs them into strips of 8
        // rows.
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
}

/// Writes a 12-bit DNG as video cameras store it: black level 512, white level 4095, two
/// calibration illuminants (A and D65) and a 128 x 96 RGGB mosaic in three vertical bands: bright
/// (3600) on the left, exactly black (512) in the middle, dim (1200) on the right. Strips of 32
/// rows: LibRaw does not read uncompressed DNG tiles narrower than the image.
inline void writeTwelveBitDNG(const std::filesystem::path& path) {
    // 96 rows in strips of 32 make exactly three strips, each a whole 128-wide block.
    constexpr std::uint32_t width = 128;
    constexpr std::uint32_t height = 96;
    constexpr std::uint32_t strip = 32;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        throw std::runtime_error("cannot write DNG fixture");
    }
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // CFA
    TIFFSetField(tif, TIFFTAG_ORIENTATION, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, strip);
    TIFFSetField(tif, TIFFTAG_MAKE, "Ketro");
    TIFFSetField(tif, TIFFTAG_MODEL, "Synthetic Video");
    const std::array<std::uint8_t, 4> version{1, 2, 0, 0};
    const std::array<std::uint8_t, 4> backward{1, 1, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version.data());
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward.data());
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Ketro Synthetic Video");
    const std::array<std::uint16_t, 2> repeat{2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat.data());
    const std::array<std::uint8_t, 4> pattern{0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern.data());
    const std::array<std::uint8_t, 3> planeColors{0, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPLANECOLOR, 3, planeColors.data());
    TIFFSetField(tif, TIFFTAG_CFALAYOUT, 1);
    // The A matrix mixes the channels slightly while the D65 matrix is the identity; each is tied
    // to its illuminant by the tag that follows it.
    const std::array<float, 9> matrixA{1.1f, -0.1f, 0, -0.1f, 1.1f, 0, 0, -0.1f, 1.1f};
    const std::array<float, 9> matrixD65{1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrixA.data());
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 17);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX2, 9, matrixD65.data());
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT2, 21);
    const std::array<float, 3> neutral{1, 1, 1};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral.data());
    const std::array<float, 1> black{512};
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, black.data());
    // With black 512 and white 4095, 3600 maps to 3088 / 3583, about 0.86 of full scale; 1200 to
    // about 0.19; and 512 to exactly 0.
    const std::array<std::uint32_t, 1> white{4095};
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white.data());
    // Every row is the same, so one strip-sized buffer of 128 × 32 samples is filled once and
    // written for each strip.
    std::vector<std::uint16_t> samples(std::size_t{width} * strip);
    for (std::uint32_t x = 0; x < width; ++x) {
        // Integer division gives band edges at 42 and 85, so columns 0–41 are bright, 42–84 black
        // and 85–127 dim.
        const std::uint16_t value = x < width / 3 ? 3600 : x < 2 * width / 3 ? 512 : 1200;
        for (std::uint32_t y = 0; y < strip; ++y) {
            samples[std::size_t{y} * width + x] = value;
        }
    }
    for (std::uint32_t first = 0; first < height; first += strip) {
        const tmsize_t bytes = static_cast<tmsize_t>(samples.size() * sizeof(std::uint16_t));
        // first / strip numbers the strips 0, 1, 2. On a failed write the file is closed before
        // throwing, so no handle is left open.
        if (TIFFWriteEncodedStrip(tif, first / strip, samples.data(), bytes) < 0) {
            TIFFClose(tif);
            throw std::runtime_error("cannot write DNG strip");
        }
    }
    TIFFClose(tif);
}

}  // namespace ketro::testing
