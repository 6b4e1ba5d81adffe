#include "cli/command_line_options.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace ketro::cli {
namespace {

CommandLineOptions run(std::vector<std::string> args) {
    const ParsedCommandLine parsed = parseCommandLine(args);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::run);
    return parsed.options;
}

TEST(CommandLineActions, HelpWinsEverywhereThenVersion) {
    using Action = ParsedCommandLine::Action;
    EXPECT_EQ(parseCommandLine({}).action, Action::help);
    EXPECT_EQ(parseCommandLine({"--watermark", "--help", "a.jpg"}).action, Action::help);
    EXPECT_EQ(parseCommandLine({"--version", "--help"}).action, Action::help);
    EXPECT_EQ(parseCommandLine({"a.jpg", "--version"}).action, Action::version);
    EXPECT_EQ(parseCommandLine({"a.jpg"}).action, Action::run);
}

TEST(CommandLineOptions, DefaultsWithOnlyAnInput) {
    const CommandLineOptions o = run({"a.jpg"});
    EXPECT_EQ(o.format, OutputFormat::jpeg);
    EXPECT_EQ(o.quality, 85.0);
    EXPECT_EQ(o.dpi, 0);
    EXPECT_EQ(o.colorProfile, OutputColorProfile::original);
    EXPECT_EQ(o.resizeUnit, ResizeUnit::pixels);
    EXPECT_FALSE(o.targetSizeEnabled);
    EXPECT_FALSE(o.outputDirectory.has_value());
    EXPECT_EQ(o.inputPaths, std::vector<std::string>{"a.jpg"});
}

TEST(CommandLineOptions, FallbacksAndGrammar) {
    EXPECT_EQ(run({"x", "--quality"}).quality, 85.0);
    EXPECT_EQ(run({"x", "--format", "gif"}).format, OutputFormat::jpeg);
    EXPECT_EQ(run({"x", "--format", "png", "--format", "gif"}).format, OutputFormat::png);
    EXPECT_EQ(run({"x", "--format", "TIFF16"}).format, OutputFormat::tiff16);
    EXPECT_EQ(run({"x", "--quality", "50", "--quality", "high"}).quality, 85.0);
    EXPECT_EQ(run({"x", "--quality", "150"}).quality, 150.0);
    EXPECT_EQ(run({"x", "--quality", "0x1p4"}).quality, 16.0);
    EXPECT_EQ(run({"x", "--quality", " 50"}).quality, 85.0);
    EXPECT_EQ(run({"x", "--quality", "50 "}).quality, 85.0);
    EXPECT_EQ(run({"x", "--quality", "nan"}).quality, 85.0);
    EXPECT_EQ(run({"x", "--quality", "-INF"}).quality, 85.0);
    EXPECT_EQ(run({"x", "--dpi", "300dpi"}).dpi, 0);
    EXPECT_EQ(run({"x", "--dpi", "72.5"}).dpi, 0);
    EXPECT_EQ(run({"x", "--dpi", "+300"}).dpi, 300);
    EXPECT_EQ(run({"x", "--dpi", "-"}).dpi, 0);
    EXPECT_EQ(run({"x", "--dpi", "9223372036854775808"}).dpi, 0);
    EXPECT_EQ(run({"x", "--dpi", "-9223372036854775808"}).dpi, INT64_MIN);
    EXPECT_EQ(run({"x", "--resize-long", "1920", "--resize-short", "1080.5"}).resizeShortEdge, 0);
    EXPECT_EQ(run({"x", "--profile", "P3"}).colorProfile, OutputColorProfile::displayP3);
    EXPECT_EQ(run({"x", "--profile", "bogus"}).colorProfile, OutputColorProfile::sRGB);
    EXPECT_EQ(run({"x", "--profile", "SWOP"}).colorProfile, OutputColorProfile::cmyk);
    EXPECT_FALSE(run({"x", "--chroma", "4:4:4"}).chroma444);
    EXPECT_TRUE(run({"x", "--chroma", "yuv444p"}).chroma444);
    EXPECT_TRUE(run({"x", "--cmyk-intent", "Relative"}).cmykRelativeColorimetric);
    EXPECT_FALSE(run({"x", "--cmyk-intent", "perceptual"}).cmykRelativeColorimetric);
    EXPECT_EQ(run({"x", "--resize-unit", "IN"}).resizeUnit, ResizeUnit::inch);
    EXPECT_EQ(run({"x", "--resize-unit", "px"}).resizeUnit, ResizeUnit::pixels);
}

TEST(CommandLineOptions, ValueOptionsTakeTheNextArgumentWhateverItIs) {
    const CommandLineOptions o = run({"--output", "--lossless", "a.jpg"});
    EXPECT_FALSE(o.lossless);
    ASSERT_TRUE(o.outputDirectory.has_value());
    EXPECT_EQ(o.outputDirectory->filename(), "--lossless");
    EXPECT_TRUE(o.outputDirectory->is_absolute());
    EXPECT_EQ(o.inputPaths, std::vector<std::string>{"a.jpg"});
}

TEST(CommandLineOptions, UnknownDoubleDashSkippedSingleDashIsInput) {
    const CommandLineOptions o = run({"--foo", "word", "-h"});
    EXPECT_EQ(o.inputPaths, (std::vector<std::string>{"word", "-h"}));
}

TEST(TargetSize, ParsesUnitsAndFallsBack) {
    struct Case {
        const char* text;
        TargetSizeUnit unit;
        double value;
    };
    const Case cases[] = {
        {"500KB", TargetSizeUnit::kb, 500},
        {"2MB", TargetSizeUnit::mb, 2},
        {"2 mb", TargetSizeUnit::mb, 2},
        {"1.5MB", TargetSizeUnit::mb, 1.5},
        {"1500", TargetSizeUnit::kb, 1500.0 / 1024},
        {"abc", TargetSizeUnit::kb, 0},
        {"mb", TargetSizeUnit::mb, 0},
        {" 500", TargetSizeUnit::kb, 0},
        {"0.5", TargetSizeUnit::kb, 0.00048828125},
    };
    for (const Case& c : cases) {
        const TargetSize size = parseTargetSize(c.text);
        EXPECT_EQ(size.unit, c.unit) << c.text;
        EXPECT_DOUBLE_EQ(size.value, c.value) << c.text;
    }
    EXPECT_TRUE(run({"x", "--target-size", "0.5"}).targetSizeEnabled);
    EXPECT_FALSE(run({"x", "--target-size", "-5KB"}).targetSizeEnabled);
    EXPECT_FALSE(run({"x", "--target-size", "2MB", "--target-size", "0"}).targetSizeEnabled);
}

TEST(CNumber, IgnoresTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 is missing: scripts/install-deps.sh generates it";
    EXPECT_EQ(parseCNumber("1.5"), 1.5);
    EXPECT_FALSE(parseCNumber("1,5").has_value());
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(UsageText, HasTwentyEightLinesAndTheExactMarks) {
    const std::string_view text = usageText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 27);
    EXPECT_TRUE(text.starts_with("Usage: ketroconvert-cli [options] input1 [input2 ...]\n\nOptions:\n"));
    EXPECT_TRUE(text.ends_with("  --version             show version"));
    EXPECT_NE(text.find("16-bit source \xE2\x86\x92 16-bit)"), std::string_view::npos);
    EXPECT_NE(text.find("(e.g. \"\xC2\xA9 2025 Name\")"), std::string_view::npos);
    EXPECT_EQ(versionText(), "ketroconvert-cli 1.0");
}

}  // namespace
}  // namespace ketro::cli
