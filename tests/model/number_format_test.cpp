/*
 * Checks the number formatting helpers against the C library. formatFixed must equal printf in the
 * C locale for random values and for ties, truncatedInt64 must refuse anything outside int64
 * before converting, and formatInteger must print the full range.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "model/number_format.h"

namespace ketro {
namespace {

std::string cLocalePrintf(double value, int decimals) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

TEST(NumberFormat, FixedMatchesPrintfInTheCLocale) {
    // The printf reference stands for C-locale output only while LC_NUMERIC is C.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::mt19937_64 generator(12345);
    std::uniform_real_distribution<double> distribution(-5000.0, 5000.0);
    for (int i = 0; i < 20000; ++i) {
        const double value = distribution(generator);
        ASSERT_EQ(formatFixed(value, 0), cLocalePrintf(value, 0)) << value;
        ASSERT_EQ(formatFixed(value, 1), cLocalePrintf(value, 1)) << value;
    }
    // Exact halves such as 2.5 print as 2 with printf's round-half-even, and -0.0 keeps its sign.
    // 1e300 needs a result of about 300 digits, which fits the 512-byte buffer.
    for (const double tie : {0.5, 1.5, 2.5, -0.5, -0.25, 0.05, 1e300, -0.0}) {
        EXPECT_EQ(formatFixed(tie, 0), cLocalePrintf(tie, 0)) << tie;
        EXPECT_EQ(formatFixed(tie, 1), cLocalePrintf(tie, 1)) << tie;
    }
}

TEST(NumberFormat, TruncationChecksRangeBeforeConverting) {
    EXPECT_EQ(truncatedInt64(99.9), 99);
    EXPECT_EQ(truncatedInt64(-0.7), 0);
    EXPECT_EQ(truncatedInt64(-2.5), -2);
    EXPECT_EQ(truncatedInt64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    // 2^63 - 1024 is the largest double below 2^63, so it converts, while 2^63 itself does not
    // fit.
    EXPECT_EQ(truncatedInt64(9223372036854774784.0), 9223372036854774784);
    EXPECT_FALSE(truncatedInt64(9223372036854775808.0).has_value());
    EXPECT_FALSE(truncatedInt64(1e300).has_value());
    EXPECT_FALSE(truncatedInt64(-1e19).has_value());
    EXPECT_FALSE(truncatedInt64(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(truncatedInt64(std::numeric_limits<double>::infinity()).has_value());
}

TEST(NumberFormat, Integers) {
    EXPECT_EQ(formatInteger(0), "0");
    EXPECT_EQ(formatInteger(-42), "-42");
    EXPECT_EQ(formatInteger(1234567), "1234567");
    EXPECT_EQ(formatInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

}  // namespace
}  // namespace ketro
