#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <libheif/heif.h>

#include "codecs/core/color_space.h"
#include "codecs/decoders/decoders.h"
#include "decoder_test_support.h"

// x265, which the tests use to write HEIC fixtures, keeps a small allocation for the process
// lifetime; the leak checker of sanitizer builds is told to expect it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}

namespace ketro {
namespace {

using testing::DecoderScratch;
using testing::sample16;
using testing::sample8;
using testing::throwsReadFailed;

const std::string kAdobeRGB = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// 32 x 16 pixels, left half red, right half blue: shows whether and how pixels were turned.
std::vector<std::uint8_t> halvesRGB() {
    std::vector<std::uint8_t> pixels(32 * 16 * 3);
    for (std::size_t y = 0; y < 16; ++y) {
        for (std::size_t x = 0; x < 32; ++x) {
            std::uint8_t* p = &pixels[(y * 32 + x) * 3];
            p[0] = x < 16 ? 230 : 20;
            p[1] = 20;
            p[2] = x < 16 ? 20 : 230;
        }
    }
    return pixels;
}

bool isRed(const Image& image, std::uint32_t x, std::uint32_t y) {
    return sample8(image, x, y, 0) > 180 && sample8(image, x, y, 2) < 70;
}
bool isBlue(const Image& image, std::uint32_t x, std::uint32_t y) {
    return sample8(image, x, y, 2) > 180 && sample8(image, x, y, 0) < 70;
}

// An HEIC whose container carries `orientation` as irot/imir, written with libheif.
void writeTurnedHEIC(const std::filesystem::path& path, int orientation) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
              heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(32, 16, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 32, 16, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const auto pixels = halvesRGB();
    for (int y = 0; y < 16; ++y) {
        std::memcpy(plane + y * stride, &pixels[static_cast<std::size_t>(y) * 96], 96);
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(orientation);
    ASSERT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code, heif_error_Ok);
    ASSERT_EQ(heif_context_write_to_file(context, path.c_str()).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
}

// Closes the input of `encoder`, writes what it encodes to `path` and destroys it.
void finishJXL(JxlEncoder* encoder, const std::filesystem::path& path) {
    JxlEncoderCloseInput(encoder);
    std::vector<std::uint8_t> out(4096);
    std::uint8_t* next = out.data();
    std::size_t available = out.size();
    JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
    while ((status = JxlEncoderProcessOutput(encoder, &next, &available)) == JXL_ENC_NEED_MORE_OUTPUT) {
        const std::size_t used = static_cast<std::size_t>(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        available = out.size() - used;
    }
    JxlEncoderDestroy(encoder);
    ASSERT_EQ(status, JXL_ENC_SUCCESS);
    out.resize(static_cast<std::size_t>(next - out.data()));
    testing::writeBytes(path, out);
}

// A lossless JPEG XL whose codestream carries `orientation`, written with libjxl.
void writeTurnedJXL(const std::filesystem::path& path, JxlOrientation orientation) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = 32;
    info.ysize = 16;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = JXL_TRUE;
    info.orientation = orientation;
    ASSERT_EQ(JxlEncoderSetBasicInfo(encoder, &info), JXL_ENC_SUCCESS);
    JxlColorEncoding color;
    JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
    ASSERT_EQ(JxlEncoderSetColorEncoding(encoder, &color), JXL_ENC_SUCCESS);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const auto pixels = halvesRGB();
    ASSERT_EQ(JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()), JXL_ENC_SUCCESS);
    finishJXL(encoder, path);
}

// A lossless JPEG XL of 5 x 2 CMYK pixels as JPEG XL stores them (255 is no ink): cyan, magenta
// and yellow in the colour channels, black in an extra channel, alpha (straight) before it when
// `alpha`; the second row at half alpha. Its colour profile is `cmykProfile`, or sRGB when empty.
void writeCMYKJXL(const std::filesystem::path& path, const std::vector<std::array<std::uint8_t, 4>>& inks,
                  bool alpha, const std::vector<std::uint8_t>& cmykProfile) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(inks.size());
    info.ysize = 2;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.num_extra_channels = alpha ? 2 : 1;
    info.alpha_bits = alpha ? 8 : 0;
    info.uses_original_profile = JXL_TRUE;
    ASSERT_EQ(JxlEncoderSetBasicInfo(encoder, &info), JXL_ENC_SUCCESS);
    const std::uint32_t blackIndex = alpha ? 1 : 0;
    JxlExtraChannelInfo black;
    JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_BLACK, &black);
    black.bits_per_sample = 8;
    ASSERT_EQ(JxlEncoderSetExtraChannelInfo(encoder, blackIndex, &black), JXL_ENC_SUCCESS);
    if (cmykProfile.empty()) {
        JxlColorEncoding color;
        JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
        ASSERT_EQ(JxlEncoderSetColorEncoding(encoder, &color), JXL_ENC_SUCCESS);
    } else {
        ASSERT_EQ(JxlEncoderSetICCProfile(encoder, cmykProfile.data(), cmykProfile.size()), JXL_ENC_SUCCESS);
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    std::vector<std::uint8_t> colors;
    std::vector<std::uint8_t> blacks;
    for (std::uint8_t row = 0; row < 2; ++row) {
        for (const auto& ink : inks) {
            colors.insert(colors.end(), ink.begin(), ink.begin() + 3);
            if (alpha) {
                colors.push_back(row == 0 ? 255 : 128);
            }
            blacks.push_back(ink[3]);
        }
    }
    const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const JxlPixelFormat blackFormat{1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    ASSERT_EQ(JxlEncoderAddImageFrame(settings, &format, colors.data(), colors.size()), JXL_ENC_SUCCESS);
    ASSERT_EQ(
        JxlEncoderSetExtraChannelBuffer(settings, &blackFormat, blacks.data(), blacks.size(), blackIndex),
        JXL_ENC_SUCCESS);
    finishJXL(encoder, path);
}

// Files made once per build by make_fixtures.sh (read only); each test writes into scratch_.
class ModernFormatsTest : public ::testing::Test {
  protected:
    static std::filesystem::path fixture(const std::string& name) {
        return std::filesystem::path(KETRO_DECODER_FIXTURES_DIR) / "modern" / name;
    }
    /// The AVIF files of other projects' test data kept in tests/fixtures.
    static DecodedImage decodedAVIFFixture(const std::string& name) {
        return decodeStandardImage(std::filesystem::path(KETRO_TEST_FIXTURES_DIR) / "avif" / name);
    }

    DecoderScratch scratch_;
};

// Lossless 8-bit files of every format come back with their exact pixels, unturned, in sRGB.
TEST_F(ModernFormatsTest, LosslessFilesDecodeExactly) {
    for (const char* name : {"halves.webp", "halves.gif", "interlaced.gif", "halves.avif", "halves.jxl"}) {
        SCOPED_TRACE(name);
        const DecodedImage decoded = decodeStandardImage(fixture(name));
        ASSERT_EQ(decoded.image.width(), 32u);
        ASSERT_EQ(decoded.image.height(), 8u);
        EXPECT_EQ(decoded.image.channels(), 3);
        EXPECT_EQ(decoded.bitsPerComponent, 8);
        EXPECT_EQ(decoded.image.sampleType(), SampleType::uint8);
        EXPECT_EQ(decoded.orientation, 1u);
        EXPECT_FLOAT_EQ(decoded.dpiX, 72.0f);
        ASSERT_NE(decoded.colorSpace, nullptr);
        if (std::string(name) != "halves.jxl") {  // cjxl keeps the PNG's gAMA 0.45455 as its profile
            EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
        }
        for (std::uint32_t y = 0; y < 8; ++y) {
            EXPECT_EQ(sample8(decoded.image, 3, y, 0), 220u);
            EXPECT_EQ(sample8(decoded.image, 3, y, 1), 30u);
            EXPECT_EQ(sample8(decoded.image, 30, y, 2), 220u);
        }
    }
    const DecodedImage heic = decodeStandardImage(fixture("halves.heic"));  // lossy
    EXPECT_EQ(heic.image.width(), 32u);
    EXPECT_EQ(heic.orientation, 1u);
    EXPECT_TRUE(isRed(heic.image, 3, 3));
    EXPECT_TRUE(isBlue(heic.image, 30, 3));
}

TEST_F(ModernFormatsTest, DeepFilesDecodeAt16Bits) {
    for (const char* name : {"deep.avif", "deep.jxl", "deep.heic"}) {
        SCOPED_TRACE(name);
        const DecodedImage decoded = decodeStandardImage(fixture(name));
        EXPECT_EQ(decoded.image.sampleType(), SampleType::uint16);
        EXPECT_EQ(decoded.bitsPerComponent, 16);
        // 1000, 2000, 3000 of 65535; 10-bit AVIF/HEIC keep them to within a 10-bit step.
        EXPECT_NEAR(sample16(decoded.image, 5, 5, 0), 1000, 70);
        EXPECT_NEAR(sample16(decoded.image, 5, 5, 1), 2000, 70);
        EXPECT_NEAR(sample16(decoded.image, 5, 5, 2), 3000, 70);
    }
    EXPECT_EQ(sample16(decodeStandardImage(fixture("deep.jxl")).image, 5, 5, 1), 2000u);
}

TEST_F(ModernFormatsTest, AlphaIsKeptStraight) {
    for (const char* name : {"alpha.webp", "alpha.avif", "alpha.jxl"}) {
        SCOPED_TRACE(name);
        const DecodedImage decoded = decodeStandardImage(fixture(name));
        ASSERT_EQ(decoded.image.channels(), 4);
        EXPECT_EQ(decoded.image.alphaMode(), AlphaMode::straight);
        EXPECT_NEAR(sample8(decoded.image, 2, 2, 1), 200, 2);
        EXPECT_NEAR(sample8(decoded.image, 2, 2, 3), 128, 1);
    }
    const DecodedImage gif = decodeStandardImage(fixture("transparent.gif"));
    ASSERT_EQ(gif.image.channels(), 4);
    EXPECT_EQ(sample8(gif.image, 1, 1, 3), 255u);
    EXPECT_EQ(sample8(gif.image, 1, 1, 0), 220u);
    EXPECT_EQ(sample8(gif.image, 10, 1, 3), 0u);
}

TEST_F(ModernFormatsTest, EmbeddedProfilesAreKept) {
    const auto expected = testing::readBytes(kAdobeRGB);
    for (const char* name : {"adobe.webp", "adobe.avif"}) {
        SCOPED_TRACE(name);
        const DecodedImage decoded = decodeStandardImage(fixture(name));
        ASSERT_NE(decoded.colorSpace, nullptr);
        EXPECT_EQ(decoded.colorSpace->iccData(), expected);
    }
}

TEST_F(ModernFormatsTest, WebPTakesOrientationAndResolutionFromItsExif) {
    const DecodedImage decoded = decodeStandardImage(fixture("orient6.webp"));
    EXPECT_EQ(decoded.orientation, 6u);
    EXPECT_EQ(decoded.image.width(), 32u);
    EXPECT_FLOAT_EQ(decoded.dpiX, 150.0f);
    EXPECT_FLOAT_EQ(decoded.dpiY, 150.0f);
}

TEST_F(ModernFormatsTest, AnimationsGiveTheirFirstFrame) {
    for (const char* name : {"anim.gif", "anim.webp"}) {
        SCOPED_TRACE(name);
        const DecodedImage decoded = decodeStandardImage(fixture(name));
        EXPECT_EQ(decoded.image.width(), 16u);
        EXPECT_EQ(sample8(decoded.image, 4, 4, 0), 220u);
        EXPECT_EQ(sample8(decoded.image, 4, 4, 1), 30u);
    }
}

// AVIF's irot/imir are reported as the EXIF orientation that does the same, pixels unturned.
TEST_F(ModernFormatsTest, AVIFContainerTransformsBecomeTheOrientation) {
    struct Case {
        const char* file;  // made with avifenc's options of the same names
        std::uint32_t orientation;
    };
    const std::array<Case, 7> cases{{
        {"turned-irot1.avif", 8},
        {"turned-irot2.avif", 3},
        {"turned-irot3.avif", 6},
        {"turned-imir1.avif", 2},
        {"turned-imir0.avif", 4},
        {"turned-irot1-imir0.avif", 5},
        {"turned-irot1-imir1.avif", 7},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const DecodedImage decoded = decodeStandardImage(fixture(c.file));
        EXPECT_EQ(decoded.orientation, c.orientation);
        EXPECT_EQ(decoded.image.width(), 32u);
        EXPECT_EQ(sample8(decoded.image, 0, 0, 0), 220u);
    }
}

// AVIF files that browsers and libheif open although they bend the format's rules, as older
// encoders wrote them: a colour item without its 'pixi' property, an alpha item without its 'ispe'.
TEST_F(ModernFormatsTest, AVIFWithoutPixiOrAlphaSizeBoxDecodes) {
    const DecodedImage hopper = decodedAVIFFixture("hopper-missing-pixi.avif");
    ASSERT_EQ(hopper.image.width(), 128u);
    ASSERT_EQ(hopper.image.height(), 128u);
    EXPECT_FALSE(hopper.image.hasAlpha());
    EXPECT_EQ(sample8(hopper.image, 64, 64, 0), 170u);  // as libavif's own avifdec --no-strict gives
    EXPECT_EQ(sample8(hopper.image, 64, 64, 1), 65u);
    EXPECT_EQ(sample8(hopper.image, 64, 64, 2), 51u);

    const DecodedImage alpha = decodedAVIFFixture("alpha_noispe.avif");
    ASSERT_EQ(alpha.image.width(), 80u);
    ASSERT_EQ(alpha.image.height(), 80u);
    ASSERT_TRUE(alpha.image.hasAlpha());
    EXPECT_EQ(sample8(alpha.image, 5, 5, 3), 0u);
    EXPECT_EQ(sample8(alpha.image, 20, 40, 3), 255u);
    EXPECT_EQ(sample8(alpha.image, 20, 40, 1), 198u);
}

// An AVIF item's clean aperture crops the coded frame: a file of libavif's own tests whose frame
// is transparent outside the crop, and a crop off the centre of four quadrants.
TEST_F(ModernFormatsTest, AVIFCleanApertureCropsThePicture) {
    const DecodedImage framed = decodedAVIFFixture("blue-and-magenta-crop.avif");
    ASSERT_EQ(framed.image.width(), 180u);
    ASSERT_EQ(framed.image.height(), 100u);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{179u, 99u}, std::pair{2u, 50u}}) {
        EXPECT_EQ(sample8(framed.image, x, y, 3), 255u) << x << "," << y;  // no transparent frame left
        EXPECT_TRUE(isBlue(framed.image, x, y)) << x << "," << y;
    }
    EXPECT_GT(sample8(framed.image, 90, 50, 0), 180u);  // the magenta centre
    EXPECT_FALSE(isBlue(framed.image, 90, 50));

    // 32 x 16 quadrants cropped to 16 x 8 at (4, 2): red fills the first 12 x 6 pixels, blue the
    // last 4 columns, green and yellow the last 2 rows.
    const DecodedImage quadrants = decodeStandardImage(fixture("cropped.avif"));
    ASSERT_EQ(quadrants.image.width(), 16u);
    ASSERT_EQ(quadrants.image.height(), 8u);
    EXPECT_EQ(quadrants.orientation, 1u);
    EXPECT_TRUE(isRed(quadrants.image, 0, 0));
    EXPECT_TRUE(isRed(quadrants.image, 11, 5));
    EXPECT_TRUE(isBlue(quadrants.image, 12, 0));
    EXPECT_EQ(sample8(quadrants.image, 0, 6, 1), 200u);   // green
    EXPECT_EQ(sample8(quadrants.image, 15, 7, 0), 230u);  // yellow
    EXPECT_EQ(sample8(quadrants.image, 15, 7, 1), 220u);
}

// The format crops first, then rotates, then mirrors: the cropped frame comes with the orientation
// of the rotation and the mirror, and turned by it, it is the picture libheif gives.
TEST_F(ModernFormatsTest, AVIFCleanApertureComesBeforeTheRotationAndTheMirror) {
    const DecodedImage decoded = decodeStandardImage(fixture("cropped-irot1-imir0.avif"));
    ASSERT_EQ(decoded.image.width(), 16u);
    ASSERT_EQ(decoded.image.height(), 8u);
    ASSERT_EQ(decoded.orientation, 5u);  // a quarter turn anticlockwise, then top and bottom exchanged

    heif_context* context = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_file(context, fixture("cropped-irot1-imir0.avif").c_str(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    heif_image* image = nullptr;
    ASSERT_EQ(
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
        heif_error_Ok);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    ASSERT_EQ(heif_image_get_width(image, heif_channel_interleaved), 8);
    ASSERT_EQ(heif_image_get_height(image, heif_channel_interleaved), 16);
    // Orientation 5 transposes: the picture's pixel (x, y) is the decoded frame's (y, x).
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            for (int c = 0; c < 3; ++c) {
                const unsigned expected =
                    plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + x * 3 +
                          static_cast<std::size_t>(c)];
                EXPECT_EQ(sample8(decoded.image, y, x, c), expected) << x << "," << y << " channel " << c;
            }
        }
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
}

// HEIC and JPEG XL files are turned by their libraries: the pixels come upright and the
// orientation is 1, so nothing turns them a second time.
TEST_F(ModernFormatsTest, HEICAndJXLCarryTheirOrientationInThePixels) {
    writeTurnedHEIC(scratch_ / "turned6.heic", 6);
    writeTurnedJXL(scratch_ / "turned6.jxl", JXL_ORIENT_ROTATE_90_CW);
    writeTurnedHEIC(scratch_ / "turned3.heic", 3);
    writeTurnedJXL(scratch_ / "turned3.jxl", JXL_ORIENT_ROTATE_180);
    for (const char* name : {"turned6.heic", "turned6.jxl"}) {
        SCOPED_TRACE(name);
        const DecodedImage decoded = decodeStandardImage(scratch_ / name);
        EXPECT_EQ(decoded.orientation, 1u);
        ASSERT_EQ(decoded.image.width(), 16u);
        ASSERT_EQ(decoded.image.height(), 32u);
        EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
        EXPECT_TRUE(isRed(decoded.image, 8, 3));  // the left half turned clockwise is on top
        EXPECT_TRUE(isBlue(decoded.image, 8, 28));
    }
    for (const char* name : {"turned3.heic", "turned3.jxl"}) {
        SCOPED_TRACE(name);
        const DecodedImage decoded = decodeStandardImage(scratch_ / name);
        EXPECT_EQ(decoded.orientation, 1u);
        ASSERT_EQ(decoded.image.width(), 32u);
        EXPECT_TRUE(isBlue(decoded.image, 3, 3));
        EXPECT_TRUE(isRed(decoded.image, 28, 3));
    }
}

// A CMYK JPEG XL (black in an extra channel) converts through its CMYK profile with all four inks,
// its alpha kept; one without a CMYK profile to convert with is refused in words of its own.
TEST_F(ModernFormatsTest, CMYKJXLConvertsWithItsBlackInk) {
    // Stored inks (255 is none) and the sRGB the naive profile gives: (1 - C)(1 - K) and so on.
    const std::vector<std::array<std::uint8_t, 4>> inks{
        {255, 255, 255, 255}, {255, 255, 255, 0}, {0, 255, 255, 255}, {255, 0, 255, 128}, {255, 255, 0, 191}};
    const std::vector<std::array<int, 3>> expected{
        {255, 255, 255}, {0, 0, 0}, {0, 255, 255}, {128, 0, 128}, {191, 191, 0}};
    const std::vector<std::uint8_t> profile = testing::makeNaiveCMYKProfile();
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "opaque");
        writeCMYKJXL(scratch_ / "cmyk.jxl", inks, alpha, profile);
        const DecodedImage decoded = decodeStandardImage(scratch_ / "cmyk.jxl");
        ASSERT_EQ(decoded.image.channels(), alpha ? 4 : 3);
        EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < inks.size(); ++x) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(static_cast<int>(sample8(decoded.image, x, y, c)), expected[x][c], 12)
                        << "pixel " << x << ", " << y << " channel " << c;
                }
                if (alpha) {
                    EXPECT_EQ(sample8(decoded.image, x, y, 3), y == 0 ? 255u : 128u);
                }
            }
        }
    }
    writeCMYKJXL(scratch_ / "srgb.jxl", inks, false, {});
    try {
        (void)decodeStandardImage(scratch_ / "srgb.jxl");
        ADD_FAILURE() << "a CMYK JPEG XL without a CMYK profile was converted";
    } catch (const ConversionError& error) {
        EXPECT_EQ(
            error.description(),
            "This JPEG XL file holds a CMYK picture without a CMYK colour profile to convert its inks with, "
            "so it cannot be converted.");
    }
}

// Decoders keep no shared state: several threads decoding at once get what one thread gets.
TEST_F(ModernFormatsTest, ConcurrentDecodesMatchSerialOnes) {
    const std::vector<std::string> names{"halves.webp", "deep.avif",  "deep.jxl",
                                         "deep.heic",   "halves.gif", "adobe.png"};
    std::vector<std::vector<std::uint8_t>> expected;
    for (const auto& name : names) {
        const DecodedImage decoded = decodeStandardImage(fixture(name));
        expected.emplace_back(decoded.image.data(), decoded.image.data() + decoded.image.byteSize());
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::size_t index = (i + static_cast<std::size_t>(t)) % names.size();
                try {
                    const DecodedImage decoded = decodeStandardImage(fixture(names[index]));
                    const std::vector<std::uint8_t> bytes(decoded.image.data(),
                                                          decoded.image.data() + decoded.image.byteSize());
                    mismatches += bytes == expected[index] ? 0 : 1;
                } catch (...) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(ModernFormatsTest, TruncatedFilesFailQuietly) {
    for (const char* name :
         {"halves.webp", "alpha.avif", "halves.heic", "halves.jxl", "halves.gif", "anim.webp"}) {
        SCOPED_TRACE(name);
        auto bytes = testing::readBytes(fixture(name));
        bytes.resize(bytes.size() * 2 / 3);
        const auto path = scratch_ / (std::string("cut-") + name);
        testing::writeBytes(path, bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(throwsReadFailed([&] { (void)decodeStandardImage(path); }));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
}  // namespace ketro
