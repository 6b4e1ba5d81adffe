#include <sys/stat.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "codecs/core/color_space.h"
#include "codecs/decoders/decoders.h"
#include "codecs/raw/libraw_wrapper.h"
#include "decoder_test_support.h"
#include "dng_fixture_writer.h"

namespace ketro {
namespace {

using testing::DecoderScratch;
using testing::sample16;
using testing::throwsReadFailed;
using testing::writeTinyDNG;

const std::filesystem::path kRawFixtures = std::filesystem::path(KETRO_TEST_FIXTURES_DIR) / "raw";

class RawDecoderTest : public ::testing::Test {
  protected:
    DecoderScratch scratch_;
};

TEST_F(RawDecoderTest, TinyDNGDevelopsTo16BitSRGBUnturned) {
    const auto path = scratch_ / "tiny.dng";
    writeTinyDNG(path);
    LibRAWWrapper wrapper;
    const DecodedImage decoded = decodeRAW(path, false, wrapper);
    ASSERT_EQ(decoded.image.width(), 64u);
    ASSERT_EQ(decoded.image.height(), 48u);
    EXPECT_EQ(decoded.image.channels(), 3);
    EXPECT_EQ(decoded.image.sampleType(), SampleType::uint16);
    EXPECT_EQ(decoded.bitsPerComponent, 16);
    EXPECT_EQ(decoded.orientation, 1u);
    EXPECT_FLOAT_EQ(decoded.dpiX, 72.0f);
    ASSERT_NE(decoded.colorSpace, nullptr);
    EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
    // Bright left half, dark right half, neutral: no automatic brightening lifts the dark half
    // and the sRGB curve maps 40000/65535 of white well above the middle.
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(sample16(decoded.image, 8, 20, c), 40000u) << c;
        EXPECT_LT(sample16(decoded.image, 56, 20, c), 25000u) << c;
    }
    const unsigned r = sample16(decoded.image, 8, 20, 0);
    const unsigned b = sample16(decoded.image, 8, 20, 2);
    EXPECT_NEAR(static_cast<double>(r), static_cast<double>(b), 0.1 * r);
}

// The TIFF orientation of the DNG reaches LibRaw's flip code and comes back as the same EXIF
// orientation, mirrored ones included; the pixels stay as stored.
TEST_F(RawDecoderTest, EveryOrientationIsReportedAndNotApplied) {
    LibRAWWrapper wrapper;
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const auto path = scratch_ / "oriented.dng";
        writeTinyDNG(path, orientation);
        const DecodedImage decoded = decodeRAW(path, true, wrapper);
        EXPECT_EQ(decoded.orientation, orientation);
        EXPECT_EQ(decoded.image.width(), 64u);
        EXPECT_GT(sample16(decoded.image, 2, 2, 1), sample16(decoded.image, 60, 2, 1));
    }
}

TEST_F(RawDecoderTest, ReadFlipGivesLibRawsCodeOrZero) {
    LibRAWWrapper wrapper;
    const auto dng = scratch_ / "six.dng";
    writeTinyDNG(dng, 6);
    std::int32_t flip = -1;
    EXPECT_TRUE(wrapper.readFlip(&flip, dng));
    EXPECT_EQ(flip, 6);
    writeTinyDNG(dng, 8);
    EXPECT_TRUE(wrapper.readFlip(&flip, dng));
    EXPECT_EQ(flip, 5);

    const auto text = scratch_ / "text.nef";
    testing::writeBytes(text, {'n', 'o', 't', ' ', 'r', 'a', 'w'});
    flip = -1;
    EXPECT_FALSE(wrapper.readFlip(&flip, text));
    EXPECT_EQ(flip, 0);
    EXPECT_FALSE(wrapper.readFlip(nullptr, scratch_ / "missing.nef"));
}

TEST_F(RawDecoderTest, RealCameraFilesDevelop) {
    struct Case {
        const char* file;
        std::uint32_t width;
        std::uint32_t height;
    };
    const std::array<Case, 2> cases{{
        {"canon-550d-magiclantern-colorchart.dng", 1734, 1156},
        {"nikon-coolscan-iv-ed.nef", 869, 593},
    }};
    LibRAWWrapper wrapper;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = kRawFixtures / c.file;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        ::testing::internal::CaptureStderr();
        const DecodedImage decoded = decodeRAW(path, false, wrapper);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(decoded.image.width(), c.width);
        EXPECT_EQ(decoded.image.height(), c.height);
        EXPECT_EQ(decoded.image.sampleType(), SampleType::uint16);
        EXPECT_EQ(decoded.bitsPerComponent, 16);
        EXPECT_EQ(decoded.orientation, 1u);
        // Something was developed: the middle row is not black.
        unsigned long long sum = 0;
        const std::uint32_t y = decoded.image.height() / 2;
        for (std::uint32_t x = 0; x < decoded.image.width(); ++x) {
            sum += sample16(decoded.image, x, y, 1);
        }
        EXPECT_GT(sum / decoded.image.width(), 1000u);
    }
}

// A 12-bit DNG with a black level and two calibration illuminants, as video cameras write them: the black
// level is taken off (the black band stays black) and the 12-bit white level is white (the bright band is
// bright although no sample passes 4095).
TEST_F(RawDecoderTest, TwelveBitDNGHonoursItsBlackAndWhiteLevels) {
    const auto path = scratch_ / "video.dng";
    testing::writeTwelveBitDNG(path);
    LibRAWWrapper wrapper;
    ::testing::internal::CaptureStderr();
    const DecodedImage decoded = decodeRAW(path, false, wrapper);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(decoded.image.width(), 128u);
    ASSERT_EQ(decoded.image.height(), 96u);
    EXPECT_EQ(decoded.bitsPerComponent, 16);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(sample16(decoded.image, 20, 48, c), 45000u);
        EXPECT_LT(sample16(decoded.image, 64, 48, c), 2000u);
        const unsigned dim = sample16(decoded.image, 108, 48, c);
        EXPECT_GT(dim, 8000u);
        EXPECT_LT(dim, 40000u);
    }
}

// Extensions of the extra RAW set go to LibRaw when it recognises the content, and to the
// standard decoders otherwise.
TEST_F(RawDecoderTest, ExtraRawExtensionsAreDevelopedByContent) {
    ASSERT_TRUE(extraRawExtensions().contains("raw"));
    const auto dng = scratch_ / "camera.raw";
    writeTinyDNG(dng, 6);
    const DecodedImage developed = decodeStandardImage(dng);
    EXPECT_EQ(developed.bitsPerComponent, 16);
    EXPECT_EQ(developed.orientation, 6u);
    EXPECT_EQ(developed.image.width(), 64u);

    const auto png = scratch_ / "picture.raw";
    testing::mustRun("convert -size 6x4 xc:red PNG24:" + png.string());
    const DecodedImage decoded = decodeStandardImage(png);
    EXPECT_EQ(decoded.bitsPerComponent, 8);
    EXPECT_EQ(decoded.image.width(), 6u);
}

TEST_F(RawDecoderTest, BrokenRawFilesFailQuietly) {
    const auto dng = scratch_ / "cut.dng";
    writeTinyDNG(dng, 1, 256, 192);
    auto bytes = testing::readBytes(dng);
    bytes.resize(bytes.size() / 2);
    testing::writeBytes(dng, bytes);
    const auto text = scratch_ / "text.cr2";
    testing::writeBytes(text, {'n', 'o', 't', ' ', 'r', 'a', 'w'});
    const auto fifo = scratch_ / "pipe.nef";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LibRAWWrapper wrapper;
    for (const auto& path : {dng, text, fifo}) {
        SCOPED_TRACE(path.filename().string());
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(throwsReadFailed([&] { (void)decodeRAW(path, false, wrapper); }));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
}  // namespace ketro
