/*
 * Checks the convert bar's text helpers: the one-line summary of OutputSettings, the average time
 * per file, and the completion line. It also checks that their numbers keep a dot as the decimal
 * separator whatever the process locale.
 */
#include "engine/convert_bar_texts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace ketro {
namespace {

struct SummaryCase {
    const char* name;
    OutputSettings settings;
    const char* expected;
    bool cameraLookForRaw = false;
};

// Starts from default settings and applies one change, so each table row reads as a difference
// from the defaults.
OutputSettings with(const std::function<void(OutputSettings&)>& change) {
    OutputSettings settings;
    change(settings);
    return settings;
}

TEST(SettingsSummaryTest, Table) {
    const SummaryCase cases[] = {
        {"defaults", OutputSettings{}, "JPEG · Q85 · Original"},
        {"lossless webp with size and dpi", with([](auto& s) {
             s.format = OutputFormat::webp;
             s.lossless = true;
             s.resizeEnabled = true;
             s.resizeLongEdge = 1920;
             s.resizeShortEdge = 1080;
             // With dpiEnabled alone, the default dpi value shows as 300.
             s.dpiEnabled = true;
         }),
         "WebP · lossless · Original · 1920×1080 · 300 dpi"},
        {"heic with target size", with([](auto& s) {
             s.format = OutputFormat::heic;
             s.targetSizeEnabled = true;
             s.targetSizeValue = 500;
             s.targetSizeUnit = TargetSizeUnit::kb;
         }),
         "HEIC · Original · ≤500 KB"},
        {"png", with([](auto& s) { s.format = OutputFormat::png; }), "PNG · Original"},
        {"png ignores lossless", with([](auto& s) {
             s.format = OutputFormat::png;
             s.lossless = true;
         }),
         "PNG · Original"},
        {"jpeg 4:4:4 truncates quality", with([](auto& s) {
             // 92.9 shows as Q92, because the quality is truncated, not rounded.
             s.jpegQuality = 92.9;
             s.jpegChroma444 = true;
         }),
         "JPEG · Q92 · 4:4:4 · Original"},
        {"lossless is ignored for jpeg", with([](auto& s) { s.lossless = true; }), "JPEG · Q85 · Original"},
        {"4:4:4 only for jpeg", with([](auto& s) {
             s.format = OutputFormat::avif;
             s.jpegChroma444 = true;
         }),
         "AVIF · Q85 · Original"},
        {"tiff 16 with cmyk display name", with([](auto& s) {
             // The 16-bit TIFF summary has no quality part, and CMYK shows the profile's display
             // name.
             s.format = OutputFormat::tiff16;
             s.colorProfile = OutputColorProfile::cmyk;
         }),
         "TIFF 16 · CMYK (US Web Coated SWOP v2)"},
        {"custom rgb", with([](auto& s) { s.colorProfile = OutputColorProfile::customRGB; }),
         "JPEG · Q85 · Custom RGB profile"},
        {"resize without long edge", with([](auto& s) { s.resizeEnabled = true; }), "JPEG · Q85 · Original"},
        {"every flag", with([](auto& s) {
             // Target size without a value shows the 2 MB default. camera-look appears because
             // this row passes true as the second argument, not because of any field set here.
             s.format = OutputFormat::jxl;
             s.targetSizeEnabled = true;
             s.watermark.isEnabled = true;
             s.metadata.copyright = "c";
         }),
         "JPEG XL · Original · ≤2 MB · camera-look · watermark · ©", true},
        {"quality not finite",
         with([](auto& s) { s.jpegQuality = std::numeric_limits<double>::quiet_NaN(); }), "JPEG · Original"},
        {"quality beyond 64 bits", with([](auto& s) { s.jpegQuality = 1e300; }), "JPEG · Original"},
    };
    // Streaming the row name makes a failure say which case broke.
    for (const SummaryCase& c : cases) {
        EXPECT_EQ(settingsSummaryText(c.settings, c.cameraLookForRaw), c.expected) << c.name;
    }
}

TEST(ConvertBarTimesTest, AverageTimePerFile) {
    // 7.5 sec over 3 files gives 2.5. One file, no time or zero time give an empty string.
    EXPECT_EQ(averageTimePerFileText(3, 7.5), "~2.5 sec/file");
    EXPECT_EQ(averageTimePerFileText(1, 7.5), "");
    EXPECT_EQ(averageTimePerFileText(2, std::nullopt), "");
    EXPECT_EQ(averageTimePerFileText(2, 0.0), "");
    // 0.3 sec over 2 files is 0.15, shown with one decimal as 0.1.
    EXPECT_EQ(averageTimePerFileText(2, 0.3), "~0.1 sec/file");
}

TEST(ConvertBarTimesTest, CompletionSummary) {
    // The word stays "files" even for one file. A true first argument, zero files or zero seconds
    // give an empty string.
    EXPECT_EQ(completionSummaryText(false, 1, 2.0), "1 files in 2.0 sec");
    EXPECT_EQ(completionSummaryText(false, 12, 34.5), "12 files in 34.5 sec");
    EXPECT_EQ(completionSummaryText(true, 12, 34.5), "");
    EXPECT_EQ(completionSummaryText(false, 0, 34.5), "");
    EXPECT_EQ(completionSummaryText(false, 12, 0.0), "");
}

TEST(ConvertBarTimesTest, NumbersIgnoreTheProcessLocale) {
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Both locales write a comma as the decimal separator, so the dot expected below proves the
    // helpers ignore LC_NUMERIC.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
        FAIL() << "de_DE.UTF-8 is missing: scripts/install-deps.sh generates it";
    }
    EXPECT_EQ(completionSummaryText(false, 12, 34.5), "12 files in 34.5 sec");
    EXPECT_EQ(averageTimePerFileText(3, 7.5), "~2.5 sec/file");
    std::setlocale(LC_NUMERIC, previous.c_str());
}

}  // namespace
}  // namespace ketro
