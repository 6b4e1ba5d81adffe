#include <sys/stat.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "codecs/core/color_space.h"
#include "codecs/decoders/decoders.h"
#include "codecs/raw/libraw_wrapper.h"
#include "decoder_test_support.h"
#include "dng_fixture_writer.h"
#include "raw_file_writer.h"

namespace ketro {
namespace {

using testing::DecoderScratch;
using testing::sample16;
using testing::throwsReadFailed;
using testing::writeTinyDNG;

const std::filesystem::path kRawFixtures = std::filesystem::path(KETRO_TEST_FIXTURES_DIR) / "raw";

const std::string kLacksImageData = "The file lacks the image data of the picture its header describes.";

std::string cutShortText(std::uint64_t dataEnd, std::uint64_t fileSize) {
    return "The file is cut short: its image data runs to byte " + std::to_string(dataEnd) +
           ", but the file has only " + std::to_string(fileSize) + " bytes.";
}

/// The text of the ConversionError `fn` throws, "(developed)" when it throws nothing and
/// "(other exception)" for anything else.
template <typename Fn>
std::string failureText(Fn&& fn) {
    try {
        fn();
    } catch (const ConversionError& error) {
        return error.description();
    } catch (...) {
        return "(other exception)";
    }
    return "(developed)";
}

/// The mean of channel `c` over column `x` (or over row `y` when `row` is set) of a 16-bit image.
double lineMean(const Image& image, std::uint32_t at, int c, bool row) {
    const std::uint32_t length = row ? image.width() : image.height();
    double sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        sum += row ? sample16(image, i, at, c) : sample16(image, at, i, c);
    }
    return sum / length;
}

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

// A RAW file cut short is refused with a line that says so, whatever point it was cut at: the real
// files (whose image data runs to their last byte) and an uncompressed synthetic DNG. Cut before
// its image data starts, a file lacks it altogether.
TEST_F(RawDecoderTest, RawFilesCutShortAreRefusedSayingSo) {
    const auto synthetic = scratch_ / "synthetic.dng";
    testing::writeCroppedDNG(synthetic, {});
    struct Case {
        std::filesystem::path file;
        std::uint64_t dataStart;  // where its RAW image data starts
    };
    const std::array<Case, 3> cases{{
        {kRawFixtures / "canon-550d-magiclantern-colorchart.dng", 1536},
        {kRawFixtures / "nikon-coolscan-iv-ed.nef", 655898},
        {synthetic, 0},
    }};
    LibRAWWrapper wrapper;
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> whole = testing::readBytes(c.file);
        ASSERT_FALSE(whole.empty()) << c.file;
        const std::uint64_t size = whole.size();
        for (const std::uint64_t cut :
             {size / 10, size / 2, size * 3 / 4, size * 9 / 10, size * 99 / 100, size - 1}) {
            SCOPED_TRACE(c.file.filename().string() + " cut to " + std::to_string(cut));
            const auto path = scratch_ / ("cut" + c.file.extension().string());
            testing::writeBytes(
                path, std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
            ::testing::internal::CaptureStderr();
            const std::string text = failureText([&] { (void)decodeRAW(path, false, wrapper); });
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(text, cut > c.dataStart ? cutShortText(size, cut) : kLacksImageData);
        }
    }
}

// A file cut short whose header was then made to match what is left: only LibRaw's reading runs
// out of data, and its report of the end of the file is the user's line. Data LibRaw finds
// corrupt is refused in words of its own.
TEST_F(RawDecoderTest, DataLibRawCannotReadIsRefusedSayingWhy) {
    testing::CroppedDNG cut;
    cut.keptRows = 20;
    testing::writeCroppedDNG(scratch_ / "rewritten.dng", cut);
    std::vector<std::uint8_t> noise(280 * 200 * 16 / 14);
    std::uint32_t state = 12345;
    for (auto& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    testing::writePanasonicRaw(scratch_ / "noise.rw2", 280, 200, noise);
    LibRAWWrapper wrapper;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(failureText([&] { (void)decodeRAW(scratch_ / "rewritten.dng", false, wrapper); }),
              "The file is cut short: its image data ends before the end of the picture.");
    EXPECT_EQ(failureText([&] { (void)decodeRAW(scratch_ / "noise.rw2", false, wrapper); }),
              "The file's image data is damaged: the picture cannot be decoded.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Files whose image data was stripped (as metadata tools leave their samples) are refused: a DNG
// whose tile lists name one tile of the four its tiles need, a Panasonic RW2 whose data is a few
// bytes. The same RW2 header over data of its full size develops.
TEST_F(RawDecoderTest, FilesWithoutImageDataAreRefused) {
    testing::writeDNGWithoutImageData(scratch_ / "stripped.dng");
    const std::string dummy = "<Dummy raw image data>";
    testing::writePanasonicRaw(scratch_ / "stripped.rw2", 3724, 2754,
                               std::vector<std::uint8_t>(dummy.begin(), dummy.end()));
    // Every Panasonic encoding stores 14 pixels in 16 bytes or fewer pixels in more.
    testing::writePanasonicRaw(scratch_ / "complete.rw2", 280, 200,
                               std::vector<std::uint8_t>(280 * 200 * 16 / 14));
    LibRAWWrapper wrapper;
    ::testing::internal::CaptureStderr();
    for (const char* name : {"stripped.dng", "stripped.rw2"}) {
        EXPECT_EQ(failureText([&] { (void)decodeRAW(scratch_ / name, false, wrapper); }), kLacksImageData)
            << name;
    }
    const DecodedImage complete = decodeRAW(scratch_ / "complete.rw2", false, wrapper);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(complete.image.width(), 280u);
    EXPECT_EQ(complete.image.height(), 200u);
}

// A DNG's default crop (origin and size, of SHORT, LONG or RATIONAL values, inside the active area
// when the file has one) is applied before the orientation, with or without the camera look: the
// black margins around the picture are gone. A crop that does not fit is not applied.
TEST_F(RawDecoderTest, DngDefaultCropIsApplied) {
    struct Case {
        const char* what;
        testing::CroppedDNG dng;
        std::uint32_t width;
        std::uint32_t height;
    };
    const auto withActiveArea = [] {
        testing::CroppedDNG dng;
        dng.width = 80;
        dng.height = 60;
        dng.activeArea = std::array<std::uint32_t, 4>{4, 6, 56, 74};
        dng.cropType = testing::CropFieldType::rationalValues;
        return dng;
    };
    const auto with = [](auto change) {
        testing::CroppedDNG dng;
        change(dng);
        return dng;
    };
    const std::vector<Case> cases{
        {"short values", {}, 64, 48},
        {"rational values inside an active area", withActiveArea(), 64, 48},
        {"long values", with([](auto& d) { d.cropType = testing::CropFieldType::longValues; }), 64, 48},
        {"turned", with([](auto& d) { d.orientation = 6; }), 64, 48},
        {"the whole image", with([](auto& d) {
             d.picture = {0, 0, 72, 56};
             d.cropValues = {0, 0, 72, 56};
         }),
         72, 56},
        {"no crop", with([](auto& d) {
             d.picture = {0, 0, 72, 56};
             d.crop = false;
         }),
         72, 56},
        {"a crop that does not fit", with([](auto& d) {
             d.picture = {0, 0, 72, 56};
             d.cropValues = {10, 2, 64, 48};
         }),
         72, 56},
    };
    for (const Case& c : cases) {
        const auto path = scratch_ / "cropped.dng";
        testing::writeCroppedDNG(path, c.dng);
        for (const bool cameraLook : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (cameraLook ? ", camera look" : ""));
            const DecodedImage decoded = decodeSource(path, rawExtensions(), cameraLook);
            ASSERT_EQ(decoded.image.width(), c.width);
            ASSERT_EQ(decoded.image.height(), c.height);
            EXPECT_EQ(decoded.orientation, c.dng.orientation);
            // Every edge is picture: no line of it is much darker than the middle row.
            const double middle = lineMean(decoded.image, c.height / 2, 1, true);
            EXPECT_GT(middle, 40000.0);
            for (const bool row : {false, true}) {
                for (const std::uint32_t at : {0u, (row ? c.height : c.width) - 1}) {
                    EXPECT_GT(lineMean(decoded.image, at, 1, row), middle / 2)
                        << (row ? "row " : "column ") << at;
                }
            }
        }
    }
}

}  // namespace
}  // namespace ketro
