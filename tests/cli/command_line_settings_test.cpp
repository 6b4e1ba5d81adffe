// From the options to what each file's conversion reads: every option lands in its own field of
// the settings record, and nothing else changes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/cli_conversion.h"
#include "cli/command_line_options.h"
#include "cli/command_line_run.h"
#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/color_space.h"
#include "support/scratch_folder.h"

namespace ketro::cli {
namespace {

// One case: the arguments placed before the input, and the edit that turns a default
// OutputSettings into the settings those arguments should give.
struct OptionCase {
    std::vector<std::string> arguments;
    std::function<void(OutputSettings&)> expectedChange;
};

// Each case appends a real input, parses, prepares the run and compares the file's output settings
// with the defaults plus only that case's edit. An option that touched any other field would
// therefore fail the comparison.
TEST(CommandLineSettingsTest, EachOptionSetsItsOwnFieldOfTheFileSettings) {
    testing::ScratchFolder scratch;
    testing::writeText(scratch / "a.jpg", "x");
    const std::string output = (scratch / "out").string();

    const std::vector<OptionCase> cases{
        {{}, [](OutputSettings&) {}},
        {{"--format", "webp"}, [](OutputSettings& s) { s.format = OutputFormat::webp; }},
        {{"--quality", "70.5"}, [](OutputSettings& s) { s.jpegQuality = 70.5; }},
        {{"--dpi", "240"},
         [](OutputSettings& s) {
             // A positive DPI both sets the value and turns DPI on. With --dpi 0 below, only the
             // value changes and DPI stays off.
             s.dpiEnabled = true;
             s.dpiValue = 240;
         }},
        {{"--dpi", "0"}, [](OutputSettings& s) { s.dpiValue = 0; }},
        {{"--profile", "p3"}, [](OutputSettings& s) { s.colorProfile = OutputColorProfile::displayP3; }},
        {{"--watermark", "W"},
         [](OutputSettings& s) {
             s.watermark.isEnabled = true;
             s.watermark.text = "W";
         }},
        {{"--copyright", "C"}, [](OutputSettings& s) { s.metadata.copyright = "C"; }},
        {{"--author", "A"}, [](OutputSettings& s) { s.metadata.author = "A"; }},
        {{"--caption", "T"}, [](OutputSettings& s) { s.metadata.caption = "T"; }},
        {{"--remove-gps"}, [](OutputSettings& s) { s.metadata.removeGPS = true; }},
        {{"--resize-long", "1920", "--resize-short", "1080"},
         [](OutputSettings& s) {
             // Resizing turns on only when both edges are given. A long edge alone is stored
             // without enabling it.
             s.resizeEnabled = true;
             s.resizeLongEdge = 1920;
             s.resizeShortEdge = 1080;
         }},
        {{"--resize-long", "1920"}, [](OutputSettings& s) { s.resizeLongEdge = 1920; }},
        {{"--resize-unit", "inch"}, [](OutputSettings& s) { s.resizeUnit = ResizeUnit::inch; }},
        {{"--lossless"}, [](OutputSettings& s) { s.lossless = true; }},
        {{"--progressive"}, [](OutputSettings& s) { s.progressive = true; }},
        {{"--camera-look"}, [](OutputSettings& s) { s.matchCameraLook = true; }},
        {{"--chroma", "444"}, [](OutputSettings& s) { s.jpegChroma444 = true; }},
        {{"--png-16"}, [](OutputSettings& s) { s.pngHighBitDepth = true; }},
        {{"--jxl-8"}, [](OutputSettings& s) { s.jxlForce8 = true; }},
        {{"--cmyk-intent", "relative"}, [](OutputSettings& s) { s.cmykRelativeColorimetric = true; }},
        {{"--cmyk-intent", "perceptual"}, [](OutputSettings&) {}},
        {{"--target-size", "500KB"},
         [](OutputSettings& s) {
             s.targetSizeEnabled = true;
             s.targetSizeValue = 500;
             s.targetSizeUnit = TargetSizeUnit::kb;
         }},
        {{"--output", output}, [&output](OutputSettings& s) { s.outputFolder = output; }},
    };
    for (const OptionCase& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back((scratch / "a.jpg").string());
        // The first argument names the case in failure messages. For the empty case, that is the
        // input path itself.
        const std::string label = arguments.front();

        const ParsedCommandLine parsed = parseCommandLine(arguments);
        PreparationMessages messages;
        const auto run = prepareRun(parsed.options, messages);
        // ASSERT stops the test here because run is dereferenced below. Any preparation error is
        // printed with the case.
        ASSERT_TRUE(run.has_value()) << label << messages.error.value_or("");

        OutputSettings expected;
        c.expectedChange(expected);
        const FileConversionSettings file = fileSettingsFor(parsed.options, *run);
        EXPECT_EQ(file.output, expected) << label;
        // None of these options changes the name template or attaches profile bytes. Those come
        // only from profile files, checked in the last test.
        EXPECT_EQ(file.nameTemplate, "{original}") << label;
        EXPECT_FALSE(file.cmykProfile.has_value()) << label;
        EXPECT_FALSE(file.customRGBProfile.has_value()) << label;
    }
}

// Parsing alone is enough here, so a.jpg need not exist. The record's helpers turn the stored
// fields into what one conversion uses.
TEST(CommandLineSettingsTest, WhatTheRecordMeansForOneFile) {
    const auto settingsOf = [](std::vector<std::string> arguments) {
        arguments.emplace_back("a.jpg");
        return parseCommandLine(arguments).options.settings;
    };
    // 500 KB is 500 × 1024 = 512000 bytes. The bare 1500, stored as 1500 / 1024 KB, comes back as
    // 1500 bytes. A later 0 leaves no target at all.
    EXPECT_EQ(settingsOf({"--target-size", "500KB"}).targetFileSize(), 512'000);
    EXPECT_EQ(settingsOf({"--target-size", "1500"}).targetFileSize(), 1500);
    EXPECT_EQ(settingsOf({"--target-size", "2MB", "--target-size", "0"}).targetFileSize(), std::nullopt);
    EXPECT_EQ(settingsOf({"--dpi", "300"}).chosenDpi(), 300.0);
    // chosenDpi gives nothing for -5, so a negative value never reaches a file's DPI.
    EXPECT_EQ(settingsOf({"--dpi", "-5"}).chosenDpi(), std::nullopt);
    EXPECT_TRUE(settingsOf({"--resize-long", "20", "--resize-short", "15"}).resizesImage());
    // A short edge that is not a whole number parses to 0, and with that edge at 0 the image is
    // not resized.
    EXPECT_FALSE(settingsOf({"--resize-long", "20", "--resize-short", "1080.5"}).resizesImage());
    // A later "--watermark" with an empty text turns the watermark off again.
    EXPECT_FALSE(settingsOf({"--watermark", "W", "--watermark", ""}).watermark.isEnabled);
}

// Profile files are read when the run is prepared. Their bytes reach the file's settings with the
// path given as the name.
TEST(CommandLineSettingsTest, ProfileFilesReachTheFileOnlyForTheirColourProfile) {
    testing::ScratchFolder scratch;
    testing::writeText(scratch / "a.jpg", "x");
    const std::string rgbPath = (scratch / "paper.icc").string();
    testing::writeBytes(rgbPath, ColorSpace::adobeRGB()->iccData());
    const std::string cmykPath = (scratch / "press.icc").string();
    const auto press = bundledSWOPProfileData();
    testing::writeBytes(cmykPath, std::vector<std::uint8_t>(press.begin(), press.end()));

    // On a failed preparation, the EXPECT records the error and the lambda returns default
    // settings, so the later checks still run and fail visibly.
    const auto fileSettings = [&scratch](std::vector<std::string> arguments) {
        arguments.push_back((scratch / "a.jpg").string());
        const ParsedCommandLine parsed = parseCommandLine(arguments);
        PreparationMessages messages;
        const auto run = prepareRun(parsed.options, messages);
        EXPECT_TRUE(run.has_value()) << messages.error.value_or("");
        return run ? fileSettingsFor(parsed.options, *run) : FileConversionSettings{};
    };

    const FileConversionSettings rgb = fileSettings({"--profile", "srgb", "--rgb-profile", rgbPath});
    // Giving --rgb-profile replaces the chosen srgb with customRGB.
    EXPECT_EQ(rgb.output.colorProfile, OutputColorProfile::customRGB);
    ASSERT_TRUE(rgb.customRGBProfile.has_value());
    EXPECT_EQ(rgb.customRGBProfile->bytes, ColorSpace::adobeRGB()->iccData());
    EXPECT_EQ(rgb.customRGBProfile->name, rgbPath);
    EXPECT_FALSE(rgb.cmykProfile.has_value());

    const FileConversionSettings cmyk =
        fileSettings({"--profile", "cmyk", "--cmyk-profile", cmykPath, "--cmyk-intent", "rel"});
    EXPECT_EQ(cmyk.output.colorProfile, OutputColorProfile::cmyk);
    EXPECT_TRUE(cmyk.output.cmykRelativeColorimetric);
    ASSERT_TRUE(cmyk.cmykProfile.has_value());
    EXPECT_EQ(cmyk.cmykProfile->name, cmykPath);
    EXPECT_FALSE(cmyk.customRGBProfile.has_value());

    // A CMYK file without the CMYK colour profile is not used.
    EXPECT_FALSE(fileSettings({"--profile", "p3", "--cmyk-profile", cmykPath}).cmykProfile.has_value());
}

}  // namespace
}  // namespace ketro::cli
