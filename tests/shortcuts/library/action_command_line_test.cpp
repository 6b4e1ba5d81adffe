/*
 * Checks how parseActionCommandLine turns an argument list into an ActionCommandLineParse, which
 * holds either a parsed command (mode, action, parameter values, files and optional output folder)
 * or an error text. The cases cover options overriding each action's defaults, the rule that a
 * "--" or the first file ends the options, the exact wording of every usage error, and a list text
 * that follows the catalogue's order.
 */
#include "shortcuts/action_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ketro {
namespace {

// Takes the vector by value so each test can hand over a braced list of strings in place.
ActionCommandLineParse parse(std::vector<std::string> arguments) {
    return parseActionCommandLine(arguments);
}

TEST(ActionCommandLine, OptionsOverTheActionsDefaults) {
    // Both "--name value" and "--name=value" are accepted, and the "--" ends the options, so
    // "--not-an-option.jpg" after it is kept as a file.
    auto parsed = parse({"convert-images", "--format", "tiff16", "--quality=0", "--dpi", "500", "--", "a.png",
                         "--not-an-option.jpg"});
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->mode, ActionCommandLine::Mode::perform);
    EXPECT_EQ(parsed.command->action, ConversionAction::convertImages);
    EXPECT_EQ(parsed.command->values.format, ConvertFormatAppEnum::tiff16);
    // A quality of 0 is kept as given rather than replaced by the action's default.
    EXPECT_EQ(parsed.command->values.quality, 0);
    EXPECT_EQ(parsed.command->values.dpi, 500);
    EXPECT_EQ(parsed.command->files, (std::vector<std::filesystem::path>{"a.png", "--not-an-option.jpg"}));
    EXPECT_FALSE(parsed.command->outputFolder);

    // "-3" is taken as the value of --width, not as an option, and no range check rejects it;
    // format falls back to resize-images' own default, JPEG, and an output folder with no files
    // still parses.
    parsed = parse({"resize-images", "--output-dir", "out", "--width", "-3"});
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->values.width, -3);
    EXPECT_EQ(parsed.command->values.format, ConvertFormatAppEnum::jpeg);
    EXPECT_EQ(parsed.command->outputFolder, std::filesystem::path("out"));
    EXPECT_TRUE(parsed.command->files.empty());

    // With no options at all, the values are convert-and-resize's defaults: width 1920, WebP.
    parsed = parse({"convert-and-resize"});
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(parsed.command->values.width, 1920);
    EXPECT_EQ(parsed.command->values.format, ConvertFormatAppEnum::webp);

    // Presets are named by their snake_case raw values.
    parsed = parse({"convert-with-preset", "--preset", "save_space"});
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(parsed.command->values.preset, PresetAppEnum::saveSpace);

    // These flags stand in place of an action and need nothing after them.
    EXPECT_EQ(parse({"--list"}).command->mode, ActionCommandLine::Mode::list);
    EXPECT_EQ(parse({"--dbus-service"}).command->mode, ActionCommandLine::Mode::dbusService);
    EXPECT_EQ(parse({"--help"}).command->mode, ActionCommandLine::Mode::help);
    EXPECT_EQ(parse({"-h"}).command->mode, ActionCommandLine::Mode::help);
}

TEST(ActionCommandLine, TheFirstFileEndsTheOptions) {
    // A shell glob that meets a file named like an option hands it on as a file.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::filesystem::path>>> rows = {
        {{"convert-to-webp", "a.png", "--output-dir=..", "b.png"}, {"a.png", "--output-dir=..", "b.png"}},
        {{"convert-images", "a.png", "--format", "png"}, {"a.png", "--format", "png"}},
        {{"convert-images", "a.png", "--", "--quality=1"}, {"a.png", "--", "--quality=1"}},
        {{"convert-images", "--", "--", "b.png"}, {"--", "b.png"}},
    };
    // In every row the options after the first file never reach the values: format and quality
    // stay at the action's defaults and no output folder is set. Only a "--" met before any file
    // is dropped, so the last row keeps its second "--" as a file.
    for (const auto& [arguments, files] : rows) {
        const ActionCommandLineParse parsed = parseActionCommandLine(arguments);
        ASSERT_TRUE(parsed.command) << parsed.error;
        EXPECT_EQ(parsed.command->files, files);
        EXPECT_FALSE(parsed.command->outputFolder);
        const ActionParameterValues defaults = defaultParameterValues(parsed.command->action);
        EXPECT_EQ(parsed.command->values.format, defaults.format);
        EXPECT_EQ(parsed.command->values.quality, defaults.quality);
    }
}

TEST(ActionCommandLine, UsageErrors) {
    // Each row pins the exact message: an option the action does not take is told apart from an
    // unknown one, a display name such as "TIFF 8-bit" is not a format value, a number too big to
    // fit or an empty one is refused, and "--output-dir=" with nothing after it is an error.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{}, "no action given"},
        {{"convert"}, "unknown action \"convert\""},
        {{"--list", "x"}, "--list takes no further arguments"},
        {{"--help", "convert-images"}, "--help takes no further arguments"},
        {{"convert-to-webp", "--width", "100"}, "the action convert-to-webp takes no option --width"},
        {{"convert-to-webp", "--quality=90"}, "the action convert-to-webp takes no option --quality"},
        {{"resize-images", "--preset", "for_web"}, "the action resize-images takes no option --preset"},
        {{"convert-images", "--colour", "red"}, "unknown option --colour"},
        {{"convert-images", "--format"}, "option --format needs a value"},
        {{"convert-images", "--format", "TIFF 8-bit"},
         "unknown format \"TIFF 8-bit\" (one of jpeg, png, heic, webp, avif, tiff8, tiff16)"},
        {{"convert-images", "--format", "jxl"},
         "unknown format \"jxl\" (one of jpeg, png, heic, webp, avif, tiff8, tiff16)"},
        {{"convert-with-preset", "--preset", "forWeb"},
         "unknown preset \"forWeb\" (one of for_web, best_quality, save_space)"},
        {{"convert-images", "--quality", "85.5"}, "--quality needs a whole number, not \"85.5\""},
        {{"resize-images", "--width", "99999999999999999999"},
         "--width needs a whole number, not \"99999999999999999999\""},
        {{"resize-images", "--width", ""}, "--width needs a whole number, not \"\""},
        {{"convert-images", "--output-dir="}, "option --output-dir needs a folder"},
    };
    for (const auto& [arguments, error] : rows) {
        const ActionCommandLineParse parsed = parseActionCommandLine(arguments);
        EXPECT_FALSE(parsed.command);
        EXPECT_EQ(parsed.error, error);
    }
}

TEST(ActionCommandLine, ListShowsIdShortTitleAndPhraseInCatalogueOrder) {
    // Walks the catalogue and, for each action, finds the line that starts with its id followed by
    // a space.
    const std::string list = actionListText();
    std::size_t position = 0;
    for (const ConversionActionInfo& info : conversionActions()) {
        // The search starts where the previous line ended, so a line that appears earlier in the
        // text than the catalogue places it is not found and the test fails.
        const std::size_t line = list.find(std::string(info.id) + " ", position);
        ASSERT_NE(line, std::string::npos) << info.id;
        const std::size_t end = list.find('\n', line);
        const std::string text = list.substr(line, end - line);
        EXPECT_NE(text.find(info.shortTitle), std::string::npos);
        // The phrase must close the line, after the short title.
        EXPECT_TRUE(text.ends_with(spokenPhrase(info)));
        position = end;
    }
}

}  // namespace
}  // namespace ketro
