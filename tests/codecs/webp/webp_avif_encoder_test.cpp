/*
 * Checks the WebP and AVIF encoders end to end: each test fills EncodeSettings, encodes a
 * synthetic image into a scratch folder, reads the file back and inspects it with libwebp or
 * libavif. Helpers build a pure red image, wrap metadata in shared blobs, and decode AVIF files
 * into owned avifImage pointers and packed 8-bit RGB. The tests cover conversion into the attached
 * color profile, lossless exactness, the target-size search, metadata chunks, matching output for
 * an owned image and a lent one, AVIF depth and chroma choices, and that encoding prints nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <avif/avif.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "codecs/avif/avif_encoder.h"
#include "codecs/core/color_space.h"
#include "codecs/encode_test_support.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/webp/webp_encoder.h"

namespace ketro {
namespace {

using test::gradientImage;
using test::readFileBytes;

// An 8x8 sRGB image whose first channel is 255 in every pixel; green and blue keep whatever the
// constructor gave them. The color tests expect this red to land near (234, 51, 35) once it is
// rendered into Display P3.
Image redImage() {
    Image image(8, 8, 3, SampleType::uint8, AlphaMode::none, ColorSpace::sRGB());
    // The step of 3 matches the three interleaved channels, so i always points at a pixel's red
    // byte.
    for (std::size_t i = 0; i < image.byteSize(); i += 3) {
        image.data()[i] = 255;
    }
    return image;
}

// Settings hold metadata as shared, immutable byte vectors, so each test's bytes are moved into
// one.
std::shared_ptr<const std::vector<std::uint8_t>> blob(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Lets std::unique_ptr release a libavif image through libavif's own destroy call.
struct AvifDeleter {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
using DecodedAVIF = std::unique_ptr<avifImage, AvifDeleter>;

// Returns null on any decode failure, so callers can test the result with ASSERT_TRUE; the decoder
// is destroyed on both paths before returning.
DecodedAVIF decodeAVIF(const std::filesystem::path& path) {
    const auto bytes = readFileBytes(path);
    DecodedAVIF image(avifImageCreateEmpty());
    avifDecoder* decoder = avifDecoderCreate();
    const avifResult result = avifDecoderReadMemory(decoder, image.get(), bytes.data(), bytes.size());
    avifDecoderDestroy(decoder);
    return result == AVIF_RESULT_OK ? std::move(image) : nullptr;
}

// Converts decoded YUV to tightly packed 8-bit RGB. Only width * 3 bytes of each row are copied,
// so any padding up to rowBytes is dropped. A failed conversion yields an empty vector, and the
// pixel buffer is freed either way.
std::vector<std::uint8_t> avifToRGB8(const avifImage* image) {
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    std::vector<std::uint8_t> out;
    if (avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK) {
        for (std::uint32_t y = 0; y < rgb.height; ++y) {
            out.insert(out.end(), rgb.pixels + std::size_t{y} * rgb.rowBytes,
                       rgb.pixels + std::size_t{y} * rgb.rowBytes + std::size_t{rgb.width} * 3);
        }
    }
    avifRGBImageFreePixels(&rgb);
    return out;
}

class WebPEncoderTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
    WebPEncoder encoder;
};

// Lossless mode rules out compression error, so any change in the pixels comes only from
// converting sRGB red into P3. The ICCP chunk must be exactly the P3 profile's bytes.
TEST_F(WebPEncoderTest, PixelsAreConvertedIntoTheAttachedProfile) {
    EncodeSettings settings;
    settings.lossless = true;
    settings.colorProfile = OutputColorProfile::displayP3;
    encoder.encode(redImage(), folder / "p3.webp", settings);
    const auto file = readFileBytes(folder / "p3.webp");
    EXPECT_EQ(test::webpChunk(file, "ICCP"), ColorSpace::displayP3()->iccData());
    int width = 0;
    int height = 0;
    std::uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &width, &height);
    ASSERT_NE(rgb, nullptr);
    EXPECT_NEAR(rgb[0], 234, 2);
    EXPECT_NEAR(rgb[1], 51, 3);
    EXPECT_NEAR(rgb[2], 35, 3);
    WebPFree(rgb);
}

// A 10-byte target is unreachable; lossless ignores it instead of searching. The decoded RGBA must
// match the source byte for byte, so alpha is stored straight and not premultiplied, and no color
// values under it are altered.
TEST_F(WebPEncoderTest, LosslessIgnoresTargetAndKeepsStraightAlpha) {
    const Image image = gradientImage(64, 48, 4, SampleType::uint8);
    EncodeSettings settings;
    settings.lossless = true;
    settings.targetFileSize = 10;
    settings.colorProfile = OutputColorProfile::sRGB;
    encoder.encode(image, folder / "lossless.webp", settings);
    const auto file = readFileBytes(folder / "lossless.webp");
    int width = 0;
    int height = 0;
    std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(std::memcmp(rgba, image.data(), image.byteSize()), 0);
    WebPFree(rgba);
}

// A 1-byte target can never be met, so the search must end on quality 1. Its output has to be
// identical to a direct quality-1 encode, which also requires encoding to be deterministic.
TEST_F(WebPEncoderTest, UnreachableTargetSearchesDownToQualityOne) {
    const Image image = gradientImage(64, 48, 3, SampleType::uint8);
    EncodeSettings settings;
    settings.quality = 1.0;
    encoder.encode(image, folder / "q1.webp", settings);
    settings.quality = 90.0;
    settings.targetFileSize = 1;
    encoder.encode(image, folder / "searched.webp", settings);
    EXPECT_EQ(readFileBytes(folder / "searched.webp"), readFileBytes(folder / "q1.webp"));
}

// An empty EXIF blob must produce no EXIF chunk at all, rather than a chunk of length zero.
TEST_F(WebPEncoderTest, ExifAndXmpBlobsBecomeChunksAndEmptyExifNone) {
    EncodeSettings settings;
    settings.quality = 80.0;
    settings.exifBlob = blob(test::tinyExif());
    settings.xmpBlob = blob(test::tinyXMP());
    encoder.encode(gradientImage(32, 32, 3, SampleType::uint8), folder / "meta.webp", settings);
    const auto file = readFileBytes(folder / "meta.webp");
    EXPECT_EQ(test::webpChunk(file, "EXIF"), test::tinyExif());
    EXPECT_EQ(test::webpChunk(file, "XMP "), test::tinyXMP());

    settings.exifBlob = blob({});
    encoder.encode(gradientImage(32, 32, 3, SampleType::uint8), folder / "noexif.webp", settings);
    EXPECT_FALSE(test::webpChunk(readFileBytes(folder / "noexif.webp"), "EXIF"));
}

// An image handed over whole (freed as soon as the encoder's picture holds it) is written byte for
// byte as the same image lent: whether it is used as it is or rendered first, with alpha, lossless,
// and through a target-size search.
TEST_F(WebPEncoderTest, AnImageHandedOverIsWrittenAsTheSameImageLent) {
    struct Case {
        const char* what;
        Image image;
        bool lossless;
        OutputColorProfile profile;
        // Cases with 0 leave the settings' default target untouched.
        std::int64_t targetFileSize;  // 0: none
    };
    Case cases[] = {
        {"rgb as it is", gradientImage(61, 37, 3, SampleType::uint8), false, OutputColorProfile::original, 0},
        {"transparent rgba as it is", gradientImage(61, 37, 4, SampleType::uint8), false,
         OutputColorProfile::original, 0},
        {"rgb rendered into p3", gradientImage(61, 37, 3, SampleType::uint8), false,
         OutputColorProfile::displayP3, 0},
        {"16-bit rgba rendered, lossless", gradientImage(61, 37, 4, SampleType::uint16), true,
         OutputColorProfile::sRGB, 0},
        {"target size", gradientImage(61, 37, 3, SampleType::uint8), false, OutputColorProfile::original,
         900},
    };
    // Both files are rewritten on each pass, so every comparison sees only the current case's
    // output.
    for (Case& c : cases) {
        EncodeSettings settings;
        settings.quality = 77.0;
        settings.lossless = c.lossless;
        settings.colorProfile = c.profile;
        if (c.targetFileSize != 0) {
            settings.targetFileSize = c.targetFileSize;
        }
        settings.exifBlob = blob(test::tinyExif());
        encoder.encode(c.image, folder / "lent.webp", settings);
        // encodeOwned consumes its image, so it gets a clone and c.image stays valid for the lent
        // encode above.
        encoder.encodeOwned(c.image.clone(), folder / "owned.webp", settings);
        const auto lent = readFileBytes(folder / "lent.webp");
        EXPECT_FALSE(lent.empty()) << c.what;
        EXPECT_EQ(readFileBytes(folder / "owned.webp"), lent) << c.what;
    }
}

class AVIFEncoderTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
    AVIFEncoder encoder;
};

// With no target, a 16-bit source is written at 10 bits with full-resolution chroma. Adding a
// target switches to 8-bit 4:2:0. EXIF survives both paths, and the sRGB profile is attached even
// though no output profile was set.
TEST_F(AVIFEncoderTest, DeepSourceIsTenBit444UnlessATargetIsSet) {
    const Image deep = gradientImage(64, 48, 3, SampleType::uint16);
    EncodeSettings settings;
    settings.quality = 70.0;
    settings.sourceBitsPerComponent = 16;
    settings.exifBlob = blob(test::tinyExif());
    encoder.encode(deep, folder / "deep.avif", settings);
    const DecodedAVIF image = decodeAVIF(folder / "deep.avif");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth, 10U);
    EXPECT_EQ(image->yuvFormat, AVIF_PIXEL_FORMAT_YUV444);
    EXPECT_GT(image->exif.size, 0U);
    EXPECT_EQ(std::vector<std::uint8_t>(image->icc.data, image->icc.data + image->icc.size),
              ColorSpace::sRGB()->iccData());

    settings.targetFileSize = 4000;
    encoder.encode(deep, folder / "searched.avif", settings);
    const DecodedAVIF searched = decodeAVIF(folder / "searched.avif");
    ASSERT_TRUE(searched);
    EXPECT_EQ(searched->depth, 8U);
    EXPECT_EQ(searched->yuvFormat, AVIF_PIXEL_FORMAT_YUV420);
    EXPECT_GT(searched->exif.size, 0U);
}

// Lossless AVIF must use 4:4:4 with the identity matrix so that RGB passes through without a YUV
// round-trip loss. The quality of 20 and the target have no effect on it.
TEST_F(AVIFEncoderTest, LosslessIsExactInTheOutputProfile) {
    EncodeSettings settings;
    settings.lossless = true;
    settings.quality = 20.0;
    settings.targetFileSize = 10;  // ignored
    settings.colorProfile = OutputColorProfile::displayP3;
    encoder.encode(redImage(), folder / "p3.avif", settings);
    const DecodedAVIF image = decodeAVIF(folder / "p3.avif");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->yuvFormat, AVIF_PIXEL_FORMAT_YUV444);
    EXPECT_EQ(image->matrixCoefficients, AVIF_MATRIX_COEFFICIENTS_IDENTITY);
    EXPECT_EQ(std::vector<std::uint8_t>(image->icc.data, image->icc.data + image->icc.size),
              ColorSpace::displayP3()->iccData());
    const auto rgb = avifToRGB8(image.get());
    ASSERT_FALSE(rgb.empty());
    EXPECT_NEAR(rgb[0], 234, 2);
    EXPECT_NEAR(rgb[1], 51, 3);
    EXPECT_NEAR(rgb[2], 35, 3);
    // Every byte must equal the same channel of the first pixel (i % 3), so the whole image
    // decodes as one exact color.
    for (std::size_t i = 3; i < rgb.size(); ++i) {
        ASSERT_EQ(rgb[i], rgb[i % 3]) << "lossless pixels differ at " << i;
    }
}

// A target-size search runs many encode attempts; neither encoder may print anything during them.
TEST_F(AVIFEncoderTest, EncodingPrintsNothing) {
    EncodeSettings settings;
    settings.quality = 60.0;
    settings.targetFileSize = 3000;
    const Image image = gradientImage(64, 48, 4, SampleType::uint8);
    const std::string printed = test::captureOutput([&] {
        encoder.encode(image, folder / "q.avif", settings);
        WebPEncoder().encode(image, folder / "q.webp", settings);
    });
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace ketro
