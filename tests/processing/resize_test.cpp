/*
 * Checks the resize path from box to pixels. resizeTarget turns a long and short edge in pixels,
 * centimetres or inches into a pixel size or into no size, and resizeImage and resizeOrientedImage
 * apply that size. The Lanczos resampler is tested in both working encodings, across sample types,
 * channel counts and alpha. Two exact-match tests pin its arithmetic: the row-streaming resampler
 * must equal the whole-image one byte for byte, and resampleLanczosWorking must equal
 * plainResample, a plainly written separable filter, bit for bit. filled, ImageRows and
 * plainResample are helpers used by these tests alone.
 */
#include "processing/resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "processing/lanczos_resampler.h"
#include "processing/orientation.h"

namespace ketro {
namespace {

// One row of the resizeTarget table: source size, the two box edges in `unit`, the resolution used
// for cm and inch, and the expected pixel size, or nullopt for no box.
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

// The larger edge goes to the picture's longer side, whichever order the edges come in, and a
// square takes it as width. The output fills the box exactly, even 3000 x 3000 from 6000 x 4000,
// or upward from 100 x 50. Units scale by the resolution and round down: 10 cm at 300 dpi is
// 1181.1 px and 5 cm is 590.55, giving 1181 x 590. A size under one pixel (1 cm at 1 dpi), zero or
// negative edges, a NaN, infinite or negative resolution, or an empty source all give no box.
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

// A box that converts to a finite size past the pixel limit throws writeFailed naming that size;
// 100000 inches at 300 dpi is 30000000 pixels.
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

// Fills every byte with `value`; two and four channels get straight alpha, so their last channel
// is alpha.
Image filled(std::uint32_t w, std::uint32_t h, int channels, std::uint8_t value) {
    Image image(w, h, channels, SampleType::uint8, channels % 2 == 0 ? AlphaMode::straight : AlphaMode::none);
    std::fill(image.data(), image.data() + image.byteSize(), value);
    return image;
}

// Enlarging keeps the channel count, sample type and colour space, and the result is exactly the
// 400 x 200 box.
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

// A zero long edge is no box, so the image comes back as it was moved in: the same pixel buffer,
// not a copy.
TEST(Resize, InvalidBoxReturnsTheSameImage) {
    Image image = filled(10, 8, 1, 3);
    const std::uint8_t* pixels = image.data();
    const Image result =
        resizeImage(std::move(image), 0, 5, ResizeUnit::pixels, 72, WorkingEncoding::linearLight);
    EXPECT_EQ(result.data(), pixels);
    EXPECT_EQ(result.width(), 10u);
}

// Exact equality at 37 x 11 and 333 x 120 from 101 x 47 needs weights that sum to one and a value
// of 180 that returns unchanged through linear light and back.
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
    // A uniform plane must come back exactly, so any 16-bit sample narrowed or rounded on the way
    // shows as a mismatch.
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
    // At scale 4 the source edge between pixels 9 and 10 falls at output 40, midway between
    // samples 39 and 40.
    const Image big = resampleLanczos(image, 80, 1, WorkingEncoding::sRGBEncoded);
    const float* v = big.rowAs<float>(0);
    EXPECT_NEAR(v[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v[79], 1.0f, 1e-6f);
    EXPECT_NEAR(v[39] + v[40], 1.0f, 1e-5f);  // symmetric about the edge
    // Starting at 0 and 1 means only values outside the input's range are recorded.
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
            // x counts bytes, so x / 3 is the pixel; a pixel is white where its column plus row is
            // odd, in all three channels.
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
        // Only pixels with more than a trace of alpha are checked, as an almost transparent
        // pixel's colour counts for little; each of them must be green with no red from the
        // transparent half.
        if (p[3] > 8) {
            EXPECT_LE(p[0], 2) << x;
            EXPECT_GE(p[1], 250) << x;
        }
    }
}

TEST(Resize, TapsAreNormalisedAndClampedToTheEdge) {
    for (const auto& [in, out] :
         {std::pair{100u, 7u}, std::pair{7u, 100u}, std::pair{1u, 5u}, std::pair{5u, 1u}}) {
        // Shrinking, enlarging and the one-pixel cases both ways; weights form one flat array with
        // maxCount slots per output pixel, of which count[i] are used.
        const ResampleTaps taps = lanczosTaps(in, out);
        for (std::uint32_t i = 0; i < out; ++i) {
            // Every output's taps start and end inside the source.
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
    // Byte 12 is pixel 4's red; the half-light code is 255 x 0.5^(1 / 2.19921875) = 186.07,
    // rounded to 186.
    EXPECT_NEAR(half.row(4)[12], std::lround(255.0 * std::pow(0.5, 1.0 / 2.19921875)), 2);
}

TEST(Resize, TurningAfterTheResizeGivesThePictureOfTurningBefore) {
    // A smooth picture with a bright block near one corner, so that a wrong turn or a box left
    // unturned shows far beyond rounding. On a square picture the box's sides decide the output's:
    // a box turned wrongly gives the wrong size there, where a wide picture scales alike either way.
    const auto picture = [](std::uint32_t width, std::uint32_t height) {
        Image image(width, height, 3, SampleType::uint8, AlphaMode::none, ColorSpace::sRGB());
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = image.row(y) + x * 3;
                const bool block = x < 12 && y < 8;
                p[0] = block ? 250 : static_cast<std::uint8_t>(x * 3);
                p[1] = block ? 250 : static_cast<std::uint8_t>(y * 5);
                p[2] = static_cast<std::uint8_t>((x + y) * 2);
            }
        }
        return image;
    };
    struct Shape {
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t turnedWidth;  // the output's width for orientations 5 to 8
    };
    // Orientations 5 to 8 turn 60 x 40 into 40 x 60, so 30 goes to the height and the width is 20;
    // the square stays square and takes 30 as its width.
    for (const Shape shape : {Shape{60, 40, 20}, Shape{40, 40, 30}}) {
        const Image stored = picture(shape.width, shape.height);
        for (std::uint32_t orientation = 1; orientation <= 8; ++orientation) {
            // The reference turns first and then resizes the upright picture.
            const Image expected = resizeImage(applyOrientation(stored.clone(), orientation), 30, 20,
                                               ResizeUnit::pixels, 72, WorkingEncoding::linearLight);
            const Image actual = resizeOrientedImage(stored.clone(), orientation, 30, 20, ResizeUnit::pixels,
                                                     72, WorkingEncoding::linearLight);
            ASSERT_EQ(actual.width(), expected.width())
                << shape.width << " wide, orientation " << orientation;
            ASSERT_EQ(actual.height(), expected.height())
                << shape.width << " wide, orientation " << orientation;
            EXPECT_EQ(actual.width(), orientation >= 5 ? shape.turnedWidth : 30u) << orientation;
            for (std::uint32_t y = 0; y < actual.height(); ++y) {
                for (std::uint32_t x = 0; x < actual.rowBytes(); ++x) {
                    // Each byte may differ by 1, as the two orders round different intermediate
                    // pictures.
                    ASSERT_LE(std::abs(actual.row(y)[x] - expected.row(y)[x]), 1)
                        << shape.width << " wide, orientation " << orientation << " at " << x << ", " << y;
                }
            }
        }
    }
    const Image stored = picture(60, 40);
    // No box: only turned.
    const Image turned =
        resizeOrientedImage(stored.clone(), 6, 0, 20, ResizeUnit::pixels, 72, WorkingEncoding::linearLight);
    EXPECT_EQ(turned.width(), 40u);
    EXPECT_EQ(turned.height(), 60u);
}

// Delivers the rows of an image, as a decoder that reads a file from top to bottom does.
class ImageRows final : public RowReader {
  public:
    // layout_ is inherited; it is filled from the image, so size, channels, sample type and colour
    // space are known before any row is read.
    explicit ImageRows(const Image& image) : image_(image) {
        layout_.width = image.width();
        layout_.height = image.height();
        layout_.channels = image.channels();
        layout_.sampleType = image.sampleType();
        layout_.colorSpace = image.colorSpace();
    }
    // Copies rows in order from next_, `stride` bytes apart in the destination, and clamps count
    // to the rows left, so a request past the bottom copies only what remains and next_ never
    // passes the height.
    void readRows(std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        count = std::min(count, image_.height() - next_);
        for (std::uint32_t i = 0; i < count; ++i, ++next_) {
            std::memcpy(rows + stride * i, image_.row(next_), image_.rowBytes());
        }
    }

  private:
    // Held by reference: the image must outlive the reader, as it does inside the test loop.
    const Image& image_;
    std::uint32_t next_ = 0;
};

TEST(Resize, ResizingRowsAsTheyComeGivesTheSamplesOfTheWholePicture) {
    // Taller than a strip of rows, shrunk and enlarged: output rows wait for rows of later strips,
    // and a strip finishes many output rows.
    const TargetPixelSize sizes[] = {{31, 97}, {64, 300}, {45, 701}, {5, 2}};
    for (const int channels : {1, 3}) {
        for (const SampleType type : {SampleType::uint8, SampleType::uint16}) {
            Image image(53, 300, channels, type, AlphaMode::none, ColorSpace::sRGB());
            // A fixed-seed linear congruential generator fills every byte from the top byte of
            // each state, so runs repeat exactly; in uint16 images the bytes form random 16-bit
            // samples.
            std::uint32_t state = 99;
            for (std::size_t i = 0; i < image.byteSize(); ++i) {
                state = state * 1664525u + 1013904223u;
                image.data()[i] = static_cast<std::uint8_t>(state >> 24);
            }
            for (const TargetPixelSize& size : sizes) {
                // The reference resamples the picture held whole in memory.
                const Image whole =
                    resampleLanczos(image, size.width, size.height, WorkingEncoding::linearLight);
                ImageRows rows(image);
                // This result is built from rows pulled through readRows strip by strip.
                const Image streamed =
                    resampleLanczosRows(rows, size.width, size.height, WorkingEncoding::linearLight);
                ASSERT_EQ(streamed.width(), size.width);
                ASSERT_EQ(streamed.height(), size.height);
                ASSERT_EQ(streamed.sampleType(), type);
                // Streaming may change when rows arrive, but it must not change a single sum, so
                // the bytes must match exactly.
                ASSERT_EQ(std::memcmp(streamed.data(), whole.data(), whole.byteSize()), 0)
                    << channels << " channels to " << size.width << " x " << size.height;
            }
        }
    }
}

// The separable filter written out plainly: each horizontal sum over its taps in order from a zero,
// each vertical sum starting from its first row's product, as the resampler promises to add them.
std::vector<float> plainResample(const Image& image, std::uint32_t outW, std::uint32_t outH) {
    const auto n = static_cast<std::size_t>(image.channels());
    const ResampleTaps tx = lanczosTaps(image.width(), outW);
    const ResampleTaps ty = lanczosTaps(image.height(), outH);
    std::vector<float> across(static_cast<std::size_t>(image.height()) * outW * n);
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const float* in = image.rowAs<float>(y);
        for (std::uint32_t x = 0; x < outW; ++x) {
            for (std::size_t c = 0; c < n; ++c) {
                float sum = 0.0f;
                for (std::uint32_t k = 0; k < tx.count[x]; ++k) {
                    sum += in[(tx.start[x] + k) * n + c] * tx.weights[x * tx.maxCount + k];
                }
                across[(static_cast<std::size_t>(y) * outW + x) * n + c] = sum;
            }
        }
    }
    std::vector<float> out(static_cast<std::size_t>(outW) * outH * n);
    const std::size_t row = static_cast<std::size_t>(outW) * n;
    for (std::uint32_t y = 0; y < outH; ++y) {
        for (std::size_t i = 0; i < row; ++i) {
            float acc = 0.0f;
            for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
                const float v = across[(ty.start[y] + k) * row + i] * ty.weights[y * ty.maxCount + k];
                // Starting from the first product differs from 0 + product only when that product
                // is -0, which 0 + -0 turns into +0; the bitwise comparison sees the difference.
                acc = k == 0 ? v : acc + v;
            }
            out[y * row + i] = acc;
        }
    }
    return out;
}

TEST(Resize, RowsAreTheSeparableSumsInTapOrderToTheBit) {
    // Sizes that leave an odd pixel at the end of a row, shrink and enlarge, and give the pixels
    // near the edges fewer taps than their neighbours.
    const TargetPixelSize sizes[] = {{41, 29}, {40, 30}, {7, 5}, {250, 3}, {1, 1}};
    for (const int channels : {1, 2, 3, 4}) {
        Image image(97, 61, channels, SampleType::float32, AlphaMode::none);
        std::uint32_t state = 12345;
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            float* p = image.rowAs<float>(y);
            for (std::uint32_t i = 0; i < image.width() * static_cast<std::uint32_t>(channels); ++i) {
                state = state * 1664525u + 1013904223u;
                // The top 24 bits over 2^24 give values in [0, 1) that a float holds exactly.
                p[i] = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
            }
        }
        for (const TargetPixelSize& size : sizes) {
            const std::vector<float> expected = plainResample(image, size.width, size.height);
            // In sRGBEncoded mode the stored values are filtered as they are, like plainResample
            // does, so each float must be equal, not just close.
            const std::vector<float> actual =
                resampleLanczosWorking(image, size.width, size.height, WorkingEncoding::sRGBEncoded);
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(actual[i], expected[i])
                    << channels << " channels to " << size.width << " x " << size.height << " at " << i;
            }
        }
    }
}

}  // namespace
}  // namespace ketro
