/*
 * Tests the camera look, which keeps a raw development's local lightness detail but takes its
 * colour and broad lightness from the camera's embedded preview. The per-pixel kernel chromaTone
 * is checked on single colours and against a double-precision reference in CIE L*a*b*.
 * applyCameraLook is checked on whole images against results the tests build themselves: the
 * preview stretched bilinearly to the development's size, both images Gaussian blurred with
 * cameraLookSigma, then the kernel on each pixel. The file tests write DNGs with JPEG or bitmap
 * previews and read them with readRawPreview and loadEmbeddedPreview, covering orientation, the
 * JPEG read limits and files with no preview.
 */
#include "processing/camera_look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "codecs/raw/raw_preview.h"
#include "processing/gaussian_blur.h"
#include "raw_fixture.h"

namespace ketro {
namespace {

// Builds a w x h 8-bit RGB image with no alpha and every pixel set to rgb; samples are
// interleaved, so channel c of pixel x sits at x * 3 + c in its row.
Image uniform(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb) {
    Image image(w, h, 3, SampleType::uint8, AlphaMode::none);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                image.row(y)[x * 3 + c] = rgb[c];
            }
        }
    }
    return image;
}

// Reads the three samples of pixel (x, y), so it only suits 8-bit three-channel images such as
// those built by uniform.
std::array<int, 3> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 3;
    return {p[0], p[1], p[2]};
}

TEST(CameraLook, KernelOnUniformInputsGivesThePreviewColour) {
    const std::array<float, 3> preview{0.8f, 0.4f, 0.2f};
    const std::array<float, 3> development{0.3f, 0.5f, 0.6f};
    // Each pixel equals its own blurred surround, so the development adds no local lightness:
    // lightness is L*(preview) + L*(development) - L*(development), and a* and b* come from the
    // preview, which gives back the preview colour.
    const std::array<float, 3> out = chromaTone(preview, development, preview, development);
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(out[c], preview[c], 2e-3f) << c;
    }
}

TEST(CameraLook, KernelAddsTheDevelopmentsLocalLightness) {
    // A darker development pixel than its blurred surround darkens the result by the same L*.
    const std::array<float, 3> grey{0.5f, 0.5f, 0.5f};
    const std::array<float, 3> dark{0.2f, 0.2f, 0.2f};
    // Lightness traces as L*(grey) + L*(dark) - L*(grey) = L*(dark), and a neutral preview has a*
    // = b* = 0, so every channel comes back at 0.2.
    const std::array<float, 3> out = chromaTone(grey, dark, grey, grey);
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(out[c], 0.2f, 2e-3f);
    }
    // Negative linear components are clamped at 0, values above 1 are kept.
    const std::array<float, 3> bright = chromaTone(grey, {1, 1, 1}, grey, {0, 0, 0});
    EXPECT_GT(bright[0], 1.0f);
}

TEST(CameraLook, SigmaIsOneHundredFiftiethOfTheLongerSideAtLeastFour) {
    // Sigma is the longer side over 150 with a floor of 4: 6000 / 150 = 40 whichever side is
    // longer, 450 / 150 = 3 rises to 4, and 1500 / 150 = 10 even though the short side is only 10.
    EXPECT_DOUBLE_EQ(cameraLookSigma(6000, 4000), 40.0);
    EXPECT_DOUBLE_EQ(cameraLookSigma(4000, 6000), 40.0);
    EXPECT_DOUBLE_EQ(cameraLookSigma(450, 300), 4.0);
    EXPECT_DOUBLE_EQ(cameraLookSigma(1, 1), 4.0);
    EXPECT_DOUBLE_EQ(cameraLookSigma(1500, 10), 10.0);
}

TEST(CameraLook, OnePixelImageTakesThePreviewColour) {
    // A 1 x 1 image is its own blurred surround, so, as in the kernel test, the preview colour
    // comes through within one level of rounding.
    const Image preview = uniform(1, 1, {200, 60, 30});
    const Image result =
        applyCameraLook(preview, uniform(1, 1, {90, 140, 180}), WorkingEncoding::sRGBEncoded);
    const auto p = pixel(result, 0, 0);
    EXPECT_NEAR(p[0], 200, 1);
    EXPECT_NEAR(p[1], 60, 1);
    EXPECT_NEAR(p[2], 30, 1);
}

TEST(CameraLook, UniformPreviewColourSpreadsAndAThinLineSurvives) {
    // A grey development with one dark column; the preview (other size and proportions) is one
    // warm colour. The result has the preview's colour, and the column stays darker in it.
    Image development = uniform(60, 40, {128, 128, 128});
    // Darkens column 30 from 128 to 40 on every row; at 60 x 40 sigma is the floor of 4, so the
    // column is far narrower than the blur and counts as local detail.
    for (std::uint32_t y = 0; y < 40; ++y) {
        for (std::size_t c = 0; c < 3; ++c) {
            development.row(y)[30 * 3 + c] = 40;
        }
    }
    const Image preview = uniform(16, 9, {180, 120, 90});
    // The preview is 16 x 9 against a 60 x 40 development, and the asserts below expect the result
    // at the development's size.
    const Image result = applyCameraLook(preview, std::move(development), WorkingEncoding::sRGBEncoded);
    ASSERT_EQ(result.width(), 60u);
    ASSERT_EQ(result.height(), 40u);
    for (const std::uint32_t x : {0u, 5u, 59u}) {
        const auto p = pixel(result, x, 20);
        EXPECT_NEAR(p[0], 180, 2) << x;
        EXPECT_NEAR(p[1], 120, 2) << x;
        EXPECT_NEAR(p[2], 90, 2) << x;
    }
    const auto line = pixel(result, 30, 20);
    const auto beside = pixel(result, 25, 20);
    // The line must sum to at least 150 levels less than a pixel five columns away, although the
    // preview gives both the same colour.
    EXPECT_LT(line[0] + line[1] + line[2], beside[0] + beside[1] + beside[2] - 150);
    // Coloured like the preview around it: still warm.
    EXPECT_GT(line[0], line[1]);
    EXPECT_GT(line[1], line[2]);
}

TEST(CameraLook, AlphaPassesThrough) {
    // 16-bit straight-alpha RGBA with alpha growing by 8000 per column and 1000 per row, from 0 at
    // (0, 0) up to 61000 at (7, 5), all within uint16.
    Image development(8, 6, 4, SampleType::uint16, AlphaMode::straight);
    for (std::uint32_t y = 0; y < 6; ++y) {
        auto* p = development.rowAs<std::uint16_t>(y);
        for (std::uint32_t x = 0; x < 8; ++x) {
            p[x * 4] = 30000;
            p[x * 4 + 1] = 20000;
            p[x * 4 + 2] = 10000;
            p[x * 4 + 3] = static_cast<std::uint16_t>(8000 * x + 1000 * y);
        }
    }
    const Image result =
        applyCameraLook(uniform(4, 3, {10, 200, 10}), std::move(development), WorkingEncoding::sRGBEncoded);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const auto* p = result.rowAs<std::uint16_t>(y);
            EXPECT_NEAR(p[x * 4 + 3], 8000 * x + 1000 * y, 1) << x << "," << y;
            // The colour check is skipped where alpha is 2000 or less, which here covers (0, 0),
            // (0, 1) and (0, 2).
            if (p[x * 4 + 3] > 2000) {
                EXPECT_GT(p[x * 4 + 1], p[x * 4]);  // green like the preview
            }
        }
    }
}

TEST(CameraLook, PreviewTurnedAgainstTheDevelopmentIsNotApplied) {
    // A portrait 9 x 16 preview against a landscape 16 x 9 development: the result must be the
    // development's own pixels, with none of the preview's red.
    const Image preview = uniform(9, 16, {255, 0, 0});
    const Image result = applyCameraLook(preview, uniform(16, 9, {10, 20, 30}), WorkingEncoding::sRGBEncoded);
    EXPECT_EQ(pixel(result, 3, 3), (std::array<int, 3>{10, 20, 30}));
}

TEST(CameraLook, LargeImageMatchesTheFullResolutionKernelWithinAFewLevels) {
    // 1500 x 1000 gives sigma 10, so the look blurs on a coarser grid. Reference: the preview
    // stretched bilinearly, both images blurred at full resolution, the kernel on every pixel.
    constexpr std::uint32_t w = 1500;
    constexpr std::uint32_t h = 1000;
    Image development(w, h, 3, SampleType::uint8, AlphaMode::none);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Each row steps from 90 to 170 at x = 700 and adds a 0 to 16 texture from (7x + 13y)
            // mod 17; green sits 20 below, and blue 40 below in rows above 400, so there are
            // lightness edges and colour differences to carry through.
            const auto v = static_cast<std::uint8_t>((x < 700 ? 90 : 170) + ((x * 7 + y * 13) % 17));
            development.row(y)[x * 3] = v;
            development.row(y)[x * 3 + 1] = static_cast<std::uint8_t>(v - 20);
            development.row(y)[x * 3 + 2] = static_cast<std::uint8_t>(y < 400 ? v - 40 : v);
        }
    }
    // A 150 x 100 preview, a tenth of the development on each side: red on the left, and on the
    // right low red with blue rising by row from 100 to 199.
    Image preview = uniform(150, 100, {200, 40, 40});
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 75; x < 150; ++x) {
            preview.row(y)[x * 3] = 40;
            preview.row(y)[x * 3 + 2] = static_cast<std::uint8_t>(100 + y);
        }
    }
    // sooc holds the preview stretched to full size and orig the development, both as floats in
    // 0..1 with three interleaved channels.
    std::vector<float> sooc(static_cast<std::size_t>(w) * h * 3);
    std::vector<float> orig(sooc.size());
    const auto sample = [&](std::uint32_t px, std::uint32_t py, std::size_t c) {
        return static_cast<float>(preview.row(py)[px * 3 + c]) / 255.0f;
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        // Maps pixel centres: row y samples preview row (y + 0.5) * 100 / 1000 - 0.5, so y = 0
        // gives -0.45, clamped to 0, and y = 999 gives 99.45, clamped to 99; y1 is held at 99 on
        // the last row.
        const double v = std::clamp((y + 0.5) * 100.0 / h - 0.5, 0.0, 99.0);
        const auto y0 = static_cast<std::uint32_t>(v);
        const std::uint32_t y1 = std::min(y0 + 1, 99u);
        const auto fy = static_cast<float>(v - y0);
        for (std::uint32_t x = 0; x < w; ++x) {
            const double u = std::clamp((x + 0.5) * 150.0 / w - 0.5, 0.0, 149.0);
            const auto x0 = static_cast<std::uint32_t>(u);
            const std::uint32_t x1 = std::min(x0 + 1, 149u);
            const auto fx = static_cast<float>(u - x0);
            for (std::size_t c = 0; c < 3; ++c) {
                // Blends along the top and bottom preview rows by fx, then between them by fy.
                const float top = sample(x0, y0, c) + (sample(x1, y0, c) - sample(x0, y0, c)) * fx;
                const float bottom = sample(x0, y1, c) + (sample(x1, y1, c) - sample(x0, y1, c)) * fx;
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3 + c;
                sooc[i] = top + (bottom - top) * fy;
                orig[i] = static_cast<float>(development.row(y)[x * 3 + c]) / 255.0f;
            }
        }
    }
    std::vector<float> blurSooc = sooc;
    std::vector<float> blurOrig = orig;
    // Both full-resolution blurs use sigma 10, the value cameraLookSigma gives for 1500 x 1000.
    gaussianBlur(blurSooc.data(), w, h, 3, 10.0);
    gaussianBlur(blurOrig.data(), w, h, 3, 10.0);
    // The development is moved in only after orig has copied its samples.
    const Image result = applyCameraLook(preview, std::move(development), WorkingEncoding::sRGBEncoded);
    int worst = 0;
    // Every 7th row and 5th column keeps the kernel calls down while still crossing both edges.
    for (std::uint32_t y = 0; y < h; y += 7) {
        for (std::uint32_t x = 0; x < w; x += 5) {
            const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
            const auto at = [](const std::vector<float>& v, std::size_t k) {
                return std::array<float, 3>{v[k], v[k + 1], v[k + 2]};
            };
            // The reference runs the kernel under test, so this comparison measures only the
            // resampling and the coarser-grid blur.
            const std::array<float, 3> expected =
                chromaTone(at(sooc, i), at(orig, i), at(blurSooc, i), at(blurOrig, i));
            for (std::size_t c = 0; c < 3; ++c) {
                // Expected values are clamped to 0..1 and rounded to one of 256 levels; up to 3
                // levels of difference are allowed.
                const long want = std::lround(std::clamp(expected[c], 0.0f, 1.0f) * 255.0f);
                worst = std::max(worst, static_cast<int>(std::labs(want - result.row(y)[x * 3 + c])));
            }
        }
    }
    EXPECT_LE(worst, 3);
}

// A straightforward double-precision form of the kernel, the reference for the optimised one.
namespace reference {

// The sRGB decoding curve, mirrored through zero by fabs and copysign, so inputs a little below 0
// decode to negative linear values.
double decode(double c) {
    const double a = std::fabs(c);
    return std::copysign(a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4), c);
}
// The sRGB encoding curve; its callers pass only values already clamped to at least 0.
double encode(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
// The L*a*b* companding function, linear at or below 0.008856 and a cube root above; fInverse
// undoes it and picks its branch by the cube.
double f(double t) {
    return t <= 0.008856 ? 7.787 * t + 0.137931 : std::cbrt(t);
}
double fInverse(double t) {
    const double cube = t * t * t;
    return cube > 0.008856 ? cube : (t - 0.137931) / 7.787;
}
// Converts encoded sRGB to L*a*b*: decode, linear RGB to XYZ with X and Z divided by the white
// point, then L* = 116 fy - 16, a* = 500 (fx - fy) and b* = 200 (fy - fz).
std::array<double, 3> lab(const std::array<float, 3>& rgb) {
    const double r = decode(rgb[0]);
    const double g = decode(rgb[1]);
    const double b = decode(rgb[2]);
    const double fx = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
    const double fy = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const double fz = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}
std::array<double, 3> chromaTone(const std::array<float, 3>& sooc, const std::array<float, 3>& orig,
                                 const std::array<float, 3>& blurSooc, const std::array<float, 3>& blurOrig) {
    // Lightness is the blurred preview's plus the development's local detail, L*(orig) -
    // L*(blurOrig); a* and b* come from the unblurred preview pixel.
    const double l = lab(blurSooc)[0] + lab(orig)[0] - lab(blurOrig)[0];
    const std::array<double, 3> ab = lab(sooc);
    const double fy = (l + 16.0) / 116.0;
    const double x = fInverse(fy + ab[1] / 500.0) * 0.95047;
    const double y = fInverse(fy);
    const double z = fInverse(fy - ab[2] / 200.0) * 1.08883;
    // Back through XYZ to linear sRGB; negative components are clamped to 0 before encoding, while
    // values above 1 pass through.
    return {encode(std::max(3.2406 * x - 1.5372 * y - 0.4986 * z, 0.0)),
            encode(std::max(-0.9689 * x + 1.8758 * y + 0.0415 * z, 0.0)),
            encode(std::max(0.0557 * x - 0.2040 * y + 1.0570 * z, 0.0))};
}

}  // namespace reference

TEST(CameraLook, KernelMatchesTheStraightforwardFormulaOnRandomColours) {
    // Includes values a little outside [0, 1], which the kernel extends the curves to.
    std::mt19937 random(12345);
    // Inputs from -0.05 to 1.1 exercise the mirrored decode below 0 and the curves above 1, with a
    // fixed seed so any failure repeats.
    std::uniform_real_distribution<float> value(-0.05f, 1.1f);
    double worst = 0.0;
    for (int i = 0; i < 20000; ++i) {
        std::array<std::array<float, 3>, 4> in{};
        for (auto& rgb : in) {
            for (float& c : rgb) {
                c = value(random);
            }
        }
        const std::array<float, 3> got = chromaTone(in[0], in[1], in[2], in[3]);
        const std::array<double, 3> want = reference::chromaTone(in[0], in[1], in[2], in[3]);
        for (std::size_t c = 0; c < 3; ++c) {
            // The error is absolute for outputs up to 1 in size and relative beyond, so results
            // brighter than white are not held to a tighter absolute bound.
            worst = std::max(worst, std::fabs(got[c] - want[c]) / std::max(1.0, std::fabs(want[c])));
        }
    }
    EXPECT_LT(worst, 2e-4);
}

TEST(CameraLook, SmallRandomImageMatchesTheStraightforwardLook) {
    // 48 x 32 blurs at full resolution (sigma 4). Reference: the preview stretched bilinearly,
    // both images blurred, the double-precision kernel on every pixel; 8-bit RGB and 16-bit
    // straight RGBA developments.
    constexpr std::uint32_t w = 48;
    constexpr std::uint32_t h = 32;
    constexpr std::uint32_t pw = 21;
    // A 21 x 13 preview against a 48 x 32 development: neither side is a whole multiple, so the
    // bilinear samples fall between preview pixels.
    constexpr std::uint32_t ph = 13;
    std::mt19937 random(777);
    std::uniform_int_distribution<int> byte(0, 255);
    Image preview(pw, ph, 3, SampleType::uint8, AlphaMode::none);
    for (std::uint32_t y = 0; y < ph; ++y) {
        for (std::uint32_t i = 0; i < pw * 3; ++i) {
            preview.row(y)[i] = static_cast<std::uint8_t>(byte(random));
        }
    }
    std::vector<float> sooc(static_cast<std::size_t>(w) * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        // The same pixel-centre mapping as in the large test, in terms of ph and pw; y = 0 gives
        // 0.5 * 13 / 32 - 0.5, which is negative and clamped to 0.
        const double v = std::clamp((y + 0.5) * ph / h - 0.5, 0.0, ph - 1.0);
        const auto y0 = static_cast<std::uint32_t>(v);
        const std::uint32_t y1 = std::min(y0 + 1, ph - 1);
        const auto fy = static_cast<float>(v - y0);
        for (std::uint32_t x = 0; x < w; ++x) {
            const double u = std::clamp((x + 0.5) * pw / w - 0.5, 0.0, pw - 1.0);
            const auto x0 = static_cast<std::uint32_t>(u);
            const std::uint32_t x1 = std::min(x0 + 1, pw - 1);
            const auto fx = static_cast<float>(u - x0);
            for (std::size_t c = 0; c < 3; ++c) {
                const auto at = [&](std::uint32_t px, std::uint32_t py) {
                    return static_cast<float>(preview.row(py)[px * 3 + c]) / 255.0f;
                };
                const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
                const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
                sooc[(static_cast<std::size_t>(y) * w + x) * 3 + c] = top + (bottom - top) * fy;
            }
        }
    }
    std::vector<float> blurSooc = sooc;
    // The preview's blur is computed once and shared by both passes, since only the development
    // changes between them.
    gaussianBlur(blurSooc.data(), w, h, 3, cameraLookSigma(w, h));

    // One pass with 8-bit RGB and one with 16-bit straight RGBA, both drawing from the random
    // stream left after the preview.
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit RGBA" : "8-bit RGB");
        const int n = sixteen ? 4 : 3;
        const float max = sixteen ? 65535.0f : 255.0f;
        Image development(w, h, n, sixteen ? SampleType::uint16 : SampleType::uint8,
                          sixteen ? AlphaMode::straight : AlphaMode::none);
        std::vector<float> orig(static_cast<std::size_t>(w) * h * 3);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                for (int c = 0; c < n; ++c) {
                    // Each 16-bit code is a byte times 257, so 0..255 spans 0..65535 exactly and
                    // gives the same fraction as the 8-bit code.
                    const auto code = static_cast<std::uint16_t>(sixteen ? byte(random) * 257 : byte(random));
                    const std::size_t at = static_cast<std::size_t>(x) * n + c;
                    if (sixteen) {
                        development.rowAs<std::uint16_t>(y)[at] =
                            c == 3 ? std::max<std::uint16_t>(code, 2000) : code;
                    } else {
                        development.row(y)[at] = static_cast<std::uint8_t>(code);
                    }
                    // Only the three colour channels enter orig; alpha takes no part in the
                    // reference.
                    if (c < 3) {
                        orig[(static_cast<std::size_t>(y) * w + x) * 3 + static_cast<std::size_t>(c)] =
                            static_cast<float>(code) / max;
                    }
                }
            }
        }
        std::vector<float> blurOrig = orig;
        gaussianBlur(blurOrig.data(), w, h, 3, cameraLookSigma(w, h));
        // The development is cloned because its alpha is read below as the expected output.
        const Image result = applyCameraLook(preview, development.clone(), WorkingEncoding::sRGBEncoded);
        double worst = 0.0;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
                const auto at = [i](const std::vector<float>& v) {
                    return std::array<float, 3>{v[i], v[i + 1], v[i + 2]};
                };
                const std::array<double, 3> want =
                    reference::chromaTone(at(sooc), at(orig), at(blurSooc), at(blurOrig));
                for (int c = 0; c < n; ++c) {
                    const std::size_t k = static_cast<std::size_t>(x) * n + c;
                    const double got = sixteen ? result.rowAs<std::uint16_t>(y)[k] : result.row(y)[k];
                    // Alpha is expected back unchanged, while colour is the reference clamped to
                    // 0..1 and rounded to the sample range.
                    const double expected =
                        c == 3 ? development.rowAs<std::uint16_t>(y)[k]
                               : std::round(std::clamp(want[static_cast<std::size_t>(c)], 0.0, 1.0) * max);
                    worst = std::max(worst, std::fabs(got - expected) / max);
                }
            }
        }
        // Every sample must lie within 1/255 of full scale of the reference: one 8-bit level, or
        // 257 16-bit codes.
        EXPECT_LE(worst, 1.0 / 255.0);
    }
}

// Gives each file test a scratch folder for the DNGs it writes.
class CameraLookFile : public ::testing::Test {
  protected:
    testing::ScratchFolder scratch;

    // A 40 x 20 preview: left half red, right half blue.
    static Image halves() {
        // Starts all red, then turns columns 20..39 blue by swapping their red and blue samples.
        Image preview = uniform(40, 20, {220, 20, 20});
        for (std::uint32_t y = 0; y < 20; ++y) {
            for (std::uint32_t x = 20; x < 40; ++x) {
                preview.row(y)[x * 3] = 20;
                preview.row(y)[x * 3 + 2] = 220;
            }
        }
        return preview;
    }
};

TEST_F(CameraLookFile, JpegPreviewIsReadAndTurnedByTheRawOrientation) {
    const auto path = scratch.path() / "preview6.dng";
    // Orientation 6, with the preview stored as JPEG, as the final true selects here and as the
    // bitmap test's false does not.
    testing::writeDngWithPreview(path, 6, halves(), true);
    const std::optional<RawPreview> raw = readRawPreview(path);
    ASSERT_TRUE(raw.has_value());
    // readRawPreview returns the preview as stored, 40 wide, with the orientation flag beside it,
    // while loadEmbeddedPreview returns it already turned, 20 x 40.
    EXPECT_EQ(raw->image.width(), 40u);
    EXPECT_EQ(raw->flip, 6);
    const std::optional<Image> preview = loadEmbeddedPreview(path);
    ASSERT_TRUE(preview.has_value());
    ASSERT_EQ(preview->width(), 20u);
    ASSERT_EQ(preview->height(), 40u);
    // A quarter turn clockwise puts the left (red) half on top.
    const auto top = pixel(*preview, 10, 5);
    const auto bottom = pixel(*preview, 10, 35);
    EXPECT_GT(top[0], 150);
    EXPECT_LT(top[2], 80);
    EXPECT_GT(bottom[2], 150);
}

// A JPEG preview is read by the same rules as any JPEG source: a progressive file of more than
// 500 scans is refused (each scan is a full pass over the coefficients), and so is one whose
// pixels are partly made up by libjpeg (a preview cut short).
TEST_F(CameraLookFile, JpegPreviewFollowsTheRulesOfEveryJpegRead) {
    const Image picture = halves();
    // Cut halfway through the entropy-coded data, after the start-of-scan marker.
    std::vector<std::uint8_t> cut = testing::encodeJpeg(picture);
    // Searches back from the last two bytes for the 0xFF 0xDA start-of-scan marker, so the last
    // scan's marker is found first.
    std::size_t scan = cut.size() - 2;
    while (scan > 0 && !(cut[scan] == 0xFF && cut[scan + 1] == 0xDA)) {
        --scan;
    }
    ASSERT_GT(scan, 0u);
    // Keeps everything up to that marker and drops the second half of what follows it.
    cut.resize(scan + (cut.size() - scan) / 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> jpeg;
        bool read;
    };
    // 500 scans is the most accepted and 501 is refused; the file cut short is refused too.
    for (const Case& c : {Case{"baseline", testing::encodeJpeg(picture), true},
                          Case{"500 scans", testing::encodeProgressiveJpeg(picture, 500), true},
                          Case{"501 scans", testing::encodeProgressiveJpeg(picture, 501), false},
                          Case{"cut short", cut, false}}) {
        const auto path = scratch.path() / (std::string(c.name) + ".dng");
        testing::writeDngWithJpegPreview(path, picture.width(), picture.height(), c.jpeg);
        const std::optional<RawPreview> preview = readRawPreview(path);
        EXPECT_EQ(preview.has_value(), c.read) << c.name;
        // The picture is checked only for cases meant to read that did read, so a failed read is
        // reported once, by the line above.
        if (preview && c.read) {
            EXPECT_EQ(preview->image.width(), picture.width()) << c.name;
            // (5, 5) is in the red half, so red above 150 shows the pixels decoded.
            EXPECT_GT(pixel(preview->image, 5, 5)[0], 150) << c.name;
        }
    }
}

TEST_F(CameraLookFile, BitmapPreviewIsRead) {
    const auto path = scratch.path() / "bitmap.dng";
    // Orientation 1 with a bitmap preview, so the samples come back exactly as stored.
    testing::writeDngWithPreview(path, 1, halves(), false);
    const std::optional<Image> preview = loadEmbeddedPreview(path);
    ASSERT_TRUE(preview.has_value());
    ASSERT_EQ(preview->width(), 40u);
    EXPECT_EQ(pixel(*preview, 5, 5), (std::array<int, 3>{220, 20, 20}));
    EXPECT_EQ(pixel(*preview, 35, 5), (std::array<int, 3>{20, 20, 220}));
}

TEST_F(CameraLookFile, RawWithPreviewGetsTheLookAndOneWithoutStaysUnchanged) {
    const auto with = scratch.path() / "with.dng";
    // A 32 x 24 preview against a 64 x 48 grey development, both 4:3; a middle pixel must take the
    // preview's green within 4 levels.
    testing::writeDngWithPreview(with, 1, uniform(32, 24, {30, 160, 60}), true);
    const Image looked =
        applyCameraLook(with, uniform(64, 48, {128, 128, 128}), WorkingEncoding::sRGBEncoded);
    const auto p = pixel(looked, 30, 20);
    EXPECT_NEAR(p[0], 30, 4);
    EXPECT_NEAR(p[1], 160, 4);
    EXPECT_NEAR(p[2], 60, 4);

    const auto without = scratch.path() / "without.dng";
    // Passing an empty Image writes a DNG with no preview: loading gives nullopt and
    // applyCameraLook returns the development's pixels.
    testing::writeDngWithPreview(without, 1, Image(), true);
    EXPECT_FALSE(loadEmbeddedPreview(without).has_value());
    const Image same = applyCameraLook(without, uniform(4, 4, {1, 2, 3}), WorkingEncoding::sRGBEncoded);
    EXPECT_EQ(pixel(same, 0, 0), (std::array<int, 3>{1, 2, 3}));

    // A missing file and a folder both give nullopt, with no exception.
    EXPECT_FALSE(loadEmbeddedPreview(scratch.path() / "missing.dng").has_value());
    EXPECT_FALSE(loadEmbeddedPreview(scratch.path()).has_value());
}

TEST(CameraLookFixtures, ScannerNefThumbnailIsReadAndDngWithoutOneIsNot) {
    // KETRO_TEST_FIXTURES_DIR is a string literal joined to "/raw" at compile time.
    const std::filesystem::path fixtures = KETRO_TEST_FIXTURES_DIR "/raw";
    const std::optional<RawPreview> nef = readRawPreview(fixtures / "nikon-coolscan-iv-ed.nef");
    ASSERT_TRUE(nef.has_value());
    // The scanner NEF's thumbnail must be 320 on its longer side; the other fixture, a DNG,
    // carries no preview.
    EXPECT_EQ(std::max(nef->image.width(), nef->image.height()), 320u);
    EXPECT_FALSE(readRawPreview(fixtures / "canon-550d-magiclantern-colorchart.dng").has_value());
}

}  // namespace
}  // namespace ketro
