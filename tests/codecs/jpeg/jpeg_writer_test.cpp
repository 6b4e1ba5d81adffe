/*
 * Tests JPEGWriter by encoding synthetic images and reading the results back through
 * test::inspectJPEG, which reports sampling factors, markers, density fields and decoded pixels.
 * The tests cover option handling (chroma subsampling, progressive mode, quality clamping,
 * density), four-channel RGB and CMYK input, and errors with their domain, code and message. A
 * refusing allocator passed in through JPEGOutputAllocator drives libjpeg into out-of-memory
 * failures at successive buffer growths. The row-callback entry points encodeRows and
 * encodeCMYKRows must give the same bytes as encoding the whole image, and must let a callback's
 * exception escape.
 */
#include "codecs/jpeg/jpeg_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs/core/codec_error.h"
#include "codecs/core/color_space.h"
#include "jpeg_inspection.h"
#include "model/uuid.h"

namespace ketro {
namespace {

/// A smooth RGB test picture.
Image gradient(std::uint32_t width, std::uint32_t height, int channels = 3) {
    // Red rises with x and green with y (x * 255 / width, so it never reaches 255), and blue stays
    // at 128. A fourth channel is opaque alpha.
    Image image(width, height, channels, SampleType::uint8,
                channels == 4 ? AlphaMode::straight : AlphaMode::none, ColorSpace::sRGB());
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * channels;
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = 128;
            if (channels == 4) {
                p[3] = 255;
            }
        }
    }
    return image;
}

/// Noise compresses badly, so its JPEG outgrows the writer's first output buffer.
Image noise(std::uint32_t width, std::uint32_t height) {
    Image image(width, height, 3, SampleType::uint8, AlphaMode::none, ColorSpace::sRGB());
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < image.byteSize(); ++i) {
        // A linear congruential step. Only the top byte is kept because the low bits of such a
        // generator repeat with short periods.
        state = state * 1664525U + 1013904223U;
        image.data()[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return image;
}

/// The JPEG of `image`; an error fails the test.
std::vector<std::uint8_t> encoded(const Image& image, const JPEGWriteOptions& options) {
    std::vector<std::uint8_t> bytes;
    const auto error = JPEGWriter::encode(image, options, bytes);
    // gtest evaluates the streamed message only when the check fails, so error is dereferenced
    // only when it holds an error.
    EXPECT_FALSE(error) << error->message();
    return bytes;
}

// 4:2:0 shows as 2x2 luma factors against 1x1 chroma; 4:4:4 shows as 1x1 everywhere.
TEST(JPEGWriter, SamplingFollowsTheChromaChoice) {
    struct Case {
        bool chroma444;
        int lumaFactor;
    };
    for (const Case c : {Case{false, 2}, Case{true, 1}}) {
        JPEGWriteOptions options;
        options.chroma444 = c.chroma444;
        const auto facts = test::inspectJPEG(encoded(gradient(64, 48), options));
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->components, 3);
        EXPECT_EQ(facts->samplingH[0], c.lumaFactor);
        EXPECT_EQ(facts->samplingV[0], c.lumaFactor);
        for (int component = 1; component < 3; ++component) {
            EXPECT_EQ(facts->samplingH[component], 1);
            EXPECT_EQ(facts->samplingV[component], 1);
        }
        EXPECT_FALSE(facts->progressive);
        // With default options the sRGB source gets no embedded ICC profile.
        EXPECT_TRUE(facts->icc.empty());
    }
}

TEST(JPEGWriter, ProgressiveOnRequest) {
    JPEGWriteOptions options;
    options.progressive = true;
    const auto facts = test::inspectJPEG(encoded(gradient(40, 30), options));
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->progressive);
}

TEST(JPEGWriter, QualityIsClampedToOneToHundred) {
    const Image image = gradient(32, 32);
    auto at = [&](int quality) {
        JPEGWriteOptions options;
        options.quality = quality;
        return encoded(image, options);
    };
    // Out-of-range qualities must produce exactly the bytes of the nearest valid one.
    EXPECT_EQ(at(0), at(1));
    EXPECT_EQ(at(-40), at(1));
    EXPECT_EQ(at(150), at(100));
    // Shows that quality reaches the encoder at all: a lower setting gives a smaller file.
    EXPECT_LT(at(10).size(), at(90).size());
}

TEST(JPEGWriter, DensityGoesIntoTheJFIFHeader) {
    JPEGWriteOptions options;
    options.density = 300;
    auto facts = test::inspectJPEG(encoded(gradient(8, 8), options));
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->jfif);
    // Unit 1 means dots per inch in JFIF.
    EXPECT_EQ(facts->densityUnit, 1);
    EXPECT_EQ(facts->xDensity, 300);
    EXPECT_EQ(facts->yDensity, 300);
    options.density = 0;
    facts = test::inspectJPEG(encoded(gradient(8, 8), options));
    ASSERT_TRUE(facts);
    // Density 0 leaves the unit at 0 rather than writing a resolution.
    EXPECT_EQ(facts->densityUnit, 0);
}

TEST(JPEGWriter, FourthChannelIsIgnoredAndPixelsSurvive) {
    // The RGBA source is compared with a three-channel reference of the same gradient, so the
    // decoded pixels must follow its packed RGB layout. The tolerance of 12 allows for lossy
    // error.
    const auto facts = test::inspectJPEG(encoded(gradient(64, 64, 4), JPEGWriteOptions{95}));
    ASSERT_TRUE(facts);
    const Image reference = gradient(64, 64);
    int worst = 0;
    for (std::size_t i = 0; i < facts->pixels.size(); ++i) {
        worst = std::max(worst, std::abs(int{facts->pixels[i]} - int{reference.data()[i]}));
    }
    EXPECT_LE(worst, 12);
}

TEST(JPEGWriter, CMYKIsWrittenTheAdobeWayWithInvertedSamples) {
    // The CMYK space only needs to say "CMYK" here; the writer does not convert.
    Image cmyk(16, 16, 4, SampleType::uint8, AlphaMode::none, nullptr);
    for (std::size_t i = 0; i < cmyk.byteSize(); i += 4) {
        cmyk.data()[i] = 0;        // C
        cmyk.data()[i + 1] = 64;   // M
        cmyk.data()[i + 2] = 128;  // Y
        cmyk.data()[i + 3] = 255;  // K
    }
    // Without a CMYK colour space a four-channel image is RGB + ignored byte; give it one.
    std::vector<std::uint8_t> bytes;
    {
        // A one-byte profile tagged ColorModel::cmyk is enough for the writer to take the CMYK
        // path.
        auto space =
            std::make_shared<const ColorSpace>(std::vector<std::uint8_t>{1}, ColorModel::cmyk, "test");
        cmyk.setColorSpace(space);
        bytes = encoded(cmyk, JPEGWriteOptions{100});
    }
    const auto facts = test::inspectJPEG(bytes);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->components, 4);
    // An Adobe APP14 marker with transform 0 tells decoders that no colour transform was applied.
    // No JFIF header is written alongside it.
    EXPECT_TRUE(facts->adobe);
    EXPECT_EQ(facts->adobeTransform, 0);
    EXPECT_FALSE(facts->jfif);
    EXPECT_EQ(facts->colorSpace, JCS_CMYK);
    // libjpeg hands back the stored (inverted) values.
    EXPECT_NEAR(facts->pixels[0], 255, 2);
    EXPECT_NEAR(facts->pixels[1], 191, 2);
    EXPECT_NEAR(facts->pixels[2], 127, 2);
    EXPECT_NEAR(facts->pixels[3], 0, 2);
}

TEST(JPEGWriter, ErrorsCarryTheirDomainCodeAndMessage) {
    std::vector<std::uint8_t> bytes{1, 2, 3};
    // bytes starts non-empty to show that a failed encode clears it.
    auto error = JPEGWriter::encode(Image(), {}, bytes);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "JPEGWriter");
    // The test expects -1 here, -4 for a file that cannot be written and -3 for failures reported
    // by libjpeg.
    EXPECT_EQ(error->code(), -1);
    EXPECT_EQ(error->message(), "JPEG: empty image");
    EXPECT_TRUE(bytes.empty());

    // A random parent folder that does not exist makes opening the file fail.
    const auto destination =
        std::filesystem::temp_directory_path() / ("missing-" + Uuid::random().uuidString()) / "a.jpg";
    error = JPEGWriter::writeJPEG(gradient(4, 4), destination, {});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -4);
    EXPECT_EQ(error->message(), "JPEG: failed to write file: No such file or directory");
    // No partial file is left behind.
    EXPECT_FALSE(std::filesystem::exists(destination));
}

/// An allocator that serves the first `allowed` requests from the C heap and refuses the rest.
struct FailingAllocator {
    int allowed = 0;
    int calls = 0;

    // Fits the reallocate callback JPEGOutputAllocator takes, with context pointing at this
    // object. calls counts every request, refused ones included, so after the first refusal calls
    // == allowed + 1.
    static void* reallocate(void* context, void* block, std::size_t size) noexcept {
        auto* self = static_cast<FailingAllocator*>(context);
        if (self->calls++ >= self->allowed) {
            return nullptr;
        }
        return std::realloc(block, size);
    }
};

// A failure after the output buffer has grown must free the one live buffer exactly once (the
// sanitizer build reports a double free or a leak otherwise) and report libjpeg's own words.
TEST(JPEGWriter, FailedAllocationEndsWithCodeThreeAndFreesTheLiveBuffer) {
    const Image image = noise(512, 512);
    // Refusing the first, second, third or fourth request covers a failure at the first allocation
    // and after one, two or three growths.
    for (const int allowed : {0, 1, 2, 3}) {
        FailingAllocator failing{allowed};
        std::vector<std::uint8_t> bytes;
        const auto error =
            JPEGWriter::encode(image, JPEGWriteOptions{100},
                               JPEGOutputAllocator{&FailingAllocator::reallocate, &failing}, bytes);
        ASSERT_TRUE(error) << "allowed " << allowed;
        EXPECT_EQ(error->domain(), "JPEGWriter");
        EXPECT_EQ(error->code(), -3);
        // rfind at position 0 tests for a prefix, since text may follow libjpeg's own words.
        EXPECT_EQ(error->message().rfind("JPEG: libjpeg encoding failed: Insufficient memory", 0), 0)
            << error->message();
        EXPECT_TRUE(bytes.empty());
        // calls == allowed + 1 shows that the writer made no further requests after the refusal.
        EXPECT_EQ(failing.calls, allowed + 1);
    }
    // With enough memory the same image needs several growths and decodes back.
    FailingAllocator plenty{1000};
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(JPEGWriter::encode(image, JPEGWriteOptions{100},
                                    JPEGOutputAllocator{&FailingAllocator::reallocate, &plenty}, bytes));
    // More than three requests confirms that the noise outgrew the buffer several times.
    EXPECT_GT(plenty.calls, 3);
    const auto facts = test::inspectJPEG(bytes);
    ASSERT_TRUE(facts);
    // Decoding yields 512 x 512 x 3 bytes, the size of the source.
    EXPECT_EQ(facts->pixels.size(), image.byteSize());
}

TEST(JPEGWriter, ImageWiderThanJPEGAllowsFailsWithLibjpegsReason) {
    std::vector<std::uint8_t> bytes;
    // 65501 is one past the 65500-pixel limit that libjpeg names in its message.
    const auto error = JPEGWriter::encode(gradient(65501, 2), {}, bytes);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -3);
    EXPECT_EQ(error->message(),
              "JPEG: libjpeg encoding failed: Maximum supported image dimension is 65500 pixels");
    EXPECT_TRUE(bytes.empty());
    // The widest allowed image still compresses.
    EXPECT_FALSE(encoded(gradient(65500, 2), {}).empty());
}

}  // namespace
}  // namespace ketro

namespace ketro {
namespace {

// Rows handed over one at a time make the very bytes the whole image makes, in every mode, and a
// row source that fails ends the compression with its own exception.
TEST(JPEGWriterRows, RowsHandedOverMakeTheSameFile) {
    // 70 x 45 are not multiples of 8 or 16, so partial blocks at the right and bottom edges are
    // exercised.
    const Image image = noise(70, 45);
    for (const bool progressive : {false, true}) {
        for (const bool chroma444 : {false, true}) {
            JPEGWriteOptions options;
            options.progressive = progressive;
            options.chroma444 = chroma444;
            options.quality = 77;
            options.density = 300;
            std::vector<std::uint8_t> bytes;
            // The callback returns the row for index y. The result must equal a whole-image encode
            // for all four mode combinations.
            const auto error = JPEGWriter::encodeRows(
                image.width(), image.height(), [&](std::uint32_t y) { return image.row(y); }, options, bytes);
            ASSERT_FALSE(error);
            EXPECT_EQ(bytes, encoded(image, options))
                << "progressive " << progressive << ", 4:4:4 " << chroma444;
        }
    }
}

// CMYK rows handed over one at a time make the bytes the whole CMYK image makes (stored the
// Adobe way, inverted, whichever way they arrive).
TEST(JPEGWriterRows, CMYKRowsHandedOverMakeTheSameFile) {
    Image cmyk(53, 37, 4, SampleType::uint8, AlphaMode::none,
               std::make_shared<const ColorSpace>(std::vector<std::uint8_t>{1}, ColorModel::cmyk, "test"));
    // The noise image is four times wider, so each of its rows holds at least the 53 * 4 bytes
    // that one CMYK row needs.
    const Image rgbNoise = noise(53 * 4, 37);
    for (std::uint32_t y = 0; y < cmyk.height(); ++y) {
        // Copies rowBytes() bytes, one CMYK row's worth, from the start of each noise row.
        std::copy_n(rgbNoise.row(y), cmyk.rowBytes(), cmyk.row(y));
    }
    for (const bool progressive : {false, true}) {
        JPEGWriteOptions options;
        options.progressive = progressive;
        options.quality = 81;
        std::vector<std::uint8_t> bytes;
        ASSERT_FALSE(JPEGWriter::encodeCMYKRows(
            cmyk.width(), cmyk.height(), [&](std::uint32_t y) { return cmyk.row(y); }, options, bytes));
        // The whole-image path inverts samples, so equal bytes show that the row path inverts them
        // the same way.
        EXPECT_EQ(bytes, encoded(cmyk, options)) << "progressive " << progressive;
    }
}

TEST(JPEGWriterRows, AFailingRowSourceEndsTheCompression) {
    struct SourceFailed {};
    const Image image = noise(40, 40);
    std::vector<std::uint8_t> bytes;
    // The exception thrown at row 20 must leave encodeRows as itself rather than come back as a
    // returned error.
    EXPECT_THROW((void)JPEGWriter::encodeRows(
                     image.width(), image.height(),
                     [&](std::uint32_t y) -> const std::uint8_t* {
                         if (y == 20) {
                             throw SourceFailed{};
                         }
                         return image.row(y);
                     },
                     JPEGWriteOptions{}, bytes),
                 SourceFailed);
    // Nothing from the half-finished compression is kept.
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace ketro
