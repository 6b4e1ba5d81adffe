/*
 * Encodes small synthetic images with JXLEncoder into a scratch folder and decodes the files with
 * libjxl through the JPEG XL test helpers. The checks cover when quality 100 is lossless and keeps
 * the chosen output profile, how bit depth follows the source, and that ProPhoto RGB stays in its
 * own space when lossy. They also cover which metadata boxes the container gets and that encoding
 * writes nothing to the console.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/core/color_space.h"
#include "codecs/encode_test_support.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/jxl/jxl_encoder.h"
#include "codecs/jxl/jxl_test_support.h"

namespace ketro {
namespace {

using test::gradientImage;
using test::readFileBytes;

/// A solid sRGB red image, whose samples change when converted to a wider space.
Image redImage(int channels) {
    // Only the red sample and, with four channels, alpha are written; the loop steps one whole
    // pixel at a time.
    Image image(8, 8, channels, SampleType::uint8, channels == 4 ? AlphaMode::straight : AlphaMode::none,
                ColorSpace::sRGB());
    for (std::size_t i = 0; i < image.byteSize(); i += static_cast<std::size_t>(channels)) {
        image.data()[i] = 255;
        if (channels == 4) {
            image.data()[i + 3] = 255;
        }
    }
    return image;
}

// gtest builds a new fixture for each test, so each test gets its own scratch folder and encoder.
class JXLEncoderTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
    JXLEncoder encoder;
};

TEST_F(JXLEncoderTest, QualityHundredWithoutTargetIsLosslessInTheOutputProfile) {
    EncodeSettings settings;
    settings.quality = 100.0;
    settings.colorProfile = OutputColorProfile::displayP3;
    const auto path = folder / "p3.jxl";
    encoder.encode(redImage(3), path, settings);
    const auto decoded = test::decodeJXL(readFileBytes(path), false);
    ASSERT_TRUE(decoded);
    // uses_original_profile set to true means the samples are kept in the attached profile rather
    // than converted to the encoder's internal space.
    EXPECT_EQ(decoded->info.uses_original_profile, JXL_TRUE);
    EXPECT_EQ(decoded->icc, ColorSpace::displayP3()->iccData());
    // sRGB red expressed in Display P3: the pixels were converted before the profile was attached.
    EXPECT_NEAR(decoded->pixels[0], 234, 2);
    EXPECT_NEAR(decoded->pixels[1], 51, 3);
    EXPECT_NEAR(decoded->pixels[2], 35, 3);
    // The decoder always returns RGBA, so the three-channel source reads back with alpha 255.
    EXPECT_EQ(decoded->pixels[3], 255);
}

TEST_F(JXLEncoderTest, QualityHundredWithTargetSearchesLossy) {
    EncodeSettings settings;
    settings.quality = 100.0;
    // A target size makes the encoder search lossy settings even at quality 100.
    settings.targetFileSize = 1'000'000;
    const auto path = folder / "search.jxl";
    encoder.encode(gradientImage(64, 48, 3, SampleType::uint8), path, settings);
    const auto decoded = test::decodeJXL(readFileBytes(path), false);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->info.uses_original_profile, JXL_FALSE);
}

TEST_F(JXLEncoderTest, BitDepthFollowsSourceUnlessEightBitIsForced) {
    const Image deep = gradientImage(32, 24, 3, SampleType::uint16);
    EncodeSettings settings;
    settings.quality = 100.0;
    settings.colorProfile = OutputColorProfile::sRGB;
    settings.sourceBitsPerComponent = 16;
    encoder.encode(deep, folder / "deep.jxl", settings);
    const auto deepFile = test::decodeJXL(readFileBytes(folder / "deep.jxl"), true);
    ASSERT_TRUE(deepFile);
    EXPECT_EQ(deepFile->info.bits_per_sample, 16U);
    // Lossless 16-bit: the rendered samples arrive unchanged (no byte swapping).
    const auto* samples = reinterpret_cast<const std::uint16_t*>(deepFile->pixels.data());
    const std::uint16_t* row = deep.rowAs<std::uint16_t>(5);
    // Decoded data is RGBA while the source row has three channels, hence the strides of 4 and 3
    // for pixel 7 of row 5.
    EXPECT_EQ(samples[(5 * 32 + 7) * 4 + 0], row[7 * 3 + 0]);
    EXPECT_EQ(samples[(5 * 32 + 7) * 4 + 1], row[7 * 3 + 1]);

    // jxlForce8 overrides the 16-bit source depth.
    settings.jxlForce8 = true;
    encoder.encode(deep, folder / "forced.jxl", settings);
    const auto forced = test::decodeJXL(readFileBytes(folder / "forced.jxl"), false);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->info.bits_per_sample, 8U);
}

TEST_F(JXLEncoderTest, ProPhotoKeepsTheProfileSpaceEvenLossy) {
    EncodeSettings settings;
    settings.quality = 80.0;
    settings.colorProfile = OutputColorProfile::proPhotoRGB;
    encoder.encode(gradientImage(32, 24, 3, SampleType::uint8), folder / "pro.jxl", settings);
    const auto decoded = test::decodeJXL(readFileBytes(folder / "pro.jxl"), false);
    ASSERT_TRUE(decoded);
    // Unlike the lossy case without a target profile, ProPhoto keeps its own profile space at
    // quality 80.
    EXPECT_EQ(decoded->info.uses_original_profile, JXL_TRUE);
    EXPECT_EQ(decoded->icc, ColorSpace::proPhotoRGB()->iccData());
}

TEST_F(JXLEncoderTest, ExifWithoutXmpGivesContainerWithExifBoxOnly) {
    EncodeSettings settings;
    settings.quality = 80.0;
    const auto exif = test::tinyExif();
    settings.exifBlob = std::make_shared<const std::vector<std::uint8_t>>(exif);
    // An empty XMP blob must not produce an xml box.
    settings.xmpBlob = std::make_shared<const std::vector<std::uint8_t>>();
    encoder.encode(gradientImage(32, 24, 3, SampleType::uint8), folder / "exif.jxl", settings);
    const auto file = readFileBytes(folder / "exif.jxl");
    ASSERT_TRUE(test::isContainer(file));
    const auto box = test::containerBox(file, "Exif");
    ASSERT_TRUE(box);
    // The test expects four bytes in the Exif box ahead of the Exif data itself.
    ASSERT_EQ(box->size(), exif.size() + 4);
    EXPECT_EQ(std::memcmp(box->data() + 4, exif.data(), exif.size()), 0);
    EXPECT_FALSE(test::containerBox(file, "xml "));
}

TEST_F(JXLEncoderTest, EncodingPrintsNothing) {
    EncodeSettings settings;
    settings.quality = 75.0;
    // A target size is set so that the size search also runs silently.
    settings.targetFileSize = 2000;
    const Image image = gradientImage(64, 48, 4, SampleType::uint8);
    const std::string printed =
        test::captureOutput([&] { encoder.encode(image, folder / "q.jxl", settings); });
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace ketro
