/*
 * Checks decodeStandardImage on JPEG and PNG fixtures, and checks decoderKindFor on path names.
 * Each test decodes a prebuilt file, or a scratch copy that exiftool has edited or that has been
 * renamed. It then compares the size, channel count, sample type, reported orientation and
 * resolution, the attached colour space and a few pixel samples read with sample8 or sample16.
 * JPEG checks allow a few levels of slack for lossy coding, while PNG checks are exact.
 */
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "codecs/core/color_space.h"
#include "codecs/decoders/decoders.h"
#include "decoder_test_support.h"

namespace ketro {
namespace {

using testing::DecoderScratch;
using testing::mustRun;
using testing::sample16;
using testing::sample8;
using testing::throwsReadFailed;

// System ICC file whose exact bytes the adobe fixtures must carry as their embedded profile; it is
// read at run time, so it must exist on the machine running the tests.
const std::string kAdobeRGBProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// Files made once per build by make_fixtures.sh (read only); each test writes into scratch_.
class StandardImageTest : public ::testing::Test {
  protected:
    // Joins the build-time KETRO_DECODER_FIXTURES_DIR with its standard subfolder.
    static std::filesystem::path fixture(const std::string& name) {
        return std::filesystem::path(KETRO_DECODER_FIXTURES_DIR) / "standard" / name;
    }

    DecoderScratch scratch_;
};

// Samples at (1, 1) and (14, 6) lie well inside the two halves of the 16 by 8 image, where
// channels 0 and 2 swap between 220 and 20; a slack of 8 absorbs lossy coding.
TEST_F(StandardImageTest, JPEGDecodesUnturnedRGBAt8Bits) {
    const DecodedImage decoded = decodeStandardImage(fixture("halves.jpg"));
    ASSERT_EQ(decoded.image.width(), 16u);
    ASSERT_EQ(decoded.image.height(), 8u);
    EXPECT_EQ(decoded.image.channels(), 3);
    EXPECT_EQ(decoded.image.sampleType(), SampleType::uint8);
    EXPECT_EQ(decoded.bitsPerComponent, 8);
    EXPECT_EQ(decoded.orientation, 1u);
    ASSERT_NE(decoded.colorSpace, nullptr);
    EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
    EXPECT_NEAR(sample8(decoded.image, 1, 1, 0), 220, 8);
    EXPECT_NEAR(sample8(decoded.image, 1, 1, 2), 20, 8);
    EXPECT_NEAR(sample8(decoded.image, 14, 6, 0), 20, 8);
    EXPECT_NEAR(sample8(decoded.image, 14, 6, 2), 220, 8);
}

// Width staying 16 and the (0, 0) sample staying at 220 for every tag value show the tag is only
// reported; applying orientations 5 to 8 would swap width and height.
TEST_F(StandardImageTest, JPEGOrientationIsReportedAndNotApplied) {
    for (std::uint32_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const DecodedImage decoded =
            decodeStandardImage(fixture("orient" + std::to_string(orientation) + ".jpg"));
        EXPECT_EQ(decoded.orientation, orientation);
        EXPECT_EQ(decoded.image.width(), 16u);
        EXPECT_NEAR(sample8(decoded.image, 0, 0, 0), 220, 8);
    }
}

// Expected values follow the JFIF density unit: dots per centimetre are scaled by 2.54, so 118
// becomes 299.72, while unit 0 and a file with no density both fall back to 72.
TEST_F(StandardImageTest, JPEGResolutionHonoursTheDensityUnit) {
    struct Case {
        const char* file;
        float dpiX;
        float dpiY;
    };
    const std::array<Case, 4> cases{{
        {"dpi300.jpg", 300.0f, 300.0f},
        {"dpcm118.jpg", 299.72f, 299.72f},
        {"aspect.jpg", 72.0f, 72.0f},  // unit 0: aspect ratio only
        {"halves.jpg", 72.0f, 72.0f},  // libjpeg's default 1:1 without unit
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const DecodedImage decoded = decodeStandardImage(fixture(c.file));
        EXPECT_NEAR(decoded.dpiX, c.dpiX, 0.01);
        EXPECT_NEAR(decoded.dpiY, c.dpiY, 0.01);
    }
}

// The grey JPEG must keep one channel rather than be expanded to three, and its colour space must
// be grey sRGB; a mid grey of 128 gets 3 levels of slack.
TEST_F(StandardImageTest, GreyJPEGStaysOneChannelWithGreySRGB) {
    const DecodedImage decoded = decodeStandardImage(fixture("grey.jpg"));
    EXPECT_EQ(decoded.image.channels(), 1);
    ASSERT_NE(decoded.colorSpace, nullptr);
    EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::graySRGB()));
    EXPECT_NEAR(sample8(decoded.image, 2, 2, 0), 128, 3);
}

// The same profile is embedded in a JPEG and a PNG; the result's colour space must hold exactly
// those bytes, and the image's own colour space must equal the one in the result.
TEST_F(StandardImageTest, EmbeddedProfileBecomesTheColourSpace) {
    const auto expected = testing::readBytes(kAdobeRGBProfile);
    for (const char* name : {"adobe.jpg", "adobe.png"}) {
        SCOPED_TRACE(name);
        const DecodedImage decoded = decodeStandardImage(fixture(name));
        ASSERT_NE(decoded.colorSpace, nullptr);
        EXPECT_EQ(decoded.colorSpace->iccData(), expected);
        EXPECT_EQ(decoded.image.colorSpace(), decoded.colorSpace);
    }
}

// Copies the cyan press fixture into scratch_ and embeds the naive CMYK profile built by the
// support code, so the conversion must follow that profile; cyan then lands within 12 levels of
// full sRGB cyan, unlike the duller result of the next test.
TEST_F(StandardImageTest, CMYKJPEGBecomesRGBThroughItsEmbeddedProfile) {
    const auto cyan = scratch_ / "cyan-cmyk.jpg";
    std::filesystem::copy_file(fixture("cyan-press.jpg"), cyan);
    testing::writeBytes(scratch_ / "naive-cmyk.icc", testing::makeNaiveCMYKProfile());
    // exiftool's '<=' form reads the tag value from the named file, and -overwrite_original edits
    // the scratch copy in place.
    mustRun("exiftool -q -overwrite_original '-ICC_Profile<=" + (scratch_ / "naive-cmyk.icc").string() +
            "' " + cyan.string());
    const DecodedImage decoded = decodeStandardImage(cyan);
    ASSERT_EQ(decoded.image.channels(), 3);
    EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
    EXPECT_LE(sample8(decoded.image, 1, 1, 0), 12u);
    EXPECT_GE(sample8(decoded.image, 1, 1, 1), 243u);
    EXPECT_GE(sample8(decoded.image, 1, 1, 2), 243u);
}

// Without a profile of its own a CMYK JPEG goes through the built-in press profile: press cyan
// and magenta are duller than the screen primaries.
TEST_F(StandardImageTest, CMYKJPEGWithoutProfileUsesThePressProfile) {
    const DecodedImage cyan = decodeStandardImage(fixture("cyan-press.jpg"));
    ASSERT_EQ(cyan.image.channels(), 3);
    EXPECT_TRUE(cyan.colorSpace->sameAs(*ColorSpace::sRGB()));
    // Bands rather than exact values: press cyan keeps red below 60 but green only between 120 and
    // 200, so a conversion straight to the screen primary would fail here.
    EXPECT_LT(sample8(cyan.image, 1, 1, 0), 60u);
    EXPECT_GT(sample8(cyan.image, 1, 1, 1), 120u);
    EXPECT_LT(sample8(cyan.image, 1, 1, 1), 200u);
    EXPECT_GT(sample8(cyan.image, 1, 1, 2), 190u);
    const DecodedImage magenta = decodeStandardImage(fixture("magenta-press.jpg"));
    EXPECT_GT(sample8(magenta.image, 1, 1, 0), 190u);
    EXPECT_LT(sample8(magenta.image, 1, 1, 1), 60u);
    EXPECT_GT(sample8(magenta.image, 1, 1, 2), 100u);
    EXPECT_LT(sample8(magenta.image, 1, 1, 2), 200u);
}

// Each PNG kind has its own check: 16-bit samples return exactly as stored, alpha stays straight,
// grey stays one channel with grey sRGB, and a palette expands to three 8-bit channels.
TEST_F(StandardImageTest, PNGKindsDecodeAtTheirDepth) {
    const DecodedImage deep = decodeStandardImage(fixture("deep.png"));
    EXPECT_EQ(deep.image.sampleType(), SampleType::uint16);
    EXPECT_EQ(deep.bitsPerComponent, 16);
    EXPECT_EQ(deep.image.channels(), 3);
    EXPECT_EQ(sample16(deep.image, 4, 2, 0), 1000u);
    EXPECT_EQ(sample16(deep.image, 4, 2, 1), 2000u);
    EXPECT_EQ(sample16(deep.image, 4, 2, 2), 3000u);

    const DecodedImage alpha = decodeStandardImage(fixture("alpha.png"));
    EXPECT_EQ(alpha.image.channels(), 4);
    EXPECT_EQ(alpha.image.alphaMode(), AlphaMode::straight);
    EXPECT_EQ(sample8(alpha.image, 0, 0, 1), 200u);
    // Alpha of about half must come back as 128 give or take 1, unchanged and not applied to the
    // colour samples.
    EXPECT_NEAR(sample8(alpha.image, 0, 0, 3), 128, 1);

    const DecodedImage grey = decodeStandardImage(fixture("grey.png"));
    EXPECT_EQ(grey.image.channels(), 1);
    EXPECT_TRUE(grey.colorSpace->sameAs(*ColorSpace::graySRGB()));
    EXPECT_EQ(sample8(grey.image, 0, 0, 0), 90u);

    const DecodedImage palette = decodeStandardImage(fixture("palette.png"));
    EXPECT_EQ(palette.image.channels(), 3);
    EXPECT_EQ(palette.bitsPerComponent, 8);
    EXPECT_EQ(sample8(palette.image, 3, 1, 0), 250u);
    EXPECT_EQ(sample8(palette.image, 3, 1, 1), 10u);
}

// 72.009 is 2835 pixels per metre times 0.0254 inches per metre; the other two files must both
// report the 72 default, and a PNG reports orientation 1.
TEST_F(StandardImageTest, PNGResolutionComesFromPixelsPerMetre) {
    const DecodedImage decoded = decodeStandardImage(fixture("ppm2835.png"));
    EXPECT_NEAR(decoded.dpiX, 72.009f, 0.001);
    EXPECT_NEAR(decoded.dpiY, 72.009f, 0.001);
    const DecodedImage zero = decodeStandardImage(fixture("ppm0.png"));
    EXPECT_FLOAT_EQ(zero.dpiX, 72.0f);
    EXPECT_FLOAT_EQ(zero.dpiY, 72.0f);
    const DecodedImage plain = decodeStandardImage(fixture("halves.png"));
    EXPECT_FLOAT_EQ(plain.dpiX, 72.0f);
    EXPECT_EQ(plain.orientation, 1u);
}

// PNG bytes under a .jpg name must still decode as PNG, so the format comes from the contents;
// overwrite_existing lets the copy succeed even if the name already exists.
TEST_F(StandardImageTest, ContentDecidesNotTheExtension) {
    const auto disguised = scratch_ / "really-a-png.jpg";
    std::filesystem::copy_file(fixture("halves.png"), disguised,
                               std::filesystem::copy_options::overwrite_existing);
    const DecodedImage decoded = decodeStandardImage(disguised);
    EXPECT_EQ(decoded.image.width(), 16u);
    EXPECT_EQ(sample8(decoded.image, 15, 0, 2), 220u);
}

// Only the file name's final extension counts, in any letter case: CR2 and TIF match, tif and tiff
// both pick the TIFF reader, and no extension or a raw-looking directory name falls back to the
// standard decoder; the raw extensions are passed in, not built in.
TEST(DecoderChoiceTest, ExtensionPicksTheDecoder) {
    const ExtensionSet raw{"cr2", "nef", "dng"};
    struct Case {
        const char* path;
        DecoderKind kind;
    };
    const std::array<Case, 7> cases{{
        {"/a/b/IMG_1.CR2", DecoderKind::raw},
        {"/a/b/x.nef", DecoderKind::raw},
        {"/a/b/x.TIF", DecoderKind::tiff},
        {"/a/b/x.tiff", DecoderKind::tiff},
        {"/a/b/x.jpg", DecoderKind::standard},
        {"/a/b/noextension", DecoderKind::standard},
        {"/a/b.dng/x.png", DecoderKind::standard},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(decoderKindFor(c.path, raw), c.kind);
    }
}

}  // namespace
}  // namespace ketro
