/*
 * Checks the compact byte counts, size changes and summary line of the command-line report, and
 * that their decimal point does not follow the process locale.
 */
#include "cli/report_format.h"

#include <gtest/gtest.h>

#include <clocale>

namespace ketro::cli {
namespace {

// Counts below 1024 are shown in whole bytes, then in rounded kilobytes below 1048576 (1048575 /
// 1024 rounds up to 1024KB), then in megabytes with one decimal: 25690112 / 1048576 = 24.5.
TEST(ReportFormat, CompactByteCounts) {
    EXPECT_EQ(formatByteCountCompact(512), "512B");
    EXPECT_EQ(formatByteCountCompact(1023), "1023B");
    EXPECT_EQ(formatByteCountCompact(1024), "1KB");
    EXPECT_EQ(formatByteCountCompact(1'048'575), "1024KB");
    EXPECT_EQ(formatByteCountCompact(1'048'576), "1.0MB");
    EXPECT_EQ(formatByteCountCompact(25'690'112), "24.5MB");
}

// Either size at 0 gives empty text. The percent is rounded but keeps its sign, so a one-byte drop
// shows -0%, and 3355443 / 25690112 ≈ 13.06% shows -87%.
TEST(ReportFormat, SizeChange) {
    EXPECT_EQ(formatSizeChange(0, 10), "");
    EXPECT_EQ(formatSizeChange(10, 0), "");
    EXPECT_EQ(formatSizeChange(2000, 2000), "  (2KB \xE2\x86\x92 2KB, +0%)");
    EXPECT_EQ(formatSizeChange(100000, 99999), "  (98KB \xE2\x86\x92 98KB, -0%)");
    EXPECT_EQ(formatSizeChange(25'690'112, 3'355'443), "  (24.5MB \xE2\x86\x92 3.2MB, -87%)");
}

// The failure count appears only when it is nonzero.
TEST(ReportFormat, SummaryLine) {
    EXPECT_EQ(formatSummary(2, 3, 1), "\nDone: 2/3 files converted, 1 failed");
    EXPECT_EQ(formatSummary(3, 3, 0), "\nDone: 3/3 files converted");
}

TEST(ReportFormat, DecimalPointUnderAnotherLocale) {
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 is missing: scripts/install-deps.sh generates it";
    EXPECT_EQ(formatByteCountCompact(1'572'864), "1.5MB");
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace ketro::cli
