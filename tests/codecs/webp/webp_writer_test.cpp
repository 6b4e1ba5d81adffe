/*
 * Exercises the WebP layer beneath the encoders: building the libwebp configuration, splicing an
 * ICC profile into a simple lossy file to make an extended one, and the WebPWriter entry points
 * that write through the mux, through a threaded path, or row by row. Small little-endian readers
 * and a four-character tag reader let tests check RIFF chunk headers at fixed byte offsets. Writer
 * and config calls return an optional-like error exposing domain, code and message; an empty
 * result means success, which is why most calls are wrapped in ASSERT_FALSE.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "codecs/encode_test_support.h"
#include "codecs/webp/webp_config.h"
#include "codecs/webp/webp_icc_splice.h"
#include "codecs/webp/webp_writer.h"

namespace ketro {
namespace {

using test::fakeBytes;
using test::gradientImage;
using test::readFileBytes;

// Reads a little-endian 32-bit value. The top byte is cast first so the shift into bit 31 is done
// on an unsigned value and not on a promoted int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Reads the 24-bit little-endian fields VP8X uses for canvas width and height minus one.
std::uint32_t le24(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
}
// Returns the four bytes at the given offset as a string, to compare against chunk tags such as
// "VP8X".
std::string tag(const std::vector<std::uint8_t>& b, std::size_t at) {
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4};
}

// 4000 x 2000 is exactly 8,000,000 pixels and keeps the slower setting (quality 90, method 5);
// 4001 x 2000 is 8,002,000 and drops to quality 20, method 0.
TEST(WebPConfigTest, LosslessChoiceSwitchesAboveEightMillionPixels) {
    const WebPLosslessChoice atLimit = webpLosslessChoice(4000, 2000);
    EXPECT_EQ(atLimit.quality, 90.0f);
    EXPECT_EQ(atLimit.method, 5);
    const WebPLosslessChoice above = webpLosslessChoice(4001, 2000);
    EXPECT_EQ(above.quality, 20.0f);
    EXPECT_EQ(above.method, 0);

    // The lossless path replaces the requested quality of 55 with the size-based choice. Reusing
    // one config shows that a second call overwrites quality and method instead of keeping the
    // earlier values.
    WebPConfig config;
    ASSERT_FALSE(makeWebPConfig(config, 55.0f, true, 4001, 2000));
    EXPECT_EQ(config.lossless, 1);
    EXPECT_EQ(config.exact, 1);
    EXPECT_EQ(config.thread_level, 1);
    EXPECT_EQ(config.quality, 20.0f);
    EXPECT_EQ(config.method, 0);
    ASSERT_FALSE(makeWebPConfig(config, 55.0f, true, 4000, 2000));
    EXPECT_EQ(config.quality, 90.0f);
    EXPECT_EQ(config.method, 5);
}

// Lossy output takes the caller's quality and overrides the photo preset's speed, filtering and
// memory fields with fixed values.
TEST(WebPConfigTest, LossyConfigurationOverridesThePhotoPreset) {
    WebPConfig config;
    ASSERT_FALSE(makeWebPConfig(config, 80.0f, false, 64, 48));
    EXPECT_EQ(config.lossless, 0);
    EXPECT_EQ(config.quality, 80.0f);
    EXPECT_EQ(config.method, 2);
    EXPECT_EQ(config.segments, 4);
    EXPECT_EQ(config.sns_strength, 0);
    EXPECT_EQ(config.filter_strength, 0);
    EXPECT_EQ(config.autofilter, 0);
    EXPECT_EQ(config.pass, 1);
    EXPECT_EQ(config.partition_limit, 100);
    EXPECT_EQ(config.thread_level, 1);
    EXPECT_EQ(config.low_memory, 1);
    EXPECT_EQ(config.use_sharp_yuv, 0);
    // From the photo preset and left alone.
    EXPECT_EQ(config.filter_sharpness, 3);
    EXPECT_EQ(config.preprocessing, 2);
}

TEST(WebPConfigTest, QualityOutsideTheRangeIsRefused) {
    // libwebp's preset refuses a quality outside 0...100; a NaN slips through it and is invalid for
    // lossy output (lossless output replaces the quality by its own).
    const struct {
        float quality;
        bool lossless;
        int code;
        const char* message;
    } cases[] = {{101.0f, false, -1, "WebPConfigPreset failed"},
                 {-1.0f, true, -1, "WebPConfigPreset failed"},
                 {std::numeric_limits<float>::quiet_NaN(), false, -2, "Invalid WebPConfig"}};
    // The lossless case still fails at quality -1, so the preset check runs before the quality is
    // replaced for lossless output.
    for (const auto& c : cases) {
        {
            const bool lossless = c.lossless;
            WebPConfig config;
            const auto error = makeWebPConfig(config, c.quality, lossless, 64, 48);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), "WebP");
            EXPECT_EQ(error->code(), c.code);
            EXPECT_EQ(error->message(), c.message);
        }
    }
}

class WebPWriterTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
};

// Takes a simple lossy file, whose "VP8 " chunk starts at offset 12 with its payload size m at
// offset 16, and checks the spliced extended layout byte by byte.
TEST_F(WebPWriterTest, SpliceBuildsTheExtendedLayoutWithPaddedOddProfile) {
    const auto path = folder / "simple.webp";
    ASSERT_FALSE(WebPWriter::writeWebPMT(gradientImage(64, 48, 3, SampleType::uint8), 75.0f, {}, path));
    const auto simple = readFileBytes(path);
    ASSERT_EQ(tag(simple, 12), "VP8 ");
    const std::uint32_t m = le32(simple, 16);

    const auto icc = fakeBytes(5, 7);  // odd length: one pad byte
    const auto spliced = spliceICCIntoWebP(simple, icc, 64, 48);
    ASSERT_TRUE(spliced);
    const auto& out = *spliced;
    // RIFF pads each chunk to an even length, so an odd VP8 payload carries one extra byte.
    const std::uint32_t imagePad = m & 1U;
    EXPECT_EQ(tag(out, 0), "RIFF");
    // The RIFF size counts from "WEBP": 4 bytes of form type, 18 for the VP8X chunk, 8 for the
    // ICCP header and 8 for the VP8 header (38 in all), plus 5 profile bytes, 1 pad byte, m and
    // the image pad.
    EXPECT_EQ(le32(out, 4), 38 + 5 + 1 + m + imagePad);
    EXPECT_EQ(out.size(), 8 + le32(out, 4));
    EXPECT_EQ(tag(out, 8), "WEBP");
    EXPECT_EQ(tag(out, 12), "VP8X");
    EXPECT_EQ(le32(out, 16), 10U);
    // 0x20 is the VP8X flag announcing an ICC profile; no other flag is set.
    EXPECT_EQ(out[20], 0x20);
    EXPECT_EQ(le24(out, 21), 0U);
    // VP8X stores the canvas size minus one, so 64 x 48 becomes 63 and 47.
    EXPECT_EQ(le24(out, 24), 63U);
    EXPECT_EQ(le24(out, 27), 47U);
    EXPECT_EQ(tag(out, 30), "ICCP");
    EXPECT_EQ(le32(out, 34), 5U);
    EXPECT_TRUE(std::equal(icc.begin(), icc.end(), out.begin() + 38));
    EXPECT_EQ(out[43], 0);  // pad
    EXPECT_EQ(tag(out, 44), "VP8 ");
    EXPECT_EQ(le32(out, 48), m);
    // The VP8 payload is copied unchanged from offset 20 of the simple file to offset 52 of the
    // spliced one.
    EXPECT_TRUE(std::equal(simple.begin() + 20, simple.begin() + 20 + m, out.begin() + 52));

    // libwebp reads the result and finds the profile.
    EXPECT_EQ(test::webpChunk(out, "ICCP"), icc);
    int width = 0;
    int height = 0;
    EXPECT_NE(WebPGetInfo(out.data(), out.size(), &width, &height), 0);
    EXPECT_EQ(width, 64);
}

// Only a simple lossy file is accepted: a VP8L stream, a file that is already VP8X, and truncated
// input all return an empty result.
TEST_F(WebPWriterTest, SpliceRefusesLosslessExtendedAndTruncatedInput) {
    const auto lossless = folder / "lossless.webp";
    ASSERT_FALSE(WebPWriter::writeWebPMux(gradientImage(16, 16, 3, SampleType::uint8), 50.0f, true, {}, {},
                                          {}, lossless));
    const auto vp8l = readFileBytes(lossless);
    ASSERT_EQ(tag(vp8l, 12), "VP8L");
    const auto icc = fakeBytes(4, 1);
    EXPECT_FALSE(spliceICCIntoWebP(vp8l, icc, 16, 16));

    const auto extended = folder / "extended.webp";
    ASSERT_FALSE(WebPWriter::writeWebPMux(gradientImage(16, 16, 3, SampleType::uint8), 50.0f, false, icc, {},
                                          {}, extended));
    const auto vp8x = readFileBytes(extended);
    ASSERT_EQ(tag(vp8x, 12), "VP8X");
    EXPECT_FALSE(spliceICCIntoWebP(vp8x, icc, 16, 16));

    const auto simplePath = folder / "simple.webp";
    ASSERT_FALSE(WebPWriter::writeWebPMT(gradientImage(16, 16, 3, SampleType::uint8), 50.0f, {}, simplePath));
    auto simple = readFileBytes(simplePath);
    // Cutting two bytes leaves the VP8 chunk shorter than its declared size.
    simple.resize(simple.size() - 2);
    EXPECT_FALSE(spliceICCIntoWebP(simple, icc, 16, 16));
    // 19 bytes end inside the chunk's size field, so even the header cannot be read.
    simple.resize(19);
    EXPECT_FALSE(spliceICCIntoWebP(simple, icc, 16, 16));
}

// ICC, EXIF and XMP bytes come back byte-identical from their chunks. In the second file, empty
// vectors add no chunk while the XMP chunk is still written.
TEST_F(WebPWriterTest, MuxWriterAddsProfileExifAndXmpChunksUnchanged) {
    const auto path = folder / "meta.webp";
    const auto icc = fakeBytes(301, 3);
    const auto exif = test::tinyExif();
    const auto xmp = test::tinyXMP();
    ASSERT_FALSE(WebPWriter::writeWebPMux(gradientImage(64, 48, 4, SampleType::uint8), 80.0f, false, icc,
                                          exif, xmp, path));
    const auto file = readFileBytes(path);
    EXPECT_EQ(test::webpChunk(file, "ICCP"), icc);
    EXPECT_EQ(test::webpChunk(file, "EXIF"), exif);
    EXPECT_EQ(test::webpChunk(file, "XMP "), xmp);

    const auto bare = folder / "bare.webp";
    const std::vector<std::uint8_t> empty;
    ASSERT_FALSE(WebPWriter::writeWebPMux(gradientImage(64, 48, 3, SampleType::uint8), 80.0f, false, empty,
                                          empty, xmp, bare));
    const auto bareFile = readFileBytes(bare);
    EXPECT_FALSE(test::webpChunk(bareFile, "EXIF"));
    EXPECT_FALSE(test::webpChunk(bareFile, "ICCP"));
    EXPECT_TRUE(test::webpChunk(bareFile, "XMP "));
}

// Rows handed over one at a time give the file of the whole image, lossy and lossless, each row
// asked for once, top to bottom; a row that throws leaves no file.
TEST_F(WebPWriterTest, RowWriterWritesTheFileOfTheWholeImage) {
    const Image image = gradientImage(67, 45, 3, SampleType::uint8);
    const auto icc = fakeBytes(301, 3);
    const auto exif = test::tinyExif();
    const auto xmp = test::tinyXMP();
    for (const bool lossless : {false, true}) {
        const auto whole = folder / "whole.webp";
        const auto rows = folder / "rows.webp";
        ASSERT_FALSE(WebPWriter::writeWebPMux(image, 70.0f, lossless, icc, exif, xmp, whole));
        std::vector<std::uint32_t> asked;
        // A single scratch buffer is reused for every row, so the writer must finish with each row
        // before asking for the next one.
        std::vector<std::uint8_t> scratch(image.rowBytes());
        const auto error = WebPWriter::writeWebPMuxRows(
            image.width(), image.height(),
            [&](std::uint32_t y) {
                asked.push_back(y);
                // A row lives only until the next call.
                std::memcpy(scratch.data(), image.row(y), scratch.size());
                return scratch.data();
            },
            70.0f, lossless, icc, exif, xmp, rows);
        // The row path must produce the same bytes as encoding the whole image, with the same
        // metadata, for both lossy and lossless output.
        ASSERT_FALSE(error) << error->message();
        EXPECT_EQ(readFileBytes(rows), readFileBytes(whole)) << (lossless ? "lossless" : "lossy");
        ASSERT_EQ(asked.size(), image.height());
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            EXPECT_EQ(asked[y], y);
        }
    }
    const auto failed = folder / "failed.webp";
    // An exception from the row callback at row 30 must propagate out of the writer and must not
    // leave a partial file behind.
    EXPECT_THROW((void)WebPWriter::writeWebPMuxRows(
                     image.width(), image.height(),
                     [&](std::uint32_t y) -> const std::uint8_t* {
                         if (y == 30) {
                             throw std::runtime_error("read failed");
                         }
                         return image.row(y);
                     },
                     70.0f, false, {}, {}, {}, failed),
                 std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(failed));
}

TEST_F(WebPWriterTest, LosslessKeepsEveryPixelIncludingAlpha) {
    const Image image = gradientImage(64, 48, 4, SampleType::uint8);
    const auto path = folder / "lossless.webp";
    // Quality 10 does not affect lossless output; decoded RGBA must equal the source, alpha
    // included.
    ASSERT_FALSE(WebPWriter::writeWebPMux(image, 10.0f, true, {}, {}, {}, path));
    const auto file = readFileBytes(path);
    int width = 0;
    int height = 0;
    std::uint8_t* decoded = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    EXPECT_EQ(std::memcmp(decoded, image.data(), image.byteSize()), 0);
    WebPFree(decoded);
}

// writeWebPMT can splice a profile only into a simple file, so an opaque image gets its ICCP
// chunk.
TEST_F(WebPWriterTest, ThreadedWriterSplicesProfileOnlyIntoSimpleLossyOutput) {
    const auto icc = fakeBytes(64, 9);
    const auto opaque = folder / "opaque.webp";
    ASSERT_FALSE(WebPWriter::writeWebPMT(gradientImage(32, 32, 3, SampleType::uint8), 60.0f, icc, opaque));
    EXPECT_EQ(test::webpChunk(readFileBytes(opaque), "ICCP"), icc);

    // With transparency libwebp writes an extended file (ALPH): the profile is left out.
    const auto transparent = folder / "transparent.webp";
    ASSERT_FALSE(
        WebPWriter::writeWebPMT(gradientImage(32, 32, 4, SampleType::uint8), 60.0f, icc, transparent));
    const auto file = readFileBytes(transparent);
    EXPECT_FALSE(test::webpChunk(file, "ICCP"));
    // The transparent file still decodes, even though its profile was dropped.
    EXPECT_NE(WebPGetInfo(file.data(), file.size(), nullptr, nullptr), 0);
}

// The file sizes are compared at two widely separated qualities on the same image.
TEST_F(WebPWriterTest, HigherQualityGivesLargerFiles) {
    const Image image = gradientImage(64, 48, 3, SampleType::uint8);
    ASSERT_FALSE(WebPWriter::writeWebPMux(image, 10.0f, false, {}, {}, {}, folder / "low.webp"));
    ASSERT_FALSE(WebPWriter::writeWebPMux(image, 95.0f, false, {}, {}, {}, folder / "high.webp"));
    EXPECT_LT(std::filesystem::file_size(folder / "low.webp"),
              std::filesystem::file_size(folder / "high.webp"));
}

TEST_F(WebPWriterTest, ErrorsCarryDomainCodeAndMessage) {
    const Image image = gradientImage(16, 16, 3, SampleType::uint8);
    const auto missing = folder / "no-such-folder" / "x.webp";
    const auto writeError = WebPWriter::writeWebPMux(image, 50.0f, false, {}, {}, {}, missing);
    ASSERT_TRUE(writeError);
    // A missing parent folder surfaces as the system error code ENOENT, and no file is created.
    EXPECT_EQ(writeError->code(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(missing));

    const auto invalid = WebPWriter::writeWebPMT(image, 150.0f, {}, folder / "x.webp");
    ASSERT_TRUE(invalid);
    // Quality 150 fails in the preset, giving the same -1 code as the config test.
    EXPECT_EQ(invalid->code(), -1);

    // Wider than WebP allows: the encoder itself refuses.
    const Image wide(16384, 1, 3, SampleType::uint8, AlphaMode::none);
    const auto tooWide = WebPWriter::writeWebPMux(wide, 50.0f, false, {}, {}, {}, folder / "wide.webp");
    ASSERT_TRUE(tooWide);
    EXPECT_EQ(tooWide->domain(), "WebP");
    EXPECT_EQ(tooWide->code(), -4);
    EXPECT_EQ(tooWide->message(), "WebPEncode failed: libwebp: picture has invalid width/height");
    EXPECT_FALSE(std::filesystem::exists(folder / "wide.webp"));
}

}  // namespace
}  // namespace ketro
