#include "processing/resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "processing/lanczos_resampler.h"

namespace ketro {
namespace {

struct BoxCase {
    std::uint32_t width;
    std::uint32_t height;
    std::int64_t longEdge;
    std::int64_t shortEdge;
    ResizeUnit unit;
    double dpi;
    std::optional<TargetPixelSize> expected;
};

class ResizeBoxTable : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ResizeBoxTable, TurnsTheBoxToTheImage) {
    const BoxCase& c = GetParam();
    EXPECT_EQ(resizeTarget(c.width, c.height, c.longEdge, c.shortEdge, c.unit, c.dpi), c.expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Examples, ResizeBoxTable,
    ::testing::Values(BoxCase{6000, 4000, 3000, 2000, ResizeUnit::pixels, 72, TargetPixelSize{3000, 2000}},
                      BoxCase{4000, 6000, 3000, 2000, ResizeUnit::pixels, 72, TargetPixelSize{2000, 3000}},
                      BoxCase{6000, 4000, 2000, 3000, ResizeUnit::pixels, 72, TargetPixelSize{3000, 2000}},
                      BoxCase{6000, 4000, 3000, 3000, ResizeUnit::pixels, 72, TargetPixelSize{3000, 3000}},
                      BoxCase{1000, 1000, 1200, 800, ResizeUnit::pixels, 72, TargetPixelSize{1200, 800}},
                      BoxCase{1000, 1000, 800, 1200, ResizeUnit::pixels, 72, TargetPixelSize{1200, 800}},
                      BoxCase{6000, 4000, 10, 5, ResizeUnit::cm, 300, TargetPixelSize{1181, 590}},
                      BoxCase{6000, 4000, 4, 3, ResizeUnit::inch, 72, TargetPixelSize{288, 216}},
                      BoxCase{6000, 4000, 1, 1, ResizeUnit::cm, 1, std::nullopt},
                      BoxCase{6000, 4000, 0, 2000, ResizeUnit::pixels, 72, std::nullopt},
                      BoxCase{6000, 4000, -3000, 2000, ResizeUnit::pixels, 72, std::nullopt},
                      BoxCase{100, 50, 400, 200, ResizeUnit::pixels, 72, TargetPixelSize{400, 200}},
                      BoxCase{6000, 4000, 10, 5, ResizeUnit::cm, kNaN, std::nullopt},
                      BoxCase{6000, 4000, 10, 5, ResizeUnit::inch, kInf, std::nullopt},
                      BoxCase{6000, 4000, 10, 5, ResizeUnit::inch, -300, std::nullopt},
                      BoxCase{0, 0, 10, 5, ResizeUnit::pixels, 72, std::nullopt}));

TEST(ResizeBox, SizesPastThePixelLimitFailWithAMessage) {
    try {
        (void)resizeTarget(100, 50, 40000, 30000, ResizeUnit::pixels, 72);
        FAIL() << "no error";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.kind(), ConversionError::Kind::writeFailed);
        EXPECT_NE(error.description().find("40000 x 30000"), std::string::npos) << error.description();
    }
    EXPECT_THROW((void)resizeTarget(100, 50, 100000, 10, ResizeUnit::inch, 300), ConversionError);
    // An edge that does not convert to a finite number is no box at all.
    EXPECT_EQ(resizeTarget(100, 50, std::numeric_limits<std::int64_t>::max(), 10, ResizeUnit::inch, 1e300),
              std::nullopt);
}

Image filled(std::uint32_t w, std::uint32_t h, int channels, std::uint8_t value) {
    Image image(w, h, channels, SampleType::uint8, channels % 2 == 0 ? AlphaMode::straight : AlphaMode::none);
    std::fill(image.data(), image.data() + image.byteSize(), value);
    return image;
}

TEST(Resize, ScalesToExactlyTheBoxAndKeepsTheLayout) {
    Image image = filled(100, 50, 3, 77);
    image.setColorSpace(ColorSpace::sRGB());
    const Image result =
        resizeImage(std::move(image), 400, 200, ResizeUnit::pixels, 72, WorkingEncoding::linearLight);
    EXPECT_EQ(result.width(), 400u);
    EXPECT_EQ(result.height(), 200u);
    EXPECT_EQ(result.channels(), 3);
    EXPECT_EQ(result.sampleType(), SampleType::uint8);
    ASSERT_NE(result.colorSpace(), nullptr);
    EXPECT_TRUE(result.colorSpace()->sameAs(*ColorSpace::sRGB()));
}

TEST(Resize, InvalidBoxReturnsTheSameImage) {
    Image image = filled(10, 8, 1, 3);
    const std::uint8_t* pixels = image.data();
    const Image result =
        resizeImage(std::move(image), 0, 5, ResizeUnit::pixels, 72, WorkingEncoding::linearLight);
    EXPECT_EQ(result.data(), pixels);
    EXPECT_EQ(result.width(), 10u);
}

TEST(Resize, UniformImagesStayUniformInEveryLayout) {
    for (const int channels : {1, 2, 3, 4}) {
        for (const auto encoding : {WorkingEncoding::linearLight, WorkingEncoding::sRGBEncoded}) {
            for (const auto size : {TargetPixelSize{37, 11}, TargetPixelSize{333, 120}}) {
                const Image result =
                    resampleLanczos(filled(101, 47, channels, 180), size.width, size.height, encoding);
                for (std::size_t i = 0; i < result.byteSize(); ++i) {
                    ASSERT_EQ(result.data()[i], 180) << channels << " " << i;
                }
            }
        }
    }
}

TEST(Resize, SixteenBitAndFloatSamplesSurviveTheRoundTrip) {
    Image deep(40, 30, 3, SampleType::uint16, AlphaMode::none);
    auto* p = deep.rowAs<std::uint16_t>(0);
    for (std::size_t i = 0; i < 40 * 30 * 3; ++i) {
        p[i] = 12345;
    }
    const Image small = resampleLanczos(deep, 13, 9, WorkingEncoding::linearLight);
    for (std::size_t i = 0; i < 13 * 9 * 3; ++i) {
        ASSERT_EQ(small.rowAs<std::uint16_t>(0)[i], 12345);
    }
    Image flt(8, 8, 1, SampleType::float32, AlphaMode::none);
    std::fill(flt.rowAs<float>(0), flt.rowAs<float>(0) + 64, 1.5f);  // extended range is kept
    const Image big = resampleLanczos(flt, 20, 20, WorkingEncoding::linearLight);
    EXPECT_NEAR(big.rowAs<float>(10)[10], 1.5f, 1e-5f);
}

TEST(Resize, StepEdgeStaysSharpWithLanczosRinging) {
    // Black | white halves, enlarged 4x horizontally on encoded values.
    Image image(20, 1, 1, SampleType::float32, AlphaMode::none);
    for (std::uint32_t x = 0; x < 20; ++x) {
        image.rowAs<float>(0)[x] = x < 10 ? 0.0f : 1.0f;
    }
    const Image big = resampleLanczos(image, 80, 1, WorkingEncoding::sRGBEncoded);
    const float* v = big.rowAs<float>(0);
    EXPECT_NEAR(v[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v[79], 1.0f, 1e-6f);
    EXPECT_NEAR(v[39] + v[40], 1.0f, 1e-5f);  // symmetric about the edge
    float lowest = 0.0f;
    float highest = 1.0f;
    for (int i = 0; i < 80; ++i) {
        lowest = std::min(lowest, v[i]);
        highest = std::max(highest, v[i]);
    }
    EXPECT_LT(lowest, -0.01f);  // Lanczos-3 undershoot next to the edge
    EXPECT_GT(lowest, -0.15f);
    EXPECT_GT(highest, 1.01f);
    EXPECT_LT(v[37], 0.1f);  // the transition spans about two source pixels
    EXPECT_GT(v[42], 0.9f);
}

TEST(Resize, ShrinkingFiltersInTheWorkingEncoding) {
    // A one-pixel black/white checkerboard halved: in linear light the mean is half the light,
    // which sRGB encodes as about 188; on encoded values it is 128.
    Image checker(64, 64, 3, SampleType::uint8, AlphaMode::none);
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64 * 3; ++x) {
            checker.row(y)[x] = ((x / 3 + y) % 2) != 0 ? 255 : 0;
        }
    }
    const Image linear = resampleLanczos(checker, 32, 32, WorkingEncoding::linearLight);
    const Image encoded = resampleLanczos(checker, 32, 32, WorkingEncoding::sRGBEncoded);
    EXPECT_NEAR(linear.row(16)[16 * 3], 188, 2);
    EXPECT_NEAR(encoded.row(16)[16 * 3], 128, 2);
}

TEST(Resize, TransparentPixelsLendNoColour) {
    // Left half transparent red, right half opaque green: the enlarged edge is green, fading out.
    Image image(8, 2, 4, SampleType::uint8, AlphaMode::straight);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            std::uint8_t* p = image.row(y) + x * 4;
            p[0] = x < 4 ? 255 : 0;
            p[1] = x < 4 ? 0 : 255;
            p[2] = 0;
            p[3] = x < 4 ? 0 : 255;
        }
    }
    const Image big = resampleLanczos(image, 32, 2, WorkingEncoding::linearLight);
    for (std::uint32_t x = 0; x < 32; ++x) {
        const std::uint8_t* p = big.row(0) + x * 4;
        if (p[3] > 8) {
            EXPECT_LE(p[0], 2) << x;
            EXPECT_GE(p[1], 250) << x;
        }
    }
}

TEST(Resize, TapsAreNormalisedAndClampedToTheEdge) {
    for (const auto& [in, out] :
         {std::pair{100u, 7u}, std::pair{7u, 100u}, std::pair{1u, 5u}, std::pair{5u, 1u}}) {
        const ResampleTaps taps = lanczosTaps(in, out);
        for (std::uint32_t i = 0; i < out; ++i) {
            ASSERT_LE(taps.start[i] + taps.count[i], in);
            double sum = 0.0;
            for (std::uint32_t k = 0; k < taps.count[i]; ++k) {
                sum += taps.weights[i * taps.maxCount + k];
            }
            EXPECT_NEAR(sum, 1.0, 1e-5) << in << "->" << out << " at " << i;
        }
    }
    // Shrinking by 4 widens the kernel to 24 source pixels.
    EXPECT_GE(lanczosTaps(400, 100).maxCount, 24u);
}

TEST(Resize, ProfileCurvesAreUndoneForLinearLight) {
    // Adobe RGB uses gamma 2.2: a checker in it averages to its own half-light code (186).
    Image checker(16, 16, 3, SampleType::uint8, AlphaMode::none, ColorSpace::adobeRGB());
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16 * 3; ++x) {
            checker.row(y)[x] = ((x / 3 + y) % 2) != 0 ? 255 : 0;
        }
    }
    const Image half = resampleLanczos(checker, 8, 8, WorkingEncoding::linearLight);
    EXPECT_NEAR(half.row(4)[12], std::lround(255.0 * std::pow(0.5, 1.0 / 2.19921875)), 2);
}

}  // namespace
}  // namespace ketro
