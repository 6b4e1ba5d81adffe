/*
 * Tests the JPEG encoder by encoding a generated picture into a fresh temporary folder and reading
 * the file back, with libjpeg through inspectJPEG and with Exiv2. The tests check the marker order
 * (ICC profile directly after SOI), JFIF density, chroma subsampling and progressive choices, the
 * target-size search, Exif rewritten to describe the output, alpha flattening, error paths, and
 * Adobe-inverted CMYK output. SetUp creates a uniquely named folder and TearDown deletes it, so
 * every test's files, including failed ones, vanish with the fixture.
 */
#include "codecs/jpeg/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstdio>

#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/codec_error.h"
#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/image.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/metadata/image_properties.h"
#include "jpeg_inspection.h"
#include "model/uuid.h"

namespace ketro {
namespace {

class JPEGEncoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random UUID in the folder name keeps concurrent test runs from sharing files.
        folder_ = std::filesystem::temp_directory_path() / ("ketro-jpeg-test-" + Uuid::random().uuidString());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A deterministic 8-bit sRGB gradient. Four channels get straight alpha, set fully opaque.
    static Image picture(std::uint32_t width = 96, std::uint32_t height = 64, int channels = 3) {
        Image image(width, height, channels, SampleType::uint8,
                    channels == 4 ? AlphaMode::straight : AlphaMode::none, ColorSpace::sRGB());
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * channels;
                // For example, x = 10 and y = 2 give 392, which is stored as 136.
                p[0] = static_cast<std::uint8_t>((x * 37 + y * 11) & 0xFF);
                p[1] = static_cast<std::uint8_t>(y * 4);
                p[2] = static_cast<std::uint8_t>(x * 2);
                if (channels == 4) {
                    p[3] = 255;
                }
            }
        }
        return image;
    }

    std::vector<std::uint8_t> encode(const Image& image, const EncodeSettings& settings) {
        const auto path = folder_ / "out.jpg";
        // Removes the previous output first, so a failed encode cannot leave stale bytes to be
        // read back.
        std::filesystem::remove(path);
        JPEGEncoder().encode(image, path, settings);
        return test::readFile(path);
    }

    std::filesystem::path folder_;
};

TEST_F(JPEGEncoderTest, ProfileFollowsStartOfImageAndDensityIsTruncated) {
    EncodeSettings settings;
    settings.colorProfile = OutputColorProfile::displayP3;
    settings.dpi = 300.7f;
    // bytes 0–1 are SOI (FF D8), 2–3 are APP2 (FF E2), 4–5 are the segment length, and 6–16 hold
    // the 11-character "ICC_PROFILE" tag.
    const auto bytes = encode(picture(), settings);
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xE2);
    EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 17), "ICC_PROFILE");
    const auto facts = test::inspectJPEG(bytes);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->icc, ColorSpace::displayP3()->iccData());
    EXPECT_TRUE(facts->jfif);
    // Density unit 1 means dots per inch. The 300.7 dpi is truncated to 300 rather than rounded to
    // 301.
    EXPECT_EQ(facts->densityUnit, 1);
    EXPECT_EQ(facts->xDensity, 300);
    EXPECT_EQ(facts->yDensity, 300);
}

// With no dpi set, the density unit is 0 (aspect ratio only), and the profile defaults to sRGB.
TEST_F(JPEGEncoderTest, NoResolutionLeavesTheDefaultJFIFHeader) {
    const auto facts = test::inspectJPEG(encode(picture(), EncodeSettings{}));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->densityUnit, 0);
    EXPECT_EQ(facts->icc, ColorSpace::sRGB()->iccData());
}

// Luma sampling of 2 means 2×2 (4:2:0) and 1 means 4:4:4. Chroma stays at 1 in both cases, and
// progressive mode is independent of subsampling.
TEST_F(JPEGEncoderTest, ChromaAndProgressiveChoices) {
    struct Case {
        bool chroma444;
        bool progressive;
        int luma;
    };
    for (const Case c :
         {Case{false, false, 2}, Case{true, false, 1}, Case{true, true, 1}, Case{false, true, 2}}) {
        EncodeSettings settings;
        settings.chroma444 = c.chroma444;
        settings.progressive = c.progressive;
        const auto facts = test::inspectJPEG(encode(picture(), settings));
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->samplingH[0], c.luma);
        EXPECT_EQ(facts->samplingV[0], c.luma);
        EXPECT_EQ(facts->samplingH[1], 1);
        EXPECT_EQ(facts->progressive, c.progressive);
    }
}

TEST_F(JPEGEncoderTest, TargetSizeSearchMeetsATargetItCanReach) {
    const Image image = picture(256, 256);
    EncodeSettings settings;
    settings.colorProfile = OutputColorProfile::sRGB;
    settings.quality = 100;
    // The quality-100 file with a profile, taken as the reference size.
    const auto full = encode(image, settings).size();
    for (const bool chroma444 : {false, true}) {
        settings.chroma444 = chroma444;
        // The target is reset in each pass because the same settings object carries over from the
        // previous iteration.
        settings.targetFileSize = static_cast<std::int64_t>(full / 2);
        const auto searched = encode(image, settings).size();
        // The trials carry no profile; the final file may exceed the target by it.
        EXPECT_LT(searched, full / 2 + ColorSpace::sRGB()->iccData().size() + 32) << chroma444;
        // The lower bound shows the search did not fall to the lowest quality for a reachable
        // target.
        EXPECT_GT(searched, full / 8) << chroma444;
        // A target no file can meet ends at the lowest quality, not with an error.
        settings.targetFileSize = 10;
        EXPECT_LT(encode(image, settings).size(), searched);
    }
}

TEST_F(JPEGEncoderTest, MetadataStatesTheOutputAndCarriesNoThumbnail) {
    ImageProperties properties;
    properties["Orientation"] = 6;
    ImageProperties tiff;
    tiff["Copyright"] = "Ketro test";
    tiff["Orientation"] = 6;
    properties["{TIFF}"] = tiff;
    ImageProperties exif;
    exif["PixelXDimension"] = 4000;
    exif["PixelYDimension"] = 3000;
    properties["{Exif}"] = exif;
    EncodeSettings settings;
    settings.exifProperties = std::make_shared<const ImageProperties>(properties);
    settings.dpi = 240;
    const auto bytes = encode(picture(96, 64), settings);
    // Adding Exif must not push the ICC profile out of first place.
    EXPECT_EQ(bytes[3], 0xE2) << "the profile stays directly behind SOI";

    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    image->readMetadata();
    const Exiv2::ExifData& data = image->exifData();
    // Returns an empty string for a missing key, so the check fails on the comparison instead of
    // dereferencing end().
    auto text = [&](const char* key) {
        const auto found = data.findKey(Exiv2::ExifKey(key));
        return found == data.end() ? std::string() : found->toString();
    };
    EXPECT_EQ(text("Exif.Image.Copyright"), "Ketro test");
    EXPECT_EQ(text("Exif.Image.Orientation"), "1");
    EXPECT_EQ(text("Exif.Photo.PixelXDimension"), "96");
    EXPECT_EQ(text("Exif.Photo.PixelYDimension"), "64");
    EXPECT_EQ(text("Exif.Image.XResolution"), "240/1");
    // Exiv2 puts IFD1 thumbnail data in the "Thumbnail" group; no datum may be there.
    for (const auto& datum : data) {
        EXPECT_NE(datum.groupName(), "Thumbnail") << datum.key();
    }
    const auto facts = test::inspectJPEG(bytes);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->xDensity, 240);
}

TEST_F(JPEGEncoderTest, TransparencyIsFlattenedOntoBlack) {
    Image image = picture(16, 16, 4);
    for (std::size_t i = 0; i < image.byteSize(); i += 4) {
        image.data()[i] = image.data()[i + 1] = image.data()[i + 2] = 255;
        // White pixels that are fully transparent, so only the colour they are flattened onto can
        // show.
        image.data()[i + 3] = 0;
    }
    const auto facts = test::inspectJPEG(encode(image, EncodeSettings{}));
    ASSERT_TRUE(facts);
    // Black up to JPEG rounding: the first red sample is at most 3.
    EXPECT_LE(facts->pixels[0], 3);
}

TEST_F(JPEGEncoderTest, UnwritableDestinationFails) {
    // The parent directory "missing" does not exist. The encoder must throw CodecError and must
    // not create it.
    EXPECT_THROW(JPEGEncoder().encode(picture(), folder_ / "missing" / "out.jpg", EncodeSettings{}),
                 CodecError);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

}  // namespace
}  // namespace ketro

namespace ketro {
namespace {

TEST_F(JPEGEncoderTest, CMYKIsAdobeInvertedWithThePressProfileAndExifResolution) {
    Image white = picture(32, 32);
    std::fill(white.data(), white.data() + white.byteSize(), 255);
    EncodeSettings settings;
    settings.colorProfile = OutputColorProfile::cmyk;
    // These settings are set only to show that the CMYK path ignores them.
    settings.chroma444 = true;      // not used by the CMYK path
    settings.targetFileSize = 100;  // nor is a target
    settings.progressive = true;
    settings.dpi = 300;
    const auto path = folder_ / "cmyk.jpg";
    JPEGEncoder().encode(white, path, settings);
    const auto bytes = test::readFile(path);
    const auto facts = test::inspectJPEG(bytes);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->components, 4);
    EXPECT_TRUE(facts->adobe);
    // Adobe CMYK output carries the Adobe marker instead of JFIF, and the press profile instead of
    // the picture's sRGB.
    EXPECT_FALSE(facts->jfif);
    EXPECT_TRUE(facts->progressive);
    EXPECT_EQ(facts->icc, defaultCMYKColorSpace()->iccData());
    // No ink for white: stored inverted as 255.
    for (int c = 0; c < 4; ++c) {
        EXPECT_GE(facts->pixels[c], 253);
    }
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    image->readMetadata();
    // Without a JFIF header, the 300 dpi is carried in Exif only.
    const auto resolution = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    ASSERT_NE(resolution, image->exifData().end());
    EXPECT_EQ(resolution->toString(), "300/1");

    // Another reader that honours the Adobe marker sees white again.
    const std::string command = "convert '" + path.string() +
                                "' -colorspace sRGB -format '%[fx:int(255*r)] " +
                                "%[fx:int(255*g)] %[fx:int(255*b)]' info:";
    // If the command cannot be run or exits with an error, the check is skipped rather than
    // failed.
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char line[64] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        const int status = pclose(pipe);
        if (read && status == 0) {
            int r = 0;
            int g = 0;
            int b = 0;
            ASSERT_EQ(std::sscanf(line, "%d %d %d", &r, &g, &b), 3) << line;
            // At least 245 leaves room for rounding in the CMYK-to-sRGB conversion.
            EXPECT_GE(r, 245) << line;
            EXPECT_GE(g, 245) << line;
            EXPECT_GE(b, 245) << line;
        }
    }
}

TEST_F(JPEGEncoderTest, CMYKWithAProfileThatIsNotCMYKFailsClearly) {
    EncodeSettings settings;
    settings.colorProfile = OutputColorProfile::cmyk;
    // An RGB profile given where a CMYK one is needed.
    settings.cmykColorSpace = ColorSpace::adobeRGB();
    try {
        JPEGEncoder().encode(picture(), folder_ / "x.jpg", settings);
        FAIL();
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.kind(), ConversionError::Kind::writeFailed);
        EXPECT_NE(error.description().find("CMYK"), std::string::npos);
    }
    // The refused encode leaves no partial file behind.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x.jpg"));
}

}  // namespace
}  // namespace ketro
