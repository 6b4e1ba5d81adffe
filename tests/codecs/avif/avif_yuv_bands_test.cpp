/*
 * Checks that converting RGB to YUV in horizontal bands across threads gives exactly the bytes of
 * one avifImageRGBToYUV call. Each Case fixes size, YUV depth, subsampling, matrix and RGB layout.
 * The test fills one noisy RGB buffer with a padded stride and converts it both ways into two
 * identical empty images. It then compares every YUV plane and the alpha plane row by row.
 * yuvBandCount decides how many bands an image gets, and the second test pins when it falls back
 * to one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <avif/avif.h>

#include "codecs/avif/avif_yuv_bands.h"

namespace ketro {
namespace {

struct YuvImageDeleter {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
using OwnedImage = std::unique_ptr<avifImage, YuvImageDeleter>;

// One conversion setup; the odd widths and heights make the last chroma column or row cover a
// single luma sample under 4:2:0.
struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depth;  // of the YUV planes
    avifPixelFormat format;
    avifMatrixCoefficients matrix;
    // Bit depth of the RGB source samples, 8 or 16 in the cases below, set apart from the YUV
    // depth.
    std::uint32_t rgbDepth;
    avifRGBFormat rgbFormat;
    // When true, the RGB alpha channel is marked to be ignored; the two conversions must then
    // still agree on whether an alpha plane exists.
    bool ignoreAlpha;
};

// Creates an image with the case's geometry and matrix but without pixel planes, so each
// conversion under test has to allocate its own, and the banded one is then required to have done
// so.
OwnedImage emptyImage(const Case& c) {
    OwnedImage image(avifImageCreate(c.width, c.height, c.depth, c.format));
    image->matrixCoefficients = c.matrix;
    return image;
}

/// Noise, so that a band reading or writing the wrong rows cannot go unseen.
std::vector<std::uint8_t> noise(std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    // The state starts from a fixed seed and advances by a 32-bit multiply-add for each byte, so
    // every run produces the same bytes; each byte is the top eight bits of the state.
    std::uint32_t state = 0x9e3779b9u;
    for (std::uint8_t& b : out) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

// Compares rows of rowBytes bytes, so padding beyond the samples in either stride is ignored, and
// returns false at the first differing row.
bool samePlane(const std::uint8_t* a, std::uint32_t aStride, const std::uint8_t* b, std::uint32_t bStride,
               std::uint32_t rowBytes, std::uint32_t rows) {
    for (std::uint32_t y = 0; y < rows; ++y) {
        if (std::memcmp(a + std::size_t{y} * aStride, b + std::size_t{y} * bStride, rowBytes) != 0) {
            return false;
        }
    }
    return true;
}

TEST(AVIFYUVBandsTest, BandedConversionIsByteIdenticalToOneCall) {
    const Case cases[] = {
        {"8-bit 4:2:0 RGB, odd size", 1001, 1603, 8, AVIF_PIXEL_FORMAT_YUV420, AVIF_MATRIX_COEFFICIENTS_BT709,
         8, AVIF_RGB_FORMAT_RGB, true},
        {"8-bit 4:2:0 RGBA alpha ignored", 1280, 1301, 8, AVIF_PIXEL_FORMAT_YUV420,
         AVIF_MATRIX_COEFFICIENTS_BT601, 8, AVIF_RGB_FORMAT_RGBA, true},
        {"8-bit 4:2:0 RGBA with alpha", 1279, 1302, 8, AVIF_PIXEL_FORMAT_YUV420,
         AVIF_MATRIX_COEFFICIENTS_BT709, 8, AVIF_RGB_FORMAT_RGBA, false},
        {"8-bit 4:4:4 identity (lossless)", 1031, 1601, 8, AVIF_PIXEL_FORMAT_YUV444,
         AVIF_MATRIX_COEFFICIENTS_IDENTITY, 8, AVIF_RGB_FORMAT_RGB, true},
        {"10-bit 4:4:4 from 16-bit RGBA", 1025, 1599, 10, AVIF_PIXEL_FORMAT_YUV444,
         AVIF_MATRIX_COEFFICIENTS_BT709, 16, AVIF_RGB_FORMAT_RGBA, false},
        {"12-bit 4:4:4 from 16-bit RGB", 999, 1611, 12, AVIF_PIXEL_FORMAT_YUV444,
         AVIF_MATRIX_COEFFICIENTS_BT601, 16, AVIF_RGB_FORMAT_RGB, true},
    };
    for (const Case& c : cases) {
        for (const unsigned threads : {2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " threads");
            // Requires exactly as many bands as threads; without a real split, the comparison
            // would only test one call against another.
            ASSERT_EQ(yuvBandCount(c.width, c.height, threads), threads)
                << "the image must be large enough to band";

            OwnedImage whole = emptyImage(c);
            OwnedImage banded = emptyImage(c);
            avifRGBImage rgb;
            avifRGBImageSetDefaults(&rgb, whole.get());
            rgb.depth = c.rgbDepth;
            rgb.format = c.rgbFormat;
            rgb.ignoreAlpha = c.ignoreAlpha ? AVIF_TRUE : AVIF_FALSE;
            // Seven extra bytes make the stride no multiple of the pixel size, so code that
            // assumed packed rows would read the wrong samples: 1001 RGB 8-bit pixels take 3003
            // bytes and the stride becomes 3010.
            rgb.rowBytes = c.width * avifRGBImagePixelSize(&rgb) + 7;  // a padded stride
            std::vector<std::uint8_t> pixels = noise(std::size_t{rgb.rowBytes} * c.height);
            if (c.rgbDepth == 16) {
                // Samples above 16-bit full scale are not valid input; keep each one in range.
                for (std::size_t i = 1; i < pixels.size(); i += 2) {
                    pixels[i] &= 0x7f;
                }
            }
            rgb.pixels = pixels.data();

            ASSERT_EQ(avifImageRGBToYUV(whole.get(), &rgb), AVIF_RESULT_OK);
            // The banded call gets the same rgb struct, so both conversions read identical pixels
            // and settings.
            ASSERT_EQ(convertRGBToYUVInBands(*banded, rgb, threads), AVIF_RESULT_OK);

            avifPixelFormatInfo info;
            avifGetPixelFormatInfo(c.format, &info);
            // YUV samples deeper than 8 bits take two bytes each.
            const std::uint32_t sampleBytes = c.depth > 8 ? 2 : 1;
            for (int p = 0; p < AVIF_PLANE_COUNT_YUV; ++p) {
                const bool chroma = p != AVIF_CHAN_Y;
                // Chroma sizes round up: for 4:2:0 a width of 1001 gives (1001 + 1) >> 1 = 501
                // columns, while 4:4:4 has shift 0 and keeps the full size.
                const std::uint32_t w = chroma ? (c.width + info.chromaShiftX) >> info.chromaShiftX : c.width;
                const std::uint32_t h =
                    chroma ? (c.height + info.chromaShiftY) >> info.chromaShiftY : c.height;
                ASSERT_NE(banded->yuvPlanes[p], nullptr);
                EXPECT_TRUE(samePlane(whole->yuvPlanes[p], whole->yuvRowBytes[p], banded->yuvPlanes[p],
                                      banded->yuvRowBytes[p], w * sampleBytes, h))
                    << "plane " << p;
            }
            // Both images must agree on whether an alpha plane exists before its contents are
            // compared.
            ASSERT_EQ(whole->alphaPlane == nullptr, banded->alphaPlane == nullptr);
            if (whole->alphaPlane != nullptr) {
                EXPECT_TRUE(samePlane(whole->alphaPlane, whole->alphaRowBytes, banded->alphaPlane,
                                      banded->alphaRowBytes, c.width * sampleBytes, c.height))
                    << "alpha";
            }
        }
    }
}

TEST(AVIFYUVBandsTest, SmallImagesAndOneThreadStayOnOneBand) {
    // A 64 by 48 image stays on one band even with eight threads, and one or zero threads also
    // mean one band, while 4000 by 3000 with eight threads gets all eight.
    EXPECT_EQ(yuvBandCount(64, 48, 8), 1u);
    EXPECT_EQ(yuvBandCount(4000, 3000, 1), 1u);
    EXPECT_EQ(yuvBandCount(4000, 3000, 0), 1u);
    EXPECT_EQ(yuvBandCount(4000, 3000, 8), 8u);
}

}  // namespace
}  // namespace ketro
