/*
 * Pins the action catalogue: for each ConversionAction, the runner arguments built from its
 * defaults and the dialog text for 0, 1 and 2 files; the id, short title, spoken phrase and symbol
 * of each action in order; the parameters and summaries declared per action; and the raw and
 * display names of the format and preset choices. Values are checked as passed through, with no
 * clamping.
 */
#include "shortcuts/conversion_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ketro {
namespace {

using A = ConversionAction;

// One expected row per action; the three dialogs cover counts 0, 1 and 2, so both the singular and
// the plural are checked.
struct ActionRow {
    ConversionAction action;
    IntentRunnerArguments defaults;
    std::string dialog0;
    std::string dialog1;
    std::string dialog2;
};

// Every action with its parameters at their defaults: what reaches the runner and what it answers.
const std::vector<ActionRow> kActionRows = {
    {A::convertImages,
     {OutputFormat::jpeg, 72, 0, true, 85.0},
     "Converted 0 images to JPEG",
     "Converted 1 image to JPEG",
     "Converted 2 images to JPEG"},
    {A::convertWithPreset,
     {OutputFormat::webp, 72, 0, true, 82.0},
     "Converted 0 images with for_web preset",
     "Converted 1 image with for_web preset",
     "Converted 2 images with for_web preset"},
    {A::quickConvertToWebP,
     {OutputFormat::webp, 72, 0, true, 82.0},
     "Converted 0 images to WebP",
     "Converted 1 image to WebP",
     "Converted 2 images to WebP"},
    {A::quickConvertToJPEG,
     {OutputFormat::jpeg, 72, 0, true, 90.0},
     "Converted 0 images to JPEG",
     "Converted 1 image to JPEG",
     "Converted 2 images to JPEG"},
    {A::quickConvertToPNG,
     {OutputFormat::png, 72, 0, true, 100.0},
     "Converted 0 images to PNG",
     "Converted 1 image to PNG",
     "Converted 2 images to PNG"},
    {A::resizeImages,
     {OutputFormat::jpeg, 72, 1200, false, 85.0},
     "Resized 0 images to 1200px",
     "Resized 1 image to 1200px",
     "Resized 2 images to 1200px"},
    {A::convertAndResize,
     {OutputFormat::webp, 72, 1920, false, 85.0},
     "Converted and resized 0 images",
     "Converted and resized 1 image",
     "Converted and resized 2 images"},
    {A::optimizeForWeb,
     {OutputFormat::webp, 72, 1200, false, 82.0},
     "Optimized 0 images for web",
     "Optimized 1 image for web",
     "Optimized 2 images for web"},
};

TEST(ConversionActions, DefaultsReachTheRunnerAndTheDialogCountsTheFiles) {
    // Equal sizes mean every catalogue action has a row here, and SCOPED_TRACE names the failing
    // action by its id.
    ASSERT_EQ(kActionRows.size(), conversionActions().size());
    for (const ActionRow& row : kActionRows) {
        SCOPED_TRACE(std::string(actionInfo(row.action).id));
        const ActionParameterValues values = defaultParameterValues(row.action);
        EXPECT_EQ(runnerArguments(row.action, values), row.defaults);
        EXPECT_EQ(actionDialog(row.action, values, 0), row.dialog0);
        EXPECT_EQ(actionDialog(row.action, values, 1), row.dialog1);
        EXPECT_EQ(actionDialog(row.action, values, 2), row.dialog2);
    }
}

TEST(ConversionActions, ChosenValuesReachTheRunnerAsEntered) {
    // Values outside any sensible range (quality 0, dpi 500) reach the runner unchanged; the
    // dialog names the format by its display name, "TIFF 16-bit".
    ActionParameterValues values = defaultParameterValues(A::convertImages);
    values.format = ConvertFormatAppEnum::tiff16;
    values.quality = 0;
    values.dpi = 500;
    EXPECT_EQ(runnerArguments(A::convertImages, values),
              (IntentRunnerArguments{OutputFormat::tiff16, 500, 0, true, 0.0}));
    EXPECT_EQ(actionDialog(A::convertImages, values, 1), "Converted 1 image to TIFF 16-bit");

    values = defaultParameterValues(A::resizeImages);
    values.width = 0;
    // A width of 0 passes through as maxWidth 0, and the dialog says "0px".
    EXPECT_EQ(runnerArguments(A::resizeImages, values).maxWidth, 0);
    EXPECT_EQ(actionDialog(A::resizeImages, values, 1), "Resized 1 image to 0px");

    // A quality of 150 and a width of -5 also reach the runner unchanged, as 150.0 and -5.
    values = defaultParameterValues(A::convertAndResize);
    values.quality = 150;
    values.width = -5;
    values.format = ConvertFormatAppEnum::avif;
    EXPECT_EQ(runnerArguments(A::convertAndResize, values),
              (IntentRunnerArguments{OutputFormat::avif, 72, -5, false, 150.0}));
}

TEST(ConversionActions, PresetsGiveTheirFormatResolutionAndQuality) {
    // Only the preset changes between rows, and it alone decides the format, dpi and quality that
    // reach the runner.
    ActionParameterValues values = defaultParameterValues(A::convertWithPreset);
    const std::vector<std::pair<PresetAppEnum, IntentRunnerArguments>> rows = {
        {PresetAppEnum::forWeb, {OutputFormat::webp, 72, 0, true, 82.0}},
        {PresetAppEnum::bestQuality, {OutputFormat::jpeg, 300, 0, true, 95.0}},
        {PresetAppEnum::saveSpace, {OutputFormat::heic, 72, 0, true, 75.0}},
    };
    for (const auto& [preset, expected] : rows) {
        values.preset = preset;
        EXPECT_EQ(runnerArguments(A::convertWithPreset, values), expected);
    }
    values.preset = PresetAppEnum::bestQuality;
    // The dialog names the preset by its identifier, not its display name.
    EXPECT_EQ(actionDialog(A::convertWithPreset, values, 1), "Converted 1 image with best_quality preset");
    EXPECT_EQ(actionDialog(A::convertWithPreset, values, 3), "Converted 3 images with best_quality preset");
}

TEST(ConversionActions, CatalogueHasTheEightShortcutsInOrder) {
    // Each row holds the id, short title, spoken phrase and symbol, in catalogue order.
    const std::vector<std::vector<std::string>> expected = {
        {"convert-images", "Convert Images", "Convert images with Ketro Convert", "photo.stack"},
        {"convert-with-preset", "Convert with Preset", "Apply preset with Ketro Convert",
         "arrow.2.squarepath"},
        {"convert-to-webp", "Convert to WebP", "Convert to WebP with Ketro Convert", "photo"},
        {"convert-to-jpeg", "Convert to JPEG", "Convert to JPEG with Ketro Convert", "photo"},
        {"convert-to-png", "Convert to PNG", "Convert to PNG with Ketro Convert", "photo"},
        {"resize-images", "Resize Images", "Resize images with Ketro Convert",
         "arrow.up.left.and.arrow.down.right"},
        {"convert-and-resize", "Convert and Resize", "Convert and resize with Ketro Convert",
         "arrow.2.squarepath"},
        {"optimize-for-web", "Optimize for Web", "Optimize for web with Ketro Convert", "globe"},
    };
    ASSERT_EQ(conversionActions().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ConversionActionInfo& info = conversionActions()[i];
        // Each action's enum value equals its place in the catalogue.
        EXPECT_EQ(static_cast<std::size_t>(info.action), i);
        EXPECT_EQ(info.id, expected[i][0]);
        EXPECT_EQ(info.shortTitle, expected[i][1]);
        EXPECT_EQ(spokenPhrase(info), expected[i][2]);
        EXPECT_EQ(info.symbol, expected[i][3]);
        EXPECT_EQ(actionForId(info.id), info.action);
    }
    // Lookup by id is case-sensitive.
    EXPECT_EQ(actionForId("Convert-Images"), std::nullopt);
}

TEST(ConversionActions, ParametersAndSummariesAreDeclaredPerAction) {
    const ConversionActionInfo& resize = actionInfo(A::resizeImages);
    // Resize takes exactly two parameters, width first; format is one of them but quality is not.
    ASSERT_EQ(resize.parameters.size(), 2u);
    EXPECT_EQ(resize.parameters[0].parameter, ActionParameter::width);
    EXPECT_EQ(resize.parameters[0].title, "Width (px)");
    EXPECT_EQ(resize.parameters[0].description, "Output width in pixels. Height scales proportionally.");
    // Summaries mark parameter slots with ${name}.
    EXPECT_EQ(resize.summary, "Resize ${images} to ${width}px width as ${format}");
    EXPECT_TRUE(takesParameter(A::resizeImages, ActionParameter::format));
    EXPECT_FALSE(takesParameter(A::resizeImages, ActionParameter::quality));
    EXPECT_FALSE(takesParameter(A::optimizeForWeb, ActionParameter::width));
    const ConversionActionInfo& convert = actionInfo(A::convertImages);
    // Quality is listed before dpi.
    ASSERT_EQ(convert.listedBelow.size(), 2u);
    EXPECT_EQ(convert.listedBelow[0], ActionParameter::quality);
    EXPECT_EQ(convert.listedBelow[1], ActionParameter::dpi);
    EXPECT_EQ(actionInfo(A::convertWithPreset).summary, "Convert ${images} with ${preset} preset");
}

TEST(ChoiceLists, FormatsAndPresetsByRawValue) {
    const std::vector<std::tuple<std::string, std::string, OutputFormat>> formats = {
        {"jpeg", "JPEG", OutputFormat::jpeg},
        {"png", "PNG", OutputFormat::png},
        {"heic", "HEIC", OutputFormat::heic},
        {"webp", "WebP", OutputFormat::webp},
        {"avif", "AVIF", OutputFormat::avif},
        {"tiff8", "TIFF 8-bit", OutputFormat::tiff8},
        {"tiff16", "TIFF 16-bit", OutputFormat::tiff16},
    };
    // The format cases come in the same order as the table, so index i pairs each case with its
    // row.
    const auto cases = allCases<ConvertFormatAppEnum>();
    ASSERT_EQ(cases.size(), formats.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [raw, display, output] = formats[i];
        EXPECT_EQ(rawValue(cases[i]), raw);
        EXPECT_EQ(displayName(cases[i]), display);
        EXPECT_EQ(toOutputFormat(cases[i]), output);
        // The display name is the raw value of the output format of the same name.
        EXPECT_EQ(rawValue(output), display);
    }
    const auto presets = allCases<PresetAppEnum>();
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(rawValue(presets[0]), "for_web");
    EXPECT_EQ(displayName(presets[1]), "Best Quality");
    EXPECT_EQ(rawValue(presets[2]), "save_space");
    // Only raw values parse: display names, unknown formats and the empty string give nullopt.
    for (const char* bad : {"TIFF 8-bit", "JPEG", "jxl", ""}) {
        EXPECT_EQ(fromRawValue<ConvertFormatAppEnum>(bad), std::nullopt) << bad;
    }
    // Preset lookup takes the snake_case form only, so camel case is refused.
    EXPECT_EQ(fromRawValue<PresetAppEnum>("forWeb"), std::nullopt);
    EXPECT_EQ(fromRawValue<PresetAppEnum>("best_quality"), PresetAppEnum::bestQuality);
}

}  // namespace
}  // namespace ketro
