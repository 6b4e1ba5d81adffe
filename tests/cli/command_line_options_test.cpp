/*
 * Checks parseCommandLine's choice of action, the options it fills from argument lists and the
 * fallbacks it keeps when a value does not parse. It also checks parseTargetSize and parseCNumber
 * on their own, and the fixed usage and version texts. Most cases go through the run helper, which
 * also checks that the list asked for a run rather than for help or version.
 */
#include "cli/command_line_options.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace ketro::cli {
namespace {

// EXPECT_EQ does not stop the test, so the options are still returned and checked when the action
// comes out wrong.
CommandLineOptions run(std::vector<std::string> args) {
    const ParsedCommandLine parsed = parseCommandLine(args);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::run);
    return parsed.options;
}

// An empty list asks for help. --help wins wherever it stands, even after --version, and --version
// wins over inputs.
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
    EXPECT_EQ(o.settings.format, OutputFormat::jpeg);
    EXPECT_EQ(o.settings.jpegQuality, 85.0);
    EXPECT_FALSE(o.settings.dpiEnabled);
    EXPECT_EQ(o.settings.colorProfile, OutputColorProfile::original);
    EXPECT_EQ(o.settings.resizeUnit, ResizeUnit::pixels);
    EXPECT_FALSE(o.settings.resizeEnabled);
    EXPECT_FALSE(o.settings.targetSizeEnabled);
    EXPECT_EQ(o.settings.tiffCompression, TIFFCompression::lzw);
    EXPECT_FALSE(o.settings.outputFolder.has_value());
    EXPECT_EQ(o.inputPaths, std::vector<std::string>{"a.jpg"});
}

// A value that does not parse leaves the default, but a later bad --quality drops an earlier good
// one back to 85, while a later bad --format keeps the earlier png. Quality has no range check
// (150 stays) and takes hexadecimal floats (0x1p4 is 16), but not surrounding spaces, nan or
// infinities.
TEST(CommandLineOptions, FallbacksAndGrammar) {
    EXPECT_EQ(run({"x", "--quality"}).settings.jpegQuality, 85.0);
    EXPECT_EQ(run({"x", "--format", "gif"}).settings.format, OutputFormat::jpeg);
    EXPECT_EQ(run({"x", "--format", "png", "--format", "gif"}).settings.format, OutputFormat::png);
    EXPECT_EQ(run({"x", "--format", "TIFF16"}).settings.format, OutputFormat::tiff16);
    EXPECT_EQ(run({"x", "--quality", "50", "--quality", "high"}).settings.jpegQuality, 85.0);
    EXPECT_EQ(run({"x", "--quality", "150"}).settings.jpegQuality, 150.0);
    EXPECT_EQ(run({"x", "--quality", "0x1p4"}).settings.jpegQuality, 16.0);
    EXPECT_EQ(run({"x", "--quality", " 50"}).settings.jpegQuality, 85.0);
    EXPECT_EQ(run({"x", "--quality", "50 "}).settings.jpegQuality, 85.0);
    EXPECT_EQ(run({"x", "--quality", "nan"}).settings.jpegQuality, 85.0);
    EXPECT_EQ(run({"x", "--quality", "-INF"}).settings.jpegQuality, 85.0);
    // DPI takes only whole numbers with an optional sign. 9223372036854775808 is one past the
    // int64 maximum and gives 0, while its negative fits exactly and is kept.
    EXPECT_EQ(run({"x", "--dpi", "300dpi"}).settings.dpiValue, 0);
    EXPECT_EQ(run({"x", "--dpi", "72.5"}).settings.dpiValue, 0);
    EXPECT_EQ(run({"x", "--dpi", "+300"}).settings.dpiValue, 300);
    EXPECT_EQ(run({"x", "--dpi", "-"}).settings.dpiValue, 0);
    EXPECT_EQ(run({"x", "--dpi", "9223372036854775808"}).settings.dpiValue, 0);
    EXPECT_EQ(run({"x", "--dpi", "-9223372036854775808"}).settings.dpiValue, INT64_MIN);
    EXPECT_EQ(run({"x", "--resize-long", "1920", "--resize-short", "1080.5"}).settings.resizeShortEdge, 0);
    // Profile names match in any case. SWOP picks CMYK, and an unknown name falls to sRGB, not to
    // the original profile that is the default.
    EXPECT_EQ(run({"x", "--profile", "P3"}).settings.colorProfile, OutputColorProfile::displayP3);
    EXPECT_EQ(run({"x", "--profile", "bogus"}).settings.colorProfile, OutputColorProfile::sRGB);
    EXPECT_EQ(run({"x", "--profile", "SWOP"}).settings.colorProfile, OutputColorProfile::cmyk);
    EXPECT_FALSE(run({"x", "--chroma", "4:4:4"}).settings.jpegChroma444);
    EXPECT_TRUE(run({"x", "--chroma", "yuv444p"}).settings.jpegChroma444);
    EXPECT_TRUE(run({"x", "--cmyk-intent", "Relative"}).settings.cmykRelativeColorimetric);
    EXPECT_FALSE(run({"x", "--cmyk-intent", "perceptual"}).settings.cmykRelativeColorimetric);
    EXPECT_EQ(run({"x", "--resize-unit", "IN"}).settings.resizeUnit, ResizeUnit::inch);
    EXPECT_EQ(run({"x", "--resize-unit", "px"}).settings.resizeUnit, ResizeUnit::pixels);
}

// --output consumes the next argument even though it starts with two dashes, so lossless stays
// off, and the folder is stored as an absolute path.
TEST(CommandLineOptions, ValueOptionsTakeTheNextArgumentWhateverItIs) {
    const CommandLineOptions o = run({"--output", "--lossless", "a.jpg"});
    EXPECT_FALSE(o.settings.lossless);
    ASSERT_TRUE(o.settings.outputFolder.has_value());
    EXPECT_EQ(o.settings.outputFolder->filename(), "--lossless");
    EXPECT_TRUE(o.settings.outputFolder->is_absolute());
    EXPECT_EQ(o.inputPaths, std::vector<std::string>{"a.jpg"});
}

// The unknown --foo is dropped alone without consuming "word". -h becomes a plain input path.
TEST(CommandLineOptions, UnknownDoubleDashSkippedSingleDashIsInput) {
    const CommandLineOptions o = run({"--foo", "word", "-h"});
    EXPECT_EQ(o.inputPaths, (std::vector<std::string>{"word", "-h"}));
}

// A KB or MB suffix, in any case and with an optional space, sets the unit. A bare number counts
// bytes and is stored as kilobytes, so 0.5 becomes 0.5 / 1024 = 0.00048828125. A number that does
// not parse, as in "mb" or a leading space, gives 0 in the unit read.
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
    // Any positive size enables the target, even half a byte. A negative size does not, and a
    // later 0 turns off an earlier 2MB.
    EXPECT_TRUE(run({"x", "--target-size", "0.5"}).settings.targetSizeEnabled);
    EXPECT_FALSE(run({"x", "--target-size", "-5KB"}).settings.targetSizeEnabled);
    EXPECT_FALSE(run({"x", "--target-size", "2MB", "--target-size", "0"}).settings.targetSizeEnabled);
}

TEST(CNumber, IgnoresTheProcessLocale) {
    // setlocale may overwrite the string it returned on its next call, so the old name is copied
    // before switching and restored afterwards.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 is missing: scripts/install-deps.sh generates it";
    EXPECT_EQ(parseCNumber("1.5"), 1.5);
    EXPECT_FALSE(parseCNumber("1,5").has_value());
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// 27 newlines and no final one make the 28 lines, since the text ends on the version line.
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
