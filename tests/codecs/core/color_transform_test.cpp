/*
 * Tests transformImage, which converts an Image into a destination ColorSpace, with options for
 * sample type, rendering intent, the bpc flag and dropping alpha. The tests cover a round trip
 * through linear light, precision at 16 bits, and the handling of straight, premultiplied and
 * dropped alpha. They also cover grey and RGB changing channel count, layouts that must be
 * refused, and concurrent calls from several threads. Further tests check that banded conversion
 * of a large image matches row-by-row results, fix the exact arithmetic used when source and
 * destination spaces are the same, and check reuse of a moved-in buffer when nothing changes.
 */
#include "codecs/core/color_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"

namespace ketro {
namespace {

// Copies the samples contiguously from data(), so the image must be packed; every call here passes
// a single row whose width matches the sample count over the channel count.
Image rgbImage(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& samples,
               AlphaMode alpha = AlphaMode::none) {
    const int channels = alpha == AlphaMode::none ? 3 : 4;
    Image image(width, height, channels, SampleType::uint8, alpha);
    std::copy(samples.begin(), samples.end(), image.data());
    return image;
}

TEST(TransformImage, SRGBThroughLinearAndBackStaysWithinOneStep) {
    // Every grey level plus a spread of colours.
    constexpr std::uint32_t width = 256;
    Image source(width, 2, 3, SampleType::uint8, AlphaMode::none);
    // Row 0 holds every grey level from 0 to 255; row 1 holds colours with red rising, blue
    // falling and green stepping by 7 modulo 256.
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t* grey = source.row(0) + x * 3;
        grey[0] = grey[1] = grey[2] = static_cast<std::uint8_t>(x);
        std::uint8_t* colour = source.row(1) + x * 3;
        colour[0] = static_cast<std::uint8_t>(x);
        colour[1] = static_cast<std::uint8_t>((x * 7) % 256);
        colour[2] = static_cast<std::uint8_t>(255 - x);
    }
    const Image linear = transformImage(source, ColorSpace::linearSRGB(), {SampleType::uint16});
    EXPECT_EQ(linear.sampleType(), SampleType::uint16);
    EXPECT_TRUE(linear.colorSpace()->sameAs(*ColorSpace::linearSRGB()));
    // Mid grey is about 21.6 % linear light.
    EXPECT_NEAR(linear.rowAs<std::uint16_t>(0)[128 * 3], 0.2158 * 65535, 100);

    // With default options the result has the byte size of the 8-bit source, and each sample must
    // come back within one step.
    const Image back = transformImage(linear, ColorSpace::sRGB());
    ASSERT_EQ(back.byteSize(), source.byteSize());
    for (std::size_t i = 0; i < source.byteSize(); ++i) {
        ASSERT_LE(std::abs(back.data()[i] - source.data()[i]), 1) << "sample " << i;
    }
}

// White must map exactly to white, because both spaces use the same D65 white point.
TEST(TransformImage, SRGBWhiteIsDisplayP3White) {
    const Image white = rgbImage(1, 1, {255, 255, 255});
    const Image p3 = transformImage(white, ColorSpace::displayP3());
    EXPECT_EQ(p3.data()[0], 255);
    EXPECT_EQ(p3.data()[1], 255);
    EXPECT_EQ(p3.data()[2], 255);
}

TEST(TransformImage, SixteenBitPrecisionIsKept) {
    Image source(1, 1, 3, SampleType::uint16, AlphaMode::none);
    std::uint16_t* samples = source.rowAs<std::uint16_t>(0);
    samples[0] = samples[1] = samples[2] = 1000;  // between two 8-bit steps (771 and 1028)
    const Image p3 = transformImage(source, ColorSpace::displayP3(), {SampleType::uint16});
    for (int c = 0; c < 3; ++c) {
        // A tolerance of 8 is far below the 257-unit distance between 8-bit steps, so the
        // conversion kept 16-bit precision.
        EXPECT_NEAR(p3.rowAs<std::uint16_t>(0)[c], 1000, 8);
    }
    // Same space: samples are copied exactly.
    const Image same = transformImage(source, ColorSpace::sRGB(), {SampleType::uint16});
    EXPECT_EQ(same.rowAs<std::uint16_t>(0)[0], 1000);
}

TEST(TransformImage, StraightAlphaPassesThroughAndWidens) {
    // Pixel 0 is red at alpha 128 and pixel 1 a dark colour at alpha 0; both alpha values must
    // pass through unchanged.
    const Image source = rgbImage(2, 1, {255, 0, 0, 128, 10, 20, 30, 0}, AlphaMode::straight);
    const Image p3 = transformImage(source, ColorSpace::displayP3());
    ASSERT_EQ(p3.channels(), 4);
    EXPECT_EQ(p3.alphaMode(), AlphaMode::straight);
    EXPECT_EQ(p3.data()[3], 128);
    EXPECT_EQ(p3.data()[7], 0);
    EXPECT_NEAR(p3.data()[0], 234, 2) << "colour converted as if opaque";

    const Image wide = transformImage(source, ColorSpace::displayP3(), {SampleType::uint16});
    // Widening 8-bit alpha to 16 bits multiplies it by 257, so 128 becomes 32896; converting to
    // float divides it by 255.
    EXPECT_EQ(wide.rowAs<std::uint16_t>(0)[3], 128 * 257);
    const Image deep = transformImage(source, ColorSpace::sRGB(), {SampleType::float32});
    EXPECT_FLOAT_EQ(deep.rowAs<float>(0)[3], 128.0f / 255.0f);
    // In float, red stays exactly 1.0 because the target is sRGB again.
    EXPECT_FLOAT_EQ(deep.rowAs<float>(0)[0], 1.0f);
}

TEST(TransformImage, PremultipliedColoursConvertAsTheirStraightColour) {
    // Straight red at half coverage, stored premultiplied.
    Image premultiplied = rgbImage(1, 1, {128, 0, 0, 128}, AlphaMode::premultiplied);
    const Image p3 = transformImage(premultiplied, ColorSpace::displayP3());
    EXPECT_EQ(p3.alphaMode(), AlphaMode::premultiplied);
    EXPECT_EQ(p3.data()[3], 128);
    // Straight red (255, 0, 0) is about (234, 51, 35) in P3; half of it premultiplied.
    EXPECT_NEAR(p3.data()[0], 117, 2);
    EXPECT_NEAR(p3.data()[1], 25, 2);
    EXPECT_NEAR(p3.data()[2], 17, 2);
}

TEST(TransformImage, DroppedAlphaCompositesOntoBlack) {
    // Pixel 0 is white at alpha 0 and pixel 1 opaque white; compositing onto black turns the first
    // into 0 and keeps the second at 255 in indices 3 to 5.
    const Image source = rgbImage(2, 1, {255, 255, 255, 0, 255, 255, 255, 255}, AlphaMode::straight);
    for (const auto& destination : {ColorSpace::sRGB(), ColorSpace::displayP3()}) {
        ColorTransformOptions options;
        options.dropAlpha = true;
        const Image flat = transformImage(source, destination, options);
        ASSERT_EQ(flat.channels(), 3);
        EXPECT_EQ(flat.alphaMode(), AlphaMode::none);
        EXPECT_EQ(flat.data()[0], 0);
        EXPECT_EQ(flat.data()[3], 255);
        EXPECT_EQ(flat.data()[5], 255);
    }
}

TEST(TransformImage, GreyBecomesRGBAndRGBBecomesGrey) {
    // Two channels with straight alpha are grey plus alpha; in sRGB the grey becomes three colour
    // channels and alpha stays as the fourth.
    Image grey(1, 1, 2, SampleType::uint8, AlphaMode::straight);
    grey.data()[0] = 128;
    grey.data()[1] = 200;
    const Image rgb = transformImage(grey, ColorSpace::sRGB());
    ASSERT_EQ(rgb.channels(), 4);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(rgb.data()[c], 128, 1);
    }
    EXPECT_EQ(rgb.data()[3], 200);

    // Converting a grey RGB pixel to the grey space leaves a single channel.
    const Image back = transformImage(rgbImage(1, 1, {128, 128, 128}), ColorSpace::graySRGB());
    ASSERT_EQ(back.channels(), 1);
    EXPECT_NEAR(back.data()[0], 128, 1);
}

TEST(TransformImage, RelativeColorimetricAndPerceptualBothWorkForMatrixSpaces) {
    const Image source = rgbImage(1, 1, {40, 180, 90});
    // Every combination of the two intents and the bpc flag must convert, and the source's green
    // (180) must stay above its red (40) in Adobe RGB.
    for (const RenderingIntent intent :
         {RenderingIntent::perceptual, RenderingIntent::relativeColorimetric}) {
        for (const bool bpc : {false, true}) {
            const Image out =
                transformImage(source, ColorSpace::adobeRGB(), {SampleType::uint8, intent, bpc});
            EXPECT_EQ(out.channels(), 3);
            EXPECT_LT(out.data()[0], out.data()[1]);
        }
    }
}

TEST(TransformImage, RefusesLayoutsThatDoNotMatchTheirSpace) {
    // Four channels without alpha are CMYK only with a CMYK space.
    Image fourChannels(1, 1, 4, SampleType::uint8, AlphaMode::none);
    EXPECT_THROW((void)transformImage(fourChannels, ColorSpace::sRGB()), ConversionError);
    // Calls again to inspect the exception: its kind must be writeFailed and its message
    // non-empty.
    try {
        (void)transformImage(fourChannels, ColorSpace::sRGB());
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.kind(), ConversionError::Kind::writeFailed);
        EXPECT_FALSE(error.message().empty());
    }
    // An empty default-constructed image must also throw.
    EXPECT_THROW((void)transformImage(Image{}, ColorSpace::sRGB()), ConversionError);
}

TEST(TransformImage, RunsOnSeveralThreadsAtOnce) {
    Image source(64, 64, 3, SampleType::uint8, AlphaMode::none);
    for (std::size_t i = 0; i < source.byteSize(); ++i) {
        source.data()[i] = static_cast<std::uint8_t>(i * 31);
    }
    // The reference result is computed once, before any thread starts.
    const Image expected = transformImage(source, ColorSpace::proPhotoRGB(), {SampleType::uint16});
    // Each thread counts its matching rounds in its own slot, so no two threads write the same
    // int; all four slots must reach 5.
    std::vector<int> same(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < same.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const Image out = transformImage(source, ColorSpace::proPhotoRGB(), {SampleType::uint16});
                same[t] += std::equal(out.data(), out.data() + out.byteSize(), expected.data()) ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const int count : same) {
        EXPECT_EQ(count, 5);
    }
}

TEST(TransformImage, LargeImagesConvertedInBandsMatchRowByRowConversion) {
    // Large enough to be split over several threads, with premultiplied alpha to use the scratch
    // buffers of every band.
    constexpr std::uint32_t width = 1200;
    constexpr std::uint32_t height = 1800;
    Image source(width, height, 4, SampleType::uint8, AlphaMode::premultiplied);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = source.row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto alpha = static_cast<std::uint8_t>((x + y) % 256);
            // Each colour is its base value times alpha / 255, so it never exceeds alpha and the
            // pixel is valid premultiplied data: at x = 300, y = 0, alpha is 44 and red is 44 * 44
            // / 255 = 7.
            row[x * 4 + 0] = static_cast<std::uint8_t>(x % 256 * alpha / 255);
            row[x * 4 + 1] = static_cast<std::uint8_t>(y % 256 * alpha / 255);
            row[x * 4 + 2] = static_cast<std::uint8_t>((x ^ y) % 256 * alpha / 255);
            row[x * 4 + 3] = alpha;
        }
    }
    const Image whole = transformImage(source, ColorSpace::adobeRGB(), {SampleType::uint16});
    // The first and last rows and a few others, including the adjacent pair 899 and 900, are each
    // converted alone as one-row images and must equal that row of the whole-image result byte for
    // byte.
    for (const std::uint32_t y : {0u, 1u, 899u, 900u, 1337u, height - 1}) {
        Image line(width, 1, 4, SampleType::uint8, AlphaMode::premultiplied);
        std::memcpy(line.data(), source.row(y), source.rowBytes());
        const Image converted = transformImage(line, ColorSpace::adobeRGB(), {SampleType::uint16});
        EXPECT_EQ(std::memcmp(converted.data(), whole.row(y), whole.rowBytes()), 0) << "row " << y;
    }
}

// Between identical spaces samples are only retyped (and composited when alpha is dropped), exactly
// as a per-sample conversion through floating point gives: round to nearest, colour x alpha / max.
TEST(TransformImage, IdenticalSpacesOnlyRetypeAndCompositeTheSamples) {
    // One setup: input sample type, alpha mode, output sample type and whether alpha is dropped.
    struct Case {
        SampleType in;
        AlphaMode alpha;
        SampleType out;
        bool drop;
    };
    const std::vector<Case> cases = {
        {SampleType::uint8, AlphaMode::none, SampleType::uint16, false},
        {SampleType::uint16, AlphaMode::none, SampleType::uint8, false},
        {SampleType::uint8, AlphaMode::straight, SampleType::uint8, true},
        {SampleType::uint16, AlphaMode::straight, SampleType::uint8, true},
        {SampleType::uint16, AlphaMode::straight, SampleType::uint16, false},
        {SampleType::uint8, AlphaMode::straight, SampleType::float32, true},
    };
    for (const Case& c : cases) {
        const int channels = c.alpha == AlphaMode::none ? 3 : 4;
        const double inMax = c.in == SampleType::uint8 ? 255.0 : 65535.0;
        // 701 pixels by 3 rows, with Adobe RGB on both sides, so the conversion only retypes and
        // composites samples.
        Image source(701, 3, channels, c.in, c.alpha, ColorSpace::adobeRGB());
        std::uint32_t state = 7;
        std::vector<double> values(source.byteSize() / bytesPerSample(c.in));
        for (std::size_t i = 0; i < values.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            // 8-bit input takes the top 8 bits of the state and 16-bit input the top 16, so every
            // value fits its type; values keeps a double copy for computing the expected results.
            const std::uint32_t v = c.in == SampleType::uint8 ? state >> 24 : state >> 16;
            values[i] = v;
            if (c.in == SampleType::uint8) {
                source.data()[i] = static_cast<std::uint8_t>(v);
            } else {
                reinterpret_cast<std::uint16_t*>(source.data())[i] = static_cast<std::uint16_t>(v);
            }
        }
        ColorTransformOptions options;
        options.sampleType = c.out;
        options.dropAlpha = c.drop;
        const Image result = transformImage(source, ColorSpace::adobeRGB(), options);
        const int outChannels = c.drop ? 3 : channels;
        ASSERT_EQ(result.channels(), outChannels);
        const double outMax = c.out == SampleType::uint8    ? 255.0
                              : c.out == SampleType::uint16 ? 65535.0
                                                            : 1.0;
        const std::size_t pixels = std::size_t{source.width()} * source.height();
        for (std::size_t p = 0; p < pixels; ++p) {
            for (int ch = 0; ch < outChannels; ++ch) {
                double value = values[p * channels + ch];
                if (c.drop) {
                    // Compositing onto black multiplies each colour by alpha over the maximum and
                    // rounds half up: 8-bit 200 at alpha 128 gives floor(200 * 128 / 255 + 0.5) =
                    // 100. Alpha itself is not in the output channels when dropped.
                    value = std::floor(value * values[p * channels + 3] / inMax + 0.5);
                }
                // Float output is the value over the input maximum, unrounded. Integer outputs
                // rescale and round half up: 8-bit 128 to 16 bits is floor(128 / 255 * 65535 +
                // 0.5) = 32896.
                const double expected =
                    c.out == SampleType::float32 ? value / inMax : std::floor(value / inMax * outMax + 0.5);
                double actual = 0;
                const std::size_t i = p * outChannels + ch;
                if (c.out == SampleType::uint8) {
                    actual = result.data()[i];
                } else if (c.out == SampleType::uint16) {
                    actual = reinterpret_cast<const std::uint16_t*>(result.data())[i];
                } else {
                    actual = reinterpret_cast<const float*>(result.data())[i];
                }
                // With a 1e-6 tolerance, integer outputs must match exactly; only float output
                // leaves room for rounding error.
                ASSERT_NEAR(actual, expected, 1e-6) << "case " << (&c - cases.data()) << " pixel " << p;
            }
        }
    }
}

TEST(TransformImage, AGivenUpSourceComesBackWhenNothingChanges) {
    Image source = rgbImage(2, 1, {1, 2, 3, 4, 5, 6});
    const std::uint8_t* samples = source.data();
    // A moved-in image already in the target space comes back with the same sample buffer.
    const Image same = transformImage(std::move(source), ColorSpace::sRGB());
    EXPECT_EQ(same.data(), samples);
    EXPECT_TRUE(same.colorSpace()->sameAs(*ColorSpace::sRGB()));

    Image other = rgbImage(2, 1, {1, 2, 3, 4, 5, 6});
    const std::uint8_t* otherSamples = other.data();
    // A real conversion must produce a new buffer, even though the source was handed over.
    const Image converted = transformImage(std::move(other), ColorSpace::displayP3());
    EXPECT_NE(converted.data(), otherSamples);
    EXPECT_TRUE(converted.colorSpace()->sameAs(*ColorSpace::displayP3()));
}

}  // namespace
}  // namespace ketro
