/*
 * Checks gaussianBlur on float planes of interleaved channels, called as (data, width, height,
 * channels, sigma). An impulse must spread with standard deviation sigma along both rows and
 * columns, the sum of samples must be kept, and edges repeat outwards. A tiny, negative or
 * non-finite sigma must leave the samples as they are.
 */
#include "processing/gaussian_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace ketro {
namespace {

// The variance of the blurred unit impulse in the middle of a line of `length` samples.
double impulseVariance(std::uint32_t length, double sigma, bool vertical) {
    std::vector<float> line(length, 0.0f);
    line[length / 2] = 1.0f;
    // Along a column the plane is 1 wide and length high; along a row it is length wide and 1
    // high.
    if (vertical) {
        gaussianBlur(line.data(), 1, length, 1, sigma);
    } else {
        gaussianBlur(line.data(), length, 1, 1, sigma);
    }
    double sum = 0.0;
    double second = 0.0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const double d = static_cast<double>(i) - static_cast<double>(length / 2);
        sum += line[i];
        second += line[i] * d * d;
    }
    EXPECT_NEAR(sum, 1.0, 1e-4);
    // The second moment about the middle, divided by the kept sum, gives the variance.
    return second / sum;
}

TEST(GaussianBlur, ImpulseSpreadsWithTheRequestedSigmaAlongBothAxes) {
    for (const double sigma : {0.8, 4.0, 10.0, 40.0}) {
        for (const bool vertical : {false, true}) {
            // 1001 samples leave 500 on each side of the middle, more than 12 sigma even at 40.
            // The tolerance is 5% plus 0.1, which is 2.1 at sigma 40.
            const double variance = impulseVariance(1001, sigma, vertical);
            EXPECT_NEAR(std::sqrt(variance), sigma, 0.05 * sigma + 0.1) << sigma << " vertical " << vertical;
        }
    }
}

TEST(GaussianBlur, UniformPlaneStaysUniformUpToTheEdges) {
    std::vector<float> plane(37 * 23 * 3);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        // The three channels hold 0.1, 0.35 and 0.6, so any mixing between channels or fading at
        // the edges would show.
        plane[i] = static_cast<float>(i % 3) * 0.25f + 0.1f;
    }
    const std::vector<float> before = plane;
    gaussianBlur(plane.data(), 37, 23, 3, 40.0);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        EXPECT_NEAR(plane[i], before[i], 1e-5f) << i;
    }
}

TEST(GaussianBlur, EdgeSamplesRepeatOutwards) {
    // A step at the left edge: with clamping, the edge column keeps the edge value's weight
    // rather than fading towards zero.
    std::vector<float> row(200, 1.0f);
    for (int i = 100; i < 200; ++i) {
        row[static_cast<std::size_t>(i)] = 0.0f;
    }
    gaussianBlur(row.data(), 200, 1, 1, 8.0);
    EXPECT_NEAR(row[0], 1.0f, 1e-5f);
    EXPECT_NEAR(row[199], 0.0f, 1e-5f);
    EXPECT_NEAR(row[99] + row[100], 1.0f, 0.02f);  // symmetric about the step
    for (std::size_t i = 1; i < row.size(); ++i) {
        // Blurring a falling step must give a row that never rises.
        EXPECT_LE(row[i], row[i - 1] + 1e-6f);
    }
}

TEST(GaussianBlur, TwoDimensionalBlurIsSeparableAndRowsMatchColumns) {
    constexpr std::uint32_t n = 81;
    std::vector<float> plane(n * n, 0.0f);
    plane[40 * n + 40] = 1.0f;
    gaussianBlur(plane.data(), n, n, 1, 5.0);
    for (std::uint32_t k = 0; k < 20; ++k) {
        // The impulse is at (40, 40) of 81x81, so the sample k steps to the right must equal the
        // one k steps down.
        EXPECT_NEAR(plane[40 * n + 40 + k], plane[(40 + k) * n + 40], 1e-7f);
    }
    EXPECT_NEAR(std::accumulate(plane.begin(), plane.end(), 0.0), 1.0, 1e-4);
}

TEST(GaussianBlur, TinySigmaAndBadValuesLeaveSamplesAlone) {
    std::vector<float> plane = {0.0f, 1.0f, 0.0f, 1.0f};
    // A sigma of 0.3 counts as tiny, along with 0, negative, NaN and infinite values.
    for (const double sigma : {0.0, 0.3, -4.0, std::nan(""), static_cast<double>(INFINITY)}) {
        std::vector<float> copy = plane;
        gaussianBlur(copy.data(), 4, 1, 1, sigma);
        EXPECT_EQ(copy, plane) << sigma;
    }
    std::vector<float> single = {0.5f};
    gaussianBlur(single.data(), 1, 1, 1, 40.0);
    EXPECT_FLOAT_EQ(single[0], 0.5f);
}

}  // namespace
}  // namespace ketro
