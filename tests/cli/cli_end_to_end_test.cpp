// Runs the built ketroconvert-cli on small generated images and checks what it prints and writes.

#include <gtest/gtest.h>

#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "cli/command_line_options.h"
#include "cli_process.h"
#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/color_space.h"

#ifdef KETRO_CLI_PATH

namespace ketro::cli {
namespace {

namespace fs = std::filesystem;
using ketro::testing::ProcessResult;
using ketro::testing::readAll;
using ketro::testing::runShell;
using ketro::testing::shellQuote;

// Each test gets its own folder under the temporary directory, with "in" for the generated sources
// and "scratch" as the program's working directory; TearDown deletes the whole tree again.
class CliEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps two test runs apart and the test name keeps the tests of one run
        // apart, so no test can see another's files.
        dir_ = fs::temp_directory_path() / ("ketro-cli-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever a run that stopped before TearDown left behind, so every test starts
        // from empty folders.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "in");
        fs::create_directories(dir_ / "scratch");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Relative paths given to the program, such as nowhere.icc in the profile test, resolve
    // against the scratch folder. `env` is a blank-separated list of assignments, for example
    // "LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8".
    ProcessResult cli(const std::vector<std::string>& args, const std::string& env = {}) {
        return ketro::testing::runProgram(KETRO_CLI_PATH, args, dir_ / "scratch", env);
    }

    /// Makes a small photo-like JPEG with ImageMagick.
    fs::path makeImage(const std::string& name, const std::string& extra = "-quality 90") {
        // ImageMagick picks the format from the extension of `name`, so "deep.tiff" gives a TIFF.
        // Passing "" for `extra`, as for good2.png, drops the default quality setting.
        const fs::path path = dir_ / "in" / name;
        const auto r = runShell(
            "convert -size 96x64 gradient:red-blue -gravity center -fill yellow -draw "
            "'circle 48,32 48,20' " +
            extra + " " + shellQuote(path.string()));
        // EXPECT rather than ASSERT, so the path is still returned and a later step that reads the
        // file reports the failure.
        EXPECT_EQ(r.exitCode, 0) << "convert failed for " << name;
        return path;
    }

    // Only standard output is returned. The tool's exit code is not checked, so a failing tool
    // shows up as unexpected text.
    std::string tool(const std::string& commandLine) { return runShell(commandLine).out; }

    fs::path dir_;
};

TEST_F(CliEndToEnd, HelpAndVersionTexts) {
    // With no arguments at all, the program prints the usage text followed by one newline and
    // exits with 0.
    const ProcessResult help = cli({});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, std::string(usageText()) + "\n");
    // The usage text comes back here too, so "--help" is not taken as the value of --watermark,
    // and the input file is not converted.
    EXPECT_EQ(cli({"a.jpg", "--watermark", "--help"}).out, std::string(usageText()) + "\n");
    // --version wins over an input file and writes nothing on standard error.
    const ProcessResult version = cli({"x.jpg", "--version"});
    EXPECT_EQ(version.out, "ketroconvert-cli 1.0\n");
    EXPECT_EQ(version.err, "");
}

#ifdef KETRO_CLI_MANUAL_PATH
// The manual page is made from the usage text: it renders without a warning and names every option
// with the first words of its description.
TEST_F(CliEndToEnd, TheManualPageListsEveryOptionOfTheUsageText) {
    const std::string page = shellQuote(KETRO_CLI_MANUAL_PATH);
    // -ww turns on every groff warning and -z throws the page away. Because 2>&1 merges the
    // streams, empty output with exit code 0 means the page rendered without a warning.
    const ProcessResult warnings = runShell("groff -man -Tutf8 -ww -z " + page + " 2>&1");
    EXPECT_EQ(warnings.exitCode, 0);
    EXPECT_EQ(warnings.out, "");
    const std::string rendered = runShell("groff -man -rHY=0 -rLL=300n -Tascii -P-cbou " + page).out;
    // Words as the page sets them: runs of blanks as one, no line breaks.
    std::string text;
    // A newline counts as a blank, and a blank is kept only after a non-blank character. For
    // example "a  \n  b" becomes "a b", and leading blanks are dropped.
    for (const char c : rendered) {
        const char blank = c == '\n' ? ' ' : c;
        if (blank != ' ' || (!text.empty() && text.back() != ' ')) {
            text += blank;
        }
    }
    int options = 0;
    // Taken once from the first option line and used for all the others, so this assumes that
    // usage text aligns every description in one column.
    std::size_t start = 0;  // the descriptions' column, that of the first
    std::istringstream usage{std::string(usageText())};
    for (std::string line; std::getline(usage, line);) {
        // Only lines that open with two blanks and "--" are option lines. Headings and
        // continuation lines are skipped.
        if (!line.starts_with("  --")) {
            continue;
        }
        ++options;
        // The name runs from column 2 up to the next blank, so "  --format FMT ..." gives
        // "--format".
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_NE(text.find(name), std::string::npos) << name;
        // The description's first two words, as written.
        if (start == 0) {
            // find("  ", 2) finds the first double blank after the option and its argument; the
            // first non-blank after it is where the description starts.
            start = line.find_first_not_of(' ', line.find("  ", 2));
        }
        // The end of the second word. If the description has only one word, find returns npos and
        // substr takes the rest of the line.
        const std::size_t secondEnd = line.find(' ', line.find(' ', start) + 1);
        const std::string words = line.substr(start, secondEnd - start);
        EXPECT_NE(text.find(words), std::string::npos) << name << ": " << words;
    }
    // Without this check, a usage text without option lines would let the test pass having checked
    // nothing.
    EXPECT_GT(options, 0);
}
#endif

TEST_F(CliEndToEnd, NoInputFiles) {
    // The "in" folder is still empty at this point, so neither the missing file nor the folder
    // gives an input. The error goes to standard error and nothing goes to standard output.
    const ProcessResult r = cli({(dir_ / "in" / "missing.jpg").string(), (dir_ / "in").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: no input files found\n");
}

// One output format: the value given to --format, the extension the written file must get, and a
// pattern over its leading bytes.
struct FormatCase {
    const char* option;
    const char* extension;
    const char* magic;  // a regular expression over the first bytes, as hex
};

TEST_F(CliEndToEnd, EveryFormatWritesItsMagicBytesAndExtension) {
    const fs::path source = makeImage("photo.jpg");
    // Each byte is two hex digits, so ".{8}" skips four bytes before the pattern must match.
    // Alternatives separated by "|" accept either byte order or either container.
    const FormatCase cases[] = {
        {"jpeg", "jpg", "^ffd8ff"},
        {"png", "png", "^89504e470d0a1a0a"},
        {"tiff8", "tiff", "^(49492a00|4d4d002a)"},
        {"tiff16", "tiff", "^(49492a00|4d4d002a)"},
        {"heic", "heic", "^.{8}6674797068656963"},
        {"webp", "webp", "^52494646.{8}57454250"},
        {"avif", "avif", "^.{8}6674797061766966"},
        {"jxl", "jxl", "^(ff0a|0000000c4a584c20)"},
    };
    for (const FormatCase& c : cases) {
        // Each format writes to its own folder, so the written name stays photo.<extension> and
        // never gets a counter.
        const fs::path out = dir_ / (std::string("out-") + c.option);
        const ProcessResult r = cli({"--format", c.option, "--output", out.string(), source.string()});
        EXPECT_EQ(r.exitCode, 0) << c.option << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "") << c.option;
        const fs::path written = out / (std::string("photo.") + c.extension);
        ASSERT_TRUE(fs::exists(written)) << c.option << "\n" << r.out;
        // The first 16 bytes as 32 hex digits on one line, which the `magic` patterns expect.
        const std::string head =
            tool("head -c 16 " + shellQuote(written.string()) + " | xxd -p | tr -d '\\n'");
        EXPECT_TRUE(std::regex_search(head, std::regex(c.magic))) << c.option << ": " << head;
        EXPECT_TRUE(std::regex_search(
            r.out, std::regex("^Converting photo\\.jpg \\.\\.\\. \xE2\x9C\x93  \xE2\x86\x92  photo\\.")))
            << r.out;
        EXPECT_TRUE(r.out.ends_with("\nDone: 1/1 files converted\n")) << r.out;
    }
}

// a.png and a_2.png already exist. Converting the same source twice must skip both names and go to
// a_3 and a_4, leaving the existing files' contents unchanged.
TEST_F(CliEndToEnd, TakenNamesGetACounterAndStayUntouched) {
    const fs::path source = makeImage("a.jpg");
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    std::ofstream(out / "a.png") << "keep me";
    std::ofstream(out / "a_2.png") << "keep me too";
    const ProcessResult r =
        cli({"--format", "png", "--output", out.string(), source.string(), source.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readAll(out / "a.png"), "keep me");
    EXPECT_EQ(readAll(out / "a_2.png"), "keep me too");
    EXPECT_TRUE(fs::exists(out / "a_3.png"));
    EXPECT_TRUE(fs::exists(out / "a_4.png"));
    // The first conversion's report names a_3.png, followed by the size part of the line.
    EXPECT_NE(r.out.find("\xE2\x86\x92  a_3.png  ("), std::string::npos) << r.out;
}

TEST_F(CliEndToEnd, OddNamesStayOnOneLineAndLongNamesFit) {
    // The name holds a newline, a tab, an escape sequence and the byte 0xe9, which is not valid
    // UTF-8 on its own.
    const fs::path odd = makeImage("two\nlines\tand \x1b[31mred\xe9.jpg");
    // Used twice below, so the long name must fit both without and with a counter.
    const std::string stem(251, 'x');
    const fs::path longName = makeImage(stem + ".jpg");
    const fs::path out = dir_ / "out";
    const ProcessResult r = cli(
        {"--format", "webp", "--output", out.string(), odd.string(), longName.string(), longName.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The output name has its control characters replaced already; its invalid byte is escaped.
    EXPECT_NE(r.out.find("Converting two\\x0alines\\x09and \\x1b[31mred\\xe9.jpg ... \xE2\x9C\x93  "
                         "\xE2\x86\x92  two_lines_and _[31mred\\xe9.webp  ("),
              std::string::npos)
        << r.out;
    // In the output file name, the newline, the tab and the escape each became "_", while the byte
    // 0xe9 is kept as it is.
    EXPECT_TRUE(fs::exists(out / "two_lines_and _[31mred\xe9.webp"));
    // 251 + ".webp" is one byte over the limit; the second output also needs room for "_2".
    EXPECT_TRUE(fs::exists(out / (std::string(250, 'x') + ".webp")));
    EXPECT_TRUE(fs::exists(out / (std::string(248, 'x') + "_2.webp")));
    EXPECT_TRUE(r.out.ends_with("\nDone: 3/3 files converted\n")) << r.out;
    // Exactly the three result lines, a blank line and the summary.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
}

// No --format is given, so the program's default format is used for the good files.
TEST_F(CliEndToEnd, MixedInputsReportEachFileAndTheSummary) {
    const fs::path good1 = makeImage("good1.jpg");
    const fs::path good2 = makeImage("good2.png", "");
    const fs::path bad = dir_ / "in" / "bad.jpg";
    std::ofstream(bad) << "this is not a picture";
    const ProcessResult r =
        cli({"--output", (dir_ / "out").string(), good1.string(), bad.string(), good2.string()});
    EXPECT_EQ(r.exitCode, 1);
    // A failed file is reported on standard output with a cross and the error in parentheses. A
    // single failure is enough to make the exit code 1.
    EXPECT_NE(
        r.out.find("Converting bad.jpg ... \xE2\x9C\x97  (The operation couldn\xE2\x80\x99t be completed. "
                   "(Ketro_Convert.ConversionError error 3.))\n"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("\nDone: 2/3 files converted, 1 failed\n")) << r.out;
    // Even with a failure, nothing is written to standard error.
    EXPECT_EQ(r.err, "");
}

TEST_F(CliEndToEnd, DamagedJPEGXLFilesFailWithoutTheLibraryPrintingOnStandardError) {
    const fs::path png = makeImage("source.png", "-depth 8");
    const fs::path good = dir_ / "in" / "good.jxl";
    // cjxl with distance 1 makes a lossy JPEG XL from the 8-bit PNG. That file is the undamaged
    // original for the copies below.
    ASSERT_EQ(runShell("cjxl -d 1 " + shellQuote(png.string()) + " " + shellQuote(good.string())).exitCode,
              0);
    const std::string bytes = readAll(good);
    // Guarantees that the damaged ranges below, up to byte 60, fall inside the file.
    ASSERT_GT(bytes.size(), 100U);
    // Damaged the ways that make libjxl print its own failure lines: overwritten, zeroed, flipped.
    std::vector<std::string> arguments{"--format", "png", "--output", (dir_ / "out").string()};
    // Each entry is a file name, a starting offset, a length and a byte. For example, "zeroed.jxl"
    // gets 16 zero bytes from the middle of the file on.
    const std::array<std::tuple<const char*, std::size_t, std::size_t, char>, 3> damages{{
        {"overwritten.jxl", bytes.size() / 3, 16, '\xff'},
        {"zeroed.jxl", bytes.size() / 2, 16, '\0'},
        {"flipped.jxl", 20, 40, '\x55'},
    }};
    for (const auto& [name, at, length, value] : damages) {
        std::string damaged = bytes;
        // The size check stops at the end of the copy, so a range that runs past it is cut short.
        for (std::size_t i = at; i < at + length && i < damaged.size(); ++i) {
            // The byte 0x55 selects flipping (XOR) rather than overwriting. "flipped.jxl"
            // therefore changes every bit that is set in 0x55 in bytes 20 to 59.
            damaged[i] = value == '\x55' ? static_cast<char>(damaged[i] ^ value) : value;
        }
        std::ofstream(dir_ / "in" / name, std::ios::binary) << damaged;
        arguments.push_back((dir_ / "in" / name).string());
    }
    arguments.push_back(good.string());

    const ProcessResult r = cli(arguments);
    EXPECT_EQ(r.exitCode, 1);
    // Empty standard error shows that libjxl's own failure lines are kept off it, while every file
    // still gets its report line.
    EXPECT_EQ(r.err, "");
    for (const auto& [name, at, length, value] : damages) {
        EXPECT_NE(r.out.find(std::string("Converting ") + name + " ... \xE2\x9C\x97"), std::string::npos)
            << r.out;
    }
    // Only good.jxl, which was added last, converts.
    EXPECT_TRUE(r.out.ends_with("\nDone: 1/4 files converted, 3 failed\n")) << r.out;
}

// The output folder is three levels below folders that do not exist yet.
TEST_F(CliEndToEnd, ProfileChecksStopBeforeConvertingAfterMakingTheOutputFolder) {
    const fs::path source = makeImage("p.jpg");
    const fs::path shortProfile = dir_ / "short.icc";
    // 131 bytes is one byte short of an ICC profile's 128-byte header plus its 4-byte tag count.
    std::ofstream(shortProfile) << std::string(131, 'x');
    const fs::path rgbProfile = dir_ / "srgb.icc";
    {
        const auto& icc = ColorSpace::sRGB()->iccData();
        std::ofstream(rgbProfile, std::ios::binary)
            .write(reinterpret_cast<const char*>(icc.data()), static_cast<std::streamsize>(icc.size()));
    }
    const fs::path greyProfile = dir_ / "grey.icc";
    {
        const auto& icc = ColorSpace::graySRGB()->iccData();
        std::ofstream(greyProfile, std::ios::binary)
            .write(reinterpret_cast<const char*>(icc.data()), static_cast<std::streamsize>(icc.size()));
    }
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const fs::path out = dir_ / "deep" / "new" / "out";
    // In order: two unreadable paths, a truncated profile, a grey profile where an RGB or CMYK
    // output profile is needed, and an RGB profile given as the CMYK one.
    const std::vector<Case> cases = {
        {{"--cmyk-profile", "nowhere.icc"}, "Error: cannot read CMYK profile at nowhere.icc\n"},
        {{"--rgb-profile", "nowhere.icc"}, "Error: cannot read RGB profile at nowhere.icc\n"},
        {{"--cmyk-profile", shortProfile.string()}, "Error: Not a valid ICC profile.\n"},
        {{"--rgb-profile", greyProfile.string()}, "Error: Not a CMYK or RGB output profile.\n"},
        {{"--cmyk-profile", rgbProfile.string()},
         "Error: --cmyk-profile expects a CMYK profile (got an RGB profile).\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The profile option comes before --output and the source, and each case's error must
        // match standard error exactly.
        args.insert(args.end(), {"--output", out.string(), source.string()});
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Every case leaves the folder existing and empty. The first case shows that it is created
        // before the profile is checked; all cases show that nothing is written.
        EXPECT_TRUE(fs::is_directory(out));
        EXPECT_TRUE(fs::is_empty(out));
    }
}

TEST_F(CliEndToEnd, LosslessJPEGToJXLRebuildsTheJPEGExactly) {
    const fs::path source = makeImage("shot.jpg");
    const fs::path out = dir_ / "out";
    // --lossless from a JPEG source keeps the JPEG data, so djxl can rebuild the original bytes.
    const ProcessResult r = cli({"--format", "jxl", "--lossless", "--output", out.string(), source.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const fs::path rebuilt = dir_ / "rebuilt.jpg";
    ASSERT_EQ(runShell("djxl " + shellQuote((out / "shot.jxl").string()) + " " + shellQuote(rebuilt.string()))
                  .exitCode,
              0);
    EXPECT_EQ(readAll(rebuilt), readAll(source));

    // A resolution rules the recompression out: the pixels are encoded instead.
    const ProcessResult general =
        cli({"--format", "jxl", "--lossless", "--dpi", "300", "--output", out.string(), source.string()});
    ASSERT_EQ(general.exitCode, 0);
    const std::string info = tool("jxlinfo " + shellQuote((out / "shot_2.jxl").string()));
    // The absence of jxlinfo's reconstruction line shows that the file holds encoded pixels
    // instead.
    EXPECT_EQ(info.find("JPEG bitstream reconstruction data available"), std::string::npos) << info;
}

TEST_F(CliEndToEnd, MetadataEditsAndResolutionReadBackWithExiftool) {
    const fs::path source = makeImage("meta.jpg");
    const fs::path out = dir_ / "out";
    const ProcessResult r = cli({"--copyright", "\xC2\xA9 2025 Ana", "--author", "Ana", "--caption", "Lake",
                                 "--dpi", "240", "--output", out.string(), source.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // -s -s -s prints only the values, one per line in the order asked. -n gives numbers, so the
    // expected text ends with a resolution of 240 and an orientation of 1.
    const std::string tags = tool(
        "exiftool -s -s -s -Copyright -Artist -ImageDescription -XResolution "
        "-Orientation -n " +
        shellQuote((out / "meta.jpg").string()));
    EXPECT_EQ(tags, "\xC2\xA9 2025 Ana\nAna\nLake\n240\n1\n");
}

TEST_F(CliEndToEnd, ResizeInPixelsCentimetresAndInches) {
    const fs::path source = makeImage("big.jpg");
    struct Case {
        std::vector<std::string> args;
        std::string size;
    };
    // The inch case is 2 by 1 inches at 20 dpi, so 40x20. 5 cm and 3 cm at 72 dpi are 141.7 and
    // 85.04 pixels, which matches 141x85 with the fractions dropped.
    const std::vector<Case> cases = {
        {{"--resize-long", "48", "--resize-short", "32"}, "48x32"},
        {{"--resize-long", "2", "--resize-short", "1", "--resize-unit", "inch", "--dpi", "20"}, "40x20"},
        {{"--resize-long", "5", "--resize-short", "3", "--resize-unit", "cm"}, "141x85"},
        // 1 cm at 2 dpi is 0.79 pixels: a box without a short edge leaves the image as it is.
        {{"--resize-long", "100", "--resize-short", "1", "--resize-unit", "cm", "--dpi", "2"}, "96x64"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case writes to its own folder, so the output is always big.png.
        const fs::path out = dir_ / ("out" + std::to_string(n++));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "png", "--output", out.string(), source.string()});
        ASSERT_EQ(cli(args).exitCode, 0);
        EXPECT_EQ(tool("identify -format %wx%h " + shellQuote((out / "big.png").string())), c.size);
    }
}

TEST_F(CliEndToEnd, SixteenBitPNGFromASixteenBitSource) {
    // "-depth 16" makes the source TIFF 16 bits per sample; identify's %z reads the bit depth back
    // from the PNG.
    const fs::path source = makeImage("deep.tiff", "-depth 16");
    const fs::path out = dir_ / "out";
    ASSERT_EQ(cli({"--format", "png", "--png-16", "--output", out.string(), source.string()}).exitCode, 0);
    EXPECT_EQ(tool("identify -format %z " + shellQuote((out / "deep.png").string())), "16");
}

TEST_F(CliEndToEnd, TargetSizeParsesTheSameUnderAGermanLocale) {
    const fs::path source = makeImage("t.jpg");
    const fs::path out = dir_ / "out";
    // In a German locale the decimal separator is a comma, yet "1.5MB" must still be read and the
    // conversion must succeed.
    const ProcessResult r = cli({"--target-size", "1.5MB", "--output", out.string(), source.string()},
                                "LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(out / "t.jpg"));
}

TEST_F(CliEndToEnd, TextWatermarkPrintsNothingWithAnUnwritableHomeAndCache) {
    const fs::path source = makeImage("w.jpg");
    const ProcessResult r =
        cli({"--watermark", "\xC2\xA9 Test", "--output", (dir_ / "out").string(), source.string()},
            "HOME=/nonexistent XDG_CACHE_HOME=/proc/nonexistent");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir_ / "out" / "w.jpg"));
}

TEST_F(CliEndToEnd, RemoveGPSStripsTheLocationFromWebPAVIFAndJPEGXLAndOnlyThen) {
    const fs::path source = makeImage("gps.jpg");
    // GPS is written into the source with exiftool; the conversion without --remove-gps must carry
    // it over.
    ASSERT_EQ(runShell("exiftool -q -overwrite_original -GPSLatitude=48.8584 -GPSLatitudeRef=N "
                       "-GPSLongitude=2.2945 -GPSLongitudeRef=E " +
                       shellQuote(source.string()))
                  .exitCode,
              0);
    for (const std::string format : {"webp", "avif", "jxl"}) {
        const fs::path kept = dir_ / ("kept-" + format);
        const fs::path removed = dir_ / ("removed-" + format);
        ASSERT_EQ(cli({"--format", format, "--output", kept.string(), source.string()}).exitCode, 0);
        ASSERT_EQ(
            cli({"--format", format, "--remove-gps", "--output", removed.string(), source.string()}).exitCode,
            0);
        const fs::path name = "gps." + format;
        // The Exif GPS block and the XMP copy of the location.
        EXPECT_EQ(tool("exiftool -s -s -s -n -GPS:GPSLatitude -XMP-exif:GPSLongitude " +
                       shellQuote((kept / name).string())),
                  "48.8584\n2.2945\n")
            << format;
        // -a with -G1 lists every GPS tag in any group, even duplicates, so empty output means no
        // copy of the location is left.
        EXPECT_EQ(tool("exiftool -a -G1 -s '-gps*' " + shellQuote((removed / name).string())), "") << format;
    }
}

/// The CMYK samples of an 8-bit CMYK file, pixel after pixel, as ImageMagick reads them.
std::vector<int> cmykSamples(const fs::path& file) {
    // "cmyk:-" writes the raw samples to standard output, four bytes per pixel.
    const std::string raw = runShell("convert " + shellQuote(file.string()) + " -depth 8 cmyk:-").out;
    std::vector<int> samples;
    for (const char c : raw) {
        // The cast to unsigned char keeps samples above 127 from turning negative, so the values
        // run from 0 to 255.
        samples.push_back(static_cast<unsigned char>(c));
    }
    return samples;
}

/// LittleCMS's own conversion of 8-bit colours from the program's sRGB space into the built-in
/// press profile: perceptual with black-point compensation, or relative colorimetric without.
std::vector<int> referenceCMYK(const std::vector<std::uint8_t>& rgb, bool relative) {
    // Both profiles are opened from memory: the program's own sRGB data and the bundled press
    // profile. Each handle is freed by its unique_ptr when the function returns.
    const auto& srgb = ColorSpace::sRGB()->iccData();
    const auto press = bundledSWOPProfileData();
    const std::unique_ptr<void, decltype(&cmsCloseProfile)> in(
        cmsOpenProfileFromMem(srgb.data(), static_cast<cmsUInt32Number>(srgb.size())), &cmsCloseProfile);
    const std::unique_ptr<void, decltype(&cmsCloseProfile)> out(
        cmsOpenProfileFromMem(press.data(), static_cast<cmsUInt32Number>(press.size())), &cmsCloseProfile);
    const std::unique_ptr<void, decltype(&cmsDeleteTransform)> transform(
        cmsCreateTransform(in.get(), TYPE_RGB_8, out.get(), TYPE_CMYK_8,
                           relative ? INTENT_RELATIVE_COLORIMETRIC : INTENT_PERCEPTUAL,
                           relative ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION),
        &cmsDeleteTransform);
    // Three RGB bytes in give four CMYK bytes out. The 6 bytes of the test's two colours give 2
    // pixels and 8 samples.
    std::vector<std::uint8_t> cmyk(rgb.size() / 3 * 4);
    cmsDoTransform(transform.get(), rgb.data(), cmyk.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
    return {cmyk.begin(), cmyk.end()};
}

// An out-of-gamut blue, where the intents differ most, and a near black, where black-point
// compensation shows.
TEST_F(CliEndToEnd, EachCMYKIntentMatchesLittleCMSForAnOutOfGamutBlueAndANearBlack) {
    const fs::path source = dir_ / "in" / "colours.png";
    // A 1x1 blue and a 1x1 near black are set side by side as a 2x1 image. -strip drops metadata
    // and PNG24 keeps 8-bit RGB, matching TYPE_RGB_8 in the reference.
    ASSERT_EQ(runShell("convert -size 1x1 'xc:rgb(0,0,255)' 'xc:rgb(12,12,12)' +append -strip PNG24:" +
                       shellQuote(source.string()))
                  .exitCode,
              0);
    const std::vector<std::uint8_t> colours{0, 0, 255, 12, 12, 12};
    const std::vector<int> perceptual = referenceCMYK(colours, false);
    const std::vector<int> relative = referenceCMYK(colours, true);
    // If both intents gave the same result, the test could not tell whether the program applies
    // the one it is asked for.
    ASSERT_NE(perceptual, relative);
    struct Case {
        std::string intent;
        std::vector<int> expected;
    };
    for (const Case& c : {Case{"perceptual", perceptual}, Case{"relative", relative}}) {
        const fs::path out = dir_ / ("out-" + c.intent);
        ASSERT_EQ(cli({"--format", "tiff8", "--profile", "cmyk", "--cmyk-intent", c.intent, "--output",
                       out.string(), source.string()})
                      .exitCode,
                  0);
        const std::vector<int> written = cmykSamples(out / "colours.tiff");
        ASSERT_EQ(written.size(), c.expected.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            // A difference of up to 2 levels per sample is allowed between the program and
            // LittleCMS's own conversion.
            EXPECT_NEAR(written[i], c.expected[i], 2) << c.intent << " sample " << i;
        }
    }
}

TEST_F(CliEndToEnd, TheReportLineGivesSourceThenOutputBytesAndTheirChange) {
    const fs::path source = dir_ / "in" / "tiny.png";
    ASSERT_EQ(
        runShell("convert -size 8x8 'xc:rgb(0,0,255)' -strip PNG24:" + shellQuote(source.string())).exitCode,
        0);
    const ProcessResult r = cli({"--format", "jpeg", "--output", (dir_ / "out").string(), source.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both sizes are read from the files themselves, so the expected report line does not depend
    // on what the encoders write.
    const auto in = static_cast<long>(fs::file_size(source));
    const auto out = static_cast<long>(fs::file_size(dir_ / "out" / "tiny.jpg"));
    // Under 1024 bytes, the report gives both sizes in plain bytes with a "B" suffix, which is the
    // form built below.
    ASSERT_LT(in, 1024);
    ASSERT_LT(out, 1024);
    ASSERT_GT(out, in);
    // The percentage change is rounded to the nearest whole number. For example, 120 bytes in and
    // 150 out give +25.
    const long change = std::lround(static_cast<double>(out - in) * 100.0 / static_cast<double>(in));
    EXPECT_EQ(r.out, "Converting tiny.png ... \u2713  \u2192  tiny.jpg  (" + std::to_string(in) +
                         "B \u2192 " + std::to_string(out) + "B, +" + std::to_string(change) +
                         "%)\n\nDone: 1/1 files converted\n");
}

TEST_F(CliEndToEnd, AMegabyteOfTargetSizeIs1048576Bytes) {
    const fs::path source = dir_ / "in" / "noise.png";
    // Gaussian noise with a fixed seed keeps the source the same on every run, while its size
    // still reacts to the JPEG quality chosen.
    ASSERT_EQ(runShell("convert -size 256x192 xc:gray50 -seed 3 -attenuate 0.6 +noise Gaussian " +
                       shellQuote(source.string()))
                  .exitCode,
              0);
    // The quality ImageMagick reads from the written tables and the pixels' signature (the bytes
    // themselves carry the time the sRGB profile was made).
    const auto convert = [&](const std::string& target) {
        const fs::path out = dir_ / ("out-" + target);
        EXPECT_EQ(cli({"--target-size", target, "--output", out.string(), source.string()}).exitCode, 0);
        // %Q is the quality read from the quantisation tables and %# is the pixels' signature, so
        // two outputs compare equal only if they were encoded alike.
        return tool("identify -format '%Q %#' " + shellQuote((out / "noise.jpg").string()));
    };
    // 0.01 MB is 10485.76 bytes, taken as 10485; a target of 10000 bytes gives another file.
    const std::string megabytes = convert("0.01MB");
    // If both targets gave the same file, the equality below would prove nothing.
    ASSERT_NE(convert("10000"), megabytes) << "the picture does not tell the two targets apart";
    // 10485 bytes matches 0.01MB exactly, so a megabyte is 1048576 bytes and the fraction is
    // dropped.
    EXPECT_EQ(convert("10485"), megabytes);
}

TEST_F(CliEndToEnd, AFractionalQualityIsRoundedForTheFinalSubsampledJPEG) {
    const fs::path source = makeImage("q.jpg");
    struct Case {
        std::vector<std::string> args;
        std::string quality;  // ImageMagick's reading of the written quantisation tables
    };
    const std::vector<Case> cases = {
        {{"--quality", "84.6"}, "85"},
        // Every trial fits: the search ends at 99.61328125, written as 100.
        {{"--target-size", "100MB"}, "100"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path out = dir_ / ("out" + std::to_string(n++));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output", out.string(), source.string()});
        ASSERT_EQ(cli(args).exitCode, 0);
        EXPECT_EQ(tool("identify -format %Q " + shellQuote((out / "q.jpg").string())), c.quality) << args[0];
    }
}

TEST_F(CliEndToEnd, EveryProfileAndFormatGivesTheSameBytesInAnotherProcess) {
    const fs::path source = makeImage("same.jpg");
    // Every format with the default sRGB profile, every other profile in JPEG, CMYK also in TIFF:
    // the profile's bytes do not depend on the format that embeds them.
    std::vector<std::pair<std::string, std::string>> cases;
    // All eight formats with sRGB; then, below, each other profile in JPEG, and CMYK in TIFF as
    // well.
    for (const char* format : {"jpeg", "png", "tiff8", "tiff16", "heic", "webp", "avif", "jxl"}) {
        cases.emplace_back("srgb", format);
    }
    for (const char* profile : {"p3", "adobe-rgb", "dci-p3", "prophoto", "cmyk"}) {
        cases.emplace_back(profile, "jpeg");
    }
    cases.emplace_back("cmyk", "tiff8");
    std::vector<fs::path> generated;  // outputs that embed a profile made by the program
    for (const auto& [profile, format] : cases) {
        const std::string label = profile + "-" + format;
        std::vector<std::string> written;
        // Each label is converted in two separate processes, into "first" and "second", and the
        // two files are compared byte for byte.
        for (const char* run : {"first", "second"}) {
            const fs::path out = dir_ / run / label;
            const ProcessResult r =
                cli({"--profile", profile, "--format", format, "--output", out.string(), source.string()});
            ASSERT_EQ(r.exitCode, 0) << label << "\n" << r.out << r.err;
            // Only the first entry of the folder is looked at: it must be named after the source,
            // and it must not be empty.
            ASSERT_EQ(fs::directory_iterator(out)->path().filename().stem(), "same") << label;
            written.push_back(readAll(fs::directory_iterator(out)->path()));
            ASSERT_FALSE(written.back().empty()) << label;
        }
        EXPECT_TRUE(written[0] == written[1]) << label << " differs between two runs";
        // JPEG XL compresses the profile where no reader here can look into it.
        if (profile != "cmyk" && format != "jxl") {
            generated.push_back(*fs::directory_iterator(dir_ / "first" / label));
        }
    }
    // The runs may fall within one second; the embedded date shows the clock is not read at all.
    std::string command = "exiftool -q -q -s -s -s -ProfileDateTime";
    for (const fs::path& file : generated) {
        command += " " + shellQuote(file.string());
    }
    std::string expected;
    for (std::size_t i = 0; i < generated.size(); ++i) {
        // Every embedded profile must carry this same fixed date, one line per checked file.
        expected += "2025:01:01 00:00:00\n";
    }
    EXPECT_EQ(tool(command), expected);
}

}  // namespace
}  // namespace ketro::cli

#endif
