/*
 * Exercises the AVIF quality-to-quantizer mapping and the AVIF writers by writing files into a
 * per-test scratch folder and reading them back with libavif's own decoder. Each writer test calls
 * writeAVIF8, writeAVIF16 or writeAVIF and asserts that the call returned nothing, since the
 * result is empty on success and an error object on failure. It then decodes the file with
 * decodeAVIF and checks depth, chroma subsampling, colour signalling and the embedded ICC, Exif
 * and XMP payloads. The error test pins the domain, numeric code and message text for failures in
 * file writing, encoding and colour conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <avif/avif.h>

#include "codecs/avif/avif_quantizer.h"
#include "codecs/avif/avif_writer.h"
#include "codecs/encode_test_support.h"

namespace ketro {
namespace {

using test::fakeBytes;
using test::gradientImage;
using test::readFileBytes;

// Lets a unique_ptr release a libavif image with avifImageDestroy, so a failed assertion part way
// through a test does not leak the decoded planes.
struct ImageDeleter {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
using DecodedAVIF = std::unique_ptr<avifImage, ImageDeleter>;

// Reads the whole file into memory and decodes it into a fresh image, returning null when libavif
// reports anything but success, which callers turn into a failed ASSERT_TRUE.
DecodedAVIF decodeAVIF(const std::filesystem::path& path) {
    const auto bytes = readFileBytes(path);
    DecodedAVIF image(avifImageCreateEmpty());
    avifDecoder* decoder = avifDecoderCreate();
    const avifResult result = avifDecoderReadMemory(decoder, image.get(), bytes.data(), bytes.size());
    // The decoder is destroyed before the result is checked, so it is freed on both the success
    // and the failure path; the image survives it because decoding wrote into a separate avifImage
    // owned by the unique_ptr.
    avifDecoderDestroy(decoder);
    if (result != AVIF_RESULT_OK) {
        return nullptr;
    }
    return image;
}

// Copies the payload into a vector and looks for the needle as one contiguous run of bytes; an
// empty needle matches at the start, so it returns true.
bool contains(const avifRWData& data, const std::vector<std::uint8_t>& needle) {
    const std::vector<std::uint8_t> hay(data.data, data.data + data.size);
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(AVIFQuantizerTest, MapsQualityLikeLibavifQualitySetting) {
    const struct {
        float quality;
        int quantizer;
    } cases[] = {
        {100.0f, 0}, {99.9f, 1},  {90.0f, 6},  {80.0f, 13},
        {57.9f, 27}, {57.0f, 27}, {50.0f, 32}, {1.0f, 62},
        {0.0f, 63},  {-5.0f, 63}, {250.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 63},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(avifQuantizerForQuality(c.quality), c.quantizer) << "quality " << c.quality;
    }
}

// Fixture that gives each test its own scratch folder for output files.
class AVIFWriterTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
};

// The lossy 8-bit path from a four-channel source must keep an alpha plane, subsample chroma to
// 4:2:0 and embed the ICC profile byte for byte next to the Exif and XMP payloads.
TEST_F(AVIFWriterTest, LossyEightBitIs420WithProfileExifAndXmp) {
    const auto path = folder / "lossy.avif";
    const auto icc = fakeBytes(200, 5);
    const auto exif = test::tinyExif();
    const auto xmp = test::tinyXMP();
    ASSERT_FALSE(AVIFWriter::writeAVIF8(gradientImage(64, 48, 4, SampleType::uint8), false, exif, xmp, path,
                                        57.9f, icc));
    const DecodedAVIF image = decodeAVIF(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth, 8U);
    EXPECT_EQ(image->yuvFormat, AVIF_PIXEL_FORMAT_YUV420);
    // The size is asserted before memcmp so the comparison never reads past a shorter decoded
    // profile.
    ASSERT_EQ(image->icc.size, icc.size());
    EXPECT_EQ(std::memcmp(image->icc.data, icc.data(), icc.size()), 0);
    EXPECT_TRUE(contains(image->exif, exif));
    EXPECT_TRUE(contains(image->xmp, xmp));
    EXPECT_NE(image->alphaPlane, nullptr);
}

TEST_F(AVIFWriterTest, LosslessIsIdentityMatrix444AndKeepsPixels) {
    const Image source = gradientImage(64, 48, 4, SampleType::uint8);
    const auto path = folder / "lossless.avif";
    // Even at a quality of 3, the lossless flag must give 4:4:4 with identity matrix coefficients,
    // which store RGB directly in the planes, and pixels equal to the source.
    ASSERT_FALSE(AVIFWriter::writeAVIF8(source, true, {}, {}, path, 3.0f, {}));
    const DecodedAVIF image = decodeAVIF(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth, 8U);
    EXPECT_EQ(image->yuvFormat, AVIF_PIXEL_FORMAT_YUV444);
    EXPECT_EQ(image->matrixCoefficients, AVIF_MATRIX_COEFFICIENTS_IDENTITY);
    EXPECT_EQ(image->colorPrimaries, AVIF_COLOR_PRIMARIES_BT709);
    EXPECT_EQ(image->transferCharacteristics, AVIF_TRANSFER_CHARACTERISTICS_SRGB);

    // Converts the decoded planes back to 8-bit RGBA, the layout of the four-channel source, so
    // each row can be compared with memcmp.
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    ASSERT_EQ(avifImageYUVToRGB(image.get(), &rgb), AVIF_RESULT_OK);
    int mismatches = 0;
    for (std::uint32_t y = 0; y < 48; ++y) {
        // Only source.rowBytes() bytes are compared per row, so any padding in rgb.rowBytes is
        // ignored; each differing row adds one to the count.
        mismatches +=
            std::memcmp(rgb.pixels + std::size_t{y} * rgb.rowBytes, source.row(y), source.rowBytes()) != 0;
    }
    avifRGBImageFreePixels(&rgb);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(AVIFWriterTest, DeepWriterIsTenBit444OrTwelveWhenAsked) {
    const Image source = gradientImage(64, 48, 3, SampleType::uint16);
    // The requested depths 10, 16 and 12 decode as 10, 10 and 12: any depth other than 12,
    // including 16, comes out at 10 bits.
    for (const int depth : {10, 16, 12}) {
        const auto path = folder / ("deep" + std::to_string(depth) + ".avif");
        ASSERT_FALSE(AVIFWriter::writeAVIF16(source, depth, {}, {}, path, 80.0f, {}));
        const DecodedAVIF image = decodeAVIF(path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->depth, depth == 12 ? 12U : 10U);
        EXPECT_EQ(image->yuvFormat, AVIF_PIXEL_FORMAT_YUV444);
        EXPECT_EQ(image->matrixCoefficients, AVIF_MATRIX_COEFFICIENTS_BT709);
        // With an empty profile argument no ICC is embedded, and a three-channel source gives no
        // alpha plane.
        EXPECT_EQ(image->icc.size, 0U);
        EXPECT_EQ(image->alphaPlane, nullptr);
    }
}

// The search writer takes no metadata arguments. From a four-channel source it still writes colour
// only, at 4:2:0, signalling BT.709 primaries and matrix with the sRGB transfer as CICP values and
// no Exif.
TEST_F(AVIFWriterTest, SearchWriterEncodesColourOnlyWithCICP) {
    const auto path = folder / "trial.avif";
    ASSERT_FALSE(AVIFWriter::writeAVIF(gradientImage(64, 48, 4, SampleType::uint8), path, 40.0f, {}));
    const DecodedAVIF image = decodeAVIF(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->yuvFormat, AVIF_PIXEL_FORMAT_YUV420);
    EXPECT_EQ(image->alphaPlane, nullptr);
    EXPECT_EQ(image->colorPrimaries, AVIF_COLOR_PRIMARIES_BT709);
    EXPECT_EQ(image->transferCharacteristics, AVIF_TRANSFER_CHARACTERISTICS_SRGB);
    EXPECT_EQ(image->matrixCoefficients, AVIF_MATRIX_COEFFICIENTS_BT709);
    EXPECT_EQ(image->exif.size, 0U);
}

// Empty Exif and XMP vectors must produce no metadata at all, rather than zero-length items.
TEST_F(AVIFWriterTest, EmptyExifGivesNoExifItem) {
    const auto path = folder / "noexif.avif";
    const std::vector<std::uint8_t> empty;
    ASSERT_FALSE(AVIFWriter::writeAVIF8(gradientImage(32, 32, 3, SampleType::uint8), false, empty, empty,
                                        path, 60.0f, empty));
    const DecodedAVIF image = decodeAVIF(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->exif.size, 0U);
    EXPECT_EQ(image->xmp.size, 0U);
}

TEST_F(AVIFWriterTest, ErrorsCarryDomainCodeAndMessage) {
    const Image image = gradientImage(16, 16, 3, SampleType::uint8);
    // The "missing" subfolder is never created, so opening the output fails and the writer reports
    // code -3 with the system error text appended.
    const auto writeError =
        AVIFWriter::writeAVIF8(image, false, {}, {}, folder / "missing" / "x.avif", 50.0f, {});
    ASSERT_TRUE(writeError);
    EXPECT_EQ(writeError->domain(), "AVIFWriter");
    EXPECT_EQ(writeError->code(), -3);
    EXPECT_EQ(writeError->message(), "Failed to write AVIF file: No such file or directory");

    // An Exif payload without a TIFF header is refused by libavif when encoding.
    const std::vector<std::uint8_t> badExif{1, 2, 3};
    const auto encodeError = AVIFWriter::writeAVIF8(image, false, badExif, {}, folder / "x.avif", 50.0f, {});
    ASSERT_TRUE(encodeError);
    EXPECT_EQ(encodeError->domain(), "AVIFWriter");
    EXPECT_EQ(encodeError->code(), -2);
    // In this program's words first, then libavif's.
    EXPECT_EQ(encodeError->message(),
              std::string("AVIF encoding failed: ") + avifResultToString(AVIF_RESULT_INVALID_EXIF_PAYLOAD));
    // After an encoding failure, no output file is left behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "x.avif"));

    // writeAVIF16 given 8-bit samples fails before encoding, in colour conversion, with code -1
    // and libavif's invalid-argument text.
    const auto layoutError = AVIFWriter::writeAVIF16(gradientImage(8, 8, 3, SampleType::uint8), 10, {}, {},
                                                     folder / "y.avif", 50.0f, {});
    ASSERT_TRUE(layoutError);
    EXPECT_EQ(layoutError->code(), -1);
    EXPECT_EQ(layoutError->message(), std::string("AVIF colour conversion failed: ") +
                                          avifResultToString(AVIF_RESULT_INVALID_ARGUMENT));
}

TEST_F(AVIFWriterTest, EncodingPrintsNothing) {
    const Image image = gradientImage(64, 48, 4, SampleType::uint8);
    // captureOutput collects whatever the two encodes print; both the lossy and the lossless path
    // must stay silent.
    const std::string printed = test::captureOutput([&] {
        EXPECT_FALSE(AVIFWriter::writeAVIF8(image, false, {}, {}, folder / "q.avif", 50.0f, {}));
        EXPECT_FALSE(AVIFWriter::writeAVIF8(image, true, {}, {}, folder / "l.avif", 50.0f, {}));
    });
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace ketro
