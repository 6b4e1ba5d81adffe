/*
 * Exercises JXLWriter's two entry points and the quality-to-distance mapping used for lossy
 * coding. writeJXL takes an Image, a destination, a quality, a lossless flag, an integer setting,
 * an ICC profile, a keep-original-profile flag, and Exif and XMP bytes. Its result tests false on
 * success and otherwise points to an error with domain, code and message. Written files are read
 * back through decodeJXL, container probing and box lookup, so the checks cover decoded pixels,
 * bit depth, alpha, colour encoding and metadata boxes. transcodeJPEG is fed JPEGs built in memory
 * with libjpeg, including a header-patched 12-bit variant, and its output is rebuilt into a JPEG
 * by the external djxl tool.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jpeglib.h>

#include "codecs/encode_test_support.h"
#include "codecs/jxl/jxl_distance.h"
#include "codecs/jxl/jxl_test_support.h"
#include "codecs/jxl/jxl_writer.h"

namespace ketro {
namespace {

using test::containerBox;
using test::DecodedJXL;
using test::decodeJXL;
using test::fakeBytes;
using test::gradientImage;
using test::isContainer;
using test::readFileBytes;

// The table pins three regimes. At or above 100 the distance is 0. From 30 up to below 100 it is
// linear, 0.1 + (100 − q) × 0.09, so 75 gives 0.1 + 2.25 = 2.35. Below 30 it is the quadratic
// 53/3000·q² − 1.15·q + 25, which at 30 gives 15.9 − 34.5 + 25 = 6.4, meeting the linear end, and
// at 0 gives 25. Negative and NaN qualities fall to that maximum of 25.
TEST(JXLDistanceTest, FollowsTheQualityFormula) {
    const struct {
        float quality;
        float distance;
    } cases[] = {
        {100.0f, 0.0f},
        {120.0f, 0.0f},
        {99.0f, 0.19f},
        {90.0f, 1.0f},
        {75.0f, 2.35f},
        {50.0f, 4.6f},
        {30.0f, 6.4f},
        {29.0f, 53.0f / 3000.0f * 841.0f - 1.15f * 29.0f + 25.0f},
        {10.0f, 53.0f / 30.0f - 11.5f + 25.0f},
        {1.0f, 53.0f / 3000.0f - 1.15f + 25.0f},
        {0.0f, 25.0f},
        {-10.0f, 25.0f},
        {std::numeric_limits<float>::quiet_NaN(), 25.0f},
    };
    // The 1e-4 tolerance absorbs float rounding in expected values that are themselves computed in
    // float; streaming the quality names the failing row.
    for (const auto& c : cases) {
        EXPECT_NEAR(jxlDistanceFromQuality(c.quality), c.distance, 1e-4) << "quality " << c.quality;
    }
}

// Each TEST_F gets its own fixture instance, so every test's outputs go to a separate
// ScratchFolder.
class JXLWriterTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
};

TEST_F(JXLWriterTest, LosslessEightBitKeepsPixelsAlphaAndProfile) {
    // Four 8-bit channels, so alpha is exercised; lossless mode must give back these exact bytes.
    const Image image = gradientImage(64, 48, 4, SampleType::uint8);
    const auto path = folder / "lossless.jxl";
    // An empty profile is tolerated: the ICC comparison below runs only when bytes were actually
    // read.
    std::vector<std::uint8_t> icc = readFileBytes("/usr/share/color/icc/colord/sRGB.icc");
    // Quality 50 is passed with the lossless flag set; the exact pixel match below shows the flag
    // wins over the quality.
    ASSERT_FALSE(JXLWriter::writeJXL(image, path, 50.0f, true, 5, icc, false, {}, {}));
    const auto file = readFileBytes(path);
    // With no Exif or XMP the writer emits a bare codestream rather than the box container.
    EXPECT_FALSE(isContainer(file));
    const auto decoded = decodeJXL(file, false);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->info.bits_per_sample, 8U);
    EXPECT_EQ(decoded->info.alpha_bits, 8U);
    EXPECT_EQ(decoded->info.alpha_premultiplied, JXL_FALSE);
    // Lossless coding keeps samples in the original profile's space, reported as
    // uses_original_profile.
    EXPECT_EQ(decoded->info.uses_original_profile, JXL_TRUE);
    if (!icc.empty()) {
        EXPECT_EQ(decoded->icc, icc);
    }
    // The size is checked first so memcmp never reads past the decoded buffer.
    ASSERT_EQ(decoded->pixels.size(), image.byteSize());
    EXPECT_EQ(std::memcmp(decoded->pixels.data(), image.data(), image.byteSize()), 0);
}

TEST_F(JXLWriterTest, PremultipliedInputIsStoredStraight) {
    // Colour here is already scaled by alpha; the file must hold straight alpha, so the writer has
    // to undo the scaling.
    Image image(2, 1, 4, SampleType::uint8, AlphaMode::premultiplied);
    const std::uint8_t pixels[] = {100, 50, 128, 128, 10, 20, 30, 255};
    std::memcpy(image.data(), pixels, sizeof pixels);
    const auto path = folder / "premultiplied.jxl";
    ASSERT_FALSE(JXLWriter::writeJXL(image, path, 100.0f, true, 3, {}, false, {}, {}));
    const auto decoded = decodeJXL(readFileBytes(path), false);
    ASSERT_TRUE(decoded);
    // First pixel, alpha 128: 100 × 255 / 128 = 199.2 → 199, 50 × 255 / 128 = 99.6 → 100, 128 ×
    // 255 / 128 = 255, so the division rounds to nearest; the opaque second pixel passes through
    // unchanged.
    const std::vector<std::uint8_t> expected = {199, 100, 255, 128, 10, 20, 30, 255};
    EXPECT_EQ(decoded->pixels, expected);
}

TEST_F(JXLWriterTest, SixteenBitSamplesArriveUnchanged) {
    // Three 16-bit channels and no alpha.
    const Image image = gradientImage(32, 24, 3, SampleType::uint16);
    const auto path = folder / "deep.jxl";
    ASSERT_FALSE(JXLWriter::writeJXL(image, path, 100.0f, true, 3, {}, false, {}, {}));
    // The true argument requests 16-bit output; the loop reads four samples per pixel, so the
    // decoder supplies an alpha sample that must be fully opaque.
    const auto decoded = decodeJXL(readFileBytes(path), true);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->info.bits_per_sample, 16U);
    EXPECT_EQ(decoded->info.alpha_bits, 0U);  // no alpha channel in the image, none in the file
    const auto* samples = reinterpret_cast<const std::uint16_t*>(decoded->pixels.data());
    int mismatches = 0;
    for (std::uint32_t y = 0; y < 24; ++y) {
        const std::uint16_t* row = image.rowAs<std::uint16_t>(y);
        for (std::uint32_t x = 0; x < 32; ++x) {
            // Decoded stride is 4 samples per pixel against 3 in the source row; pixel x 1, y 2
            // starts at sample (2 × 32 + 1) × 4 = 260.
            const std::uint16_t* px = samples + (std::size_t{y} * 32 + x) * 4;
            // Each comparison adds 0 or 1, counting bad pixels instead of failing per pixel, which
            // keeps the failure output to one line.
            mismatches +=
                px[0] != row[x * 3] || px[1] != row[x * 3 + 1] || px[2] != row[x * 3 + 2] || px[3] != 65535;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(JXLWriterTest, LossyWithoutProfileSignalsSRGBEncoding) {
    const auto path = folder / "lossy.jxl";
    // Lossy (flag false) with no ICC profile and the keep flag false.
    ASSERT_FALSE(JXLWriter::writeJXL(gradientImage(64, 48, 3, SampleType::uint8), path, 90.0f, false, 5, {},
                                     false, {}, {}));
    const auto decoded = decodeJXL(readFileBytes(path), false);
    ASSERT_TRUE(decoded);
    // With uses_original_profile false, libjxl codes in its own internal space and records the
    // colour as an enum description rather than ICC, here sRGB primaries and transfer.
    EXPECT_EQ(decoded->info.uses_original_profile, JXL_FALSE);
    ASSERT_TRUE(decoded->hasEncodedProfile);
    EXPECT_EQ(decoded->encoding.color_space, JXL_COLOR_SPACE_RGB);
    EXPECT_EQ(decoded->encoding.primaries, JXL_PRIMARIES_SRGB);
    EXPECT_EQ(decoded->encoding.transfer_function, JXL_TRANSFER_FUNCTION_SRGB);
}

TEST_F(JXLWriterTest, KeepOriginalProfileCodesLossyInTheProfileSpace) {
    const auto path = folder / "kept.jxl";
    // Same lossy call except for the keep flag, which turns uses_original_profile on even with no
    // ICC supplied.
    ASSERT_FALSE(JXLWriter::writeJXL(gradientImage(64, 48, 3, SampleType::uint8), path, 80.0f, false, 5, {},
                                     true, {}, {}));
    const auto decoded = decodeJXL(readFileBytes(path), false);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->info.uses_original_profile, JXL_TRUE);
}

TEST_F(JXLWriterTest, ExifAndXmpBecomeContainerBoxes) {
    const auto exif = test::tinyExif();
    const auto xmp = test::tinyXMP();
    const Image image = gradientImage(32, 24, 3, SampleType::uint8);

    const auto exifOnly = folder / "exif.jxl";
    // Exif alone is enough to switch the output to the box container.
    ASSERT_FALSE(JXLWriter::writeJXL(image, exifOnly, 80.0f, false, 3, {}, false, exif, {}));
    const auto file = readFileBytes(exifOnly);
    ASSERT_TRUE(isContainer(file));
    const auto exifBox = containerBox(file, "Exif");
    ASSERT_TRUE(exifBox);
    // The Exif box holds four zero bytes ahead of the payload, which is otherwise stored
    // unchanged.
    std::vector<std::uint8_t> expected(4, 0);
    expected.insert(expected.end(), exif.begin(), exif.end());
    EXPECT_EQ(*exifBox, expected);
    // The XMP box, type "xml " with a trailing space, is written only when XMP bytes are given.
    EXPECT_FALSE(containerBox(file, "xml "));
    // The container must still decode as an image.
    EXPECT_TRUE(decodeJXL(file, false));

    const auto both = folder / "both.jxl";
    ASSERT_FALSE(JXLWriter::writeJXL(image, both, 80.0f, false, 3, {}, false, exif, xmp));
    // Both boxes coexist, and the XMP box holds the packet as given, with no prefix.
    EXPECT_EQ(containerBox(readFileBytes(both), "xml "), xmp);
}

TEST_F(JXLWriterTest, ErrorsCarryDomainCodeAndMessage) {
    // An 8×8 single-channel image is rejected at the pixel-read step with code -1.
    const Image grey(8, 8, 1, SampleType::uint8, AlphaMode::none);
    const auto unreadable = JXLWriter::writeJXL(grey, folder / "g.jxl", 80.0f, false, 5, {}, false, {}, {});
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->domain(), "JXLWriter");
    EXPECT_EQ(unreadable->code(), -1);
    EXPECT_EQ(unreadable->message(), "JXL: failed to read image pixels");
    // A default-constructed Image also fails; only the presence of an error is checked.
    EXPECT_TRUE(JXLWriter::writeJXL(Image(), folder / "e.jxl", 80.0f, false, 5, {}, false, {}, {}));

    // Forty arbitrary bytes do not parse as an ICC profile; the message appends libjxl's status
    // text.
    const auto badProfile = JXLWriter::writeJXL(gradientImage(8, 8, 3, SampleType::uint8), folder / "p.jxl",
                                                80.0f, false, 5, fakeBytes(40, 1), false, {}, {});
    ASSERT_TRUE(badProfile);
    EXPECT_EQ(badProfile->code(), -4);
    EXPECT_EQ(badProfile->message(), "JXL: set ICC profile failed: libjxl: invalid input");

    // The parent folder does not exist, so opening the output fails and the message ends with the
    // system's error text.
    const auto unwritable =
        JXLWriter::writeJXL(gradientImage(8, 8, 3, SampleType::uint8), folder / "missing" / "x.jxl", 80.0f,
                            false, 5, {}, false, {}, {});
    ASSERT_TRUE(unwritable);
    EXPECT_EQ(unwritable->code(), -8);
    EXPECT_EQ(unwritable->message(), "JXL: failed to write file: No such file or directory");
}

// ---- JPEG recompression ----

struct JpegErrorManager {
    // base must stay the first member: error_exit receives a pointer to the jpeg_error_mgr and
    // casts it back to the whole struct to reach jump.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

/// A small baseline JPEG made with libjpeg: RGB (with an Exif APP1 segment) or CMYK.
std::vector<std::uint8_t> makeJPEG(bool cmyk) {
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    cinfo.err = jpeg_std_error(&error.base);
    // A captureless lambda converts to the plain function pointer libjpeg expects; instead of
    // libjpeg's default exit, it longjmps back to the setjmp below.
    error.base.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegErrorManager*>(c->err)->jump, 1);
    };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Armed before any libjpeg call that can fail. A later error lands here, destroys the
    // compressor, frees any buffer jpeg_mem_dest allocated, and returns the empty vector that
    // callers ASSERT against.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest allocates and grows buffer itself and sets size when compression finishes; the
    // buffer is released with std::free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 40;
    cinfo.image_height = 24;
    cinfo.input_components = cmyk ? 4 : 3;
    cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must come after the colour settings.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can only be written between jpeg_start_compress and the first scanline; CMYK output
    // gets no Exif.
    if (!cmyk) {
        std::vector<std::uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        const auto exif = test::tinyExif();
        app1.insert(app1.end(), exif.begin(), exif.end());
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    std::vector<std::uint8_t> row(40 * static_cast<std::size_t>(cinfo.input_components));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A deterministic ramp: byte i of row y is (5i + 9y) mod 256, so byte 3 of row 2 is 15
            // + 18 = 33.
            row[i] = static_cast<std::uint8_t>((i * 5 + cinfo.next_scanline * 9) & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied out before freeing, since buffer belongs to the C allocator.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

/// A baseline JPEG whose frame header is SOF1 with 12-bit precision (no Debian tool writes one).
std::vector<std::uint8_t> makeTwelveBitJPEG() {
    // Starts from the RGB JPEG, so the Exif segment comes before the frame header and must be
    // walked over.
    std::vector<std::uint8_t> bytes = makeJPEG(false);
    // i starts past the two-byte start marker; i + 4 < size keeps the precision byte at i + 4 in
    // range.
    for (std::size_t i = 2; i + 4 < bytes.size();) {
        // A byte other than 0xFF where a marker should be ends the walk, and the empty return
        // makes the caller's ASSERT fail.
        if (bytes[i] != 0xFF) {
            break;
        }
        // The length is big-endian and counts its own two bytes but not the marker, so the next
        // marker sits at i + 2 + length.
        const std::size_t length = (std::size_t{bytes[i + 2]} << 8) | bytes[i + 3];
        // Only two bytes change, the frame marker and its precision; everything else, scan data
        // included, stays as libjpeg wrote it.
        if (bytes[i + 1] == 0xC0) {
            bytes[i + 1] = 0xC1;  // extended sequential
            bytes[i + 4] = 12;    // sample precision
            return bytes;
        }
        i += 2 + length;
    }
    return {};
}

TEST_F(JXLWriterTest, TranscodedJPEGIsRebuiltByteForByte) {
    const auto jpeg = makeJPEG(false);
    ASSERT_FALSE(jpeg.empty());
    const auto path = folder / "recompressed.jxl";
    ASSERT_FALSE(JXLWriter::transcodeJPEG(jpeg, path, 7));
    const auto file = readFileBytes(path);
    // The JPEG reconstruction data goes in a "jbrd" box, which needs the container format.
    EXPECT_TRUE(isContainer(file));
    EXPECT_TRUE(containerBox(file, "jbrd"));
    // The packed file may exceed the JPEG by less than 200 bytes of container overhead; for so
    // small an image it need not be smaller.
    EXPECT_LT(file.size(), jpeg.size() + 200);

    const auto rebuilt = folder / "rebuilt.jpg";
    // Paths are single-quoted for the shell and djxl's output is discarded; the test needs djxl on
    // PATH and relies on its exit status being 0.
    const std::string command = "djxl '" + path.string() + "' '" + rebuilt.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Byte equality shows the reconstruction data reproduces the exact JPEG, Exif segment
    // included.
    EXPECT_EQ(readFileBytes(rebuilt), jpeg);
}

TEST_F(JXLWriterTest, TranscodeRefusesEmptyCMYKTwelveBitAndNonJPEGInput) {
    const auto empty = JXLWriter::transcodeJPEG({}, folder / "e.jxl", 7);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->domain(), "JXLWriter");
    // Empty input is caught before libjxl and has its own code, -20.
    EXPECT_EQ(empty->code(), -20);
    EXPECT_EQ(empty->message(), "JXL transcode: empty JPEG input");

    const auto cmyk = makeJPEG(true);
    const auto twelve = makeTwelveBitJPEG();
    ASSERT_FALSE(cmyk.empty());
    ASSERT_FALSE(twelve.empty());
    const std::vector<std::uint8_t> notJPEG = fakeBytes(100, 3);
    std::vector<std::uint8_t> truncated = makeJPEG(false);
    // Cutting the last 40 bytes removes the end of the scan data and the end marker.
    truncated.resize(truncated.size() - 40);
    // All four inputs are refused when the JPEG frame is added, so they share one code and
    // message.
    const std::vector<const std::vector<std::uint8_t>*> inputs = {&cmyk, &twelve, &notJPEG, &truncated};
    for (const auto* input : inputs) {
        const auto path = folder / "refused.jxl";
        const auto error = JXLWriter::transcodeJPEG(*input, path, 7);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), -24);
        EXPECT_EQ(error->message(), "JXL transcode: add JPEG frame failed (unsupported JPEG?)");
        // A refused transcode leaves no file. The same path is reused each round, so a file left
        // by an earlier round would also fail this check.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(JXLWriterTest, EncodingPrintsNothing) {
    const Image image = gradientImage(64, 48, 4, SampleType::uint8);
    auto jpeg = makeJPEG(false);
    // Halving gives a truncated JPEG that must fail, as the CMYK one does, so both success and
    // failure paths are checked for stray output.
    jpeg.resize(jpeg.size() / 2);
    const auto cmyk = makeJPEG(true);
    const std::string printed = test::captureOutput([&] {
        EXPECT_FALSE(JXLWriter::writeJXL(image, folder / "a.jxl", 75.0f, false, 5, {}, false, {}, {}));
        EXPECT_TRUE(JXLWriter::transcodeJPEG(jpeg, folder / "b.jxl", 7));
        EXPECT_TRUE(JXLWriter::transcodeJPEG(cmyk, folder / "c.jxl", 7));
    });
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace ketro
