/*
 * Checks the suggestion chips offered for the current queue. For each kind of source file,
 * suggestionPresets must give fixed ids, titles, subtitles, icons and palettes, and applying a
 * chip may set only the output format and the JPEG quality on the ConversionViewModel. Files go
 * through a PresetsHarness view model, and each test waits for them to be added before reading
 * sourceMode. The last test checks that each palette constant rounds to the listed 8-bit sRGB
 * colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presets/suggestion_preset.h"
#include "presets_test_support.h"
#include "support/added_files.h"

namespace ketro {
namespace {

using testing::turnEventLoop;

// One chip as the tests expect it: its id and text, the format and quality that applying it should
// set, and its palette constant.
struct Expected {
    std::string id;
    std::string title;
    std::string subtitle;
    OutputFormat format;
    double quality;
    const SuggestionPalette* palette;
};

struct ModeCase {
    const char* name;
    std::vector<std::filesystem::path> files;
    SourceMode mode;
    std::vector<Expected> suggestions;
};

// A raw queue and an empty queue share these three JPEG chips.
std::vector<Expected> jpegForRawOrEmpty() {
    return {
        {"web", "For Web", "JPEG 85% · fits any screen", OutputFormat::jpeg, 85, &kBluePalette},
        {"quality", "Best Quality", "JPEG 95% · maximum detail", OutputFormat::jpeg, 95, &kAmberPalette},
        {"space", "Save Space", "JPEG 75% · smallest file", OutputFormat::jpeg, 75, &kGreenPalette},
    };
}

// The two chips offered for a queue of one non-JPEG kind; label is the source kind as the subtitle
// shows it.
std::vector<Expected> singleFormat(const std::string& label) {
    return {
        {"web", "For Web", label + " → JPEG · universal", OutputFormat::jpeg, 85, &kBluePalette},
        {"modern", "Modern", label + " → WebP · 30% smaller", OutputFormat::webp, 85, &kGreenPalette},
    };
}

// Gathers the nine colours in the order of SuggestionPalette's members, so a chip's colours
// compare with a palette constant in one step.
SuggestionPalette paletteOf(const Preset& preset) {
    return {preset.fillColor, preset.lightBg,    preset.lightBorder, preset.lightText,  preset.lightSubtext,
            preset.darkBg,    preset.darkBorder, preset.darkText,    preset.darkSubtext};
}

TEST(SuggestionPresetTest, SuggestionsFollowTheKindOfTheQueue) {
    const std::vector<Expected> jpegSources{
        {"web", "For Web", "JPEG → WebP · 30% smaller", OutputFormat::webp, 85, &kBluePalette},
        {"quality", "Keep Quality", "JPEG → JPEG · minimal loss", OutputFormat::jpeg, 95, &kAmberPalette},
        {"space", "Save Space", "JPEG → JPEG · reduce size", OutputFormat::jpeg, 70, &kGreenPalette},
    };
    // In every case the expected label is the first file's extension in capitals: .tif gives TIF
    // and .HEIF gives HEIF. A queue that mixes PNG and JPEG gets no chips.
    const std::vector<ModeCase> cases{
        {"empty queue", {}, SourceMode::empty, jpegForRawOrEmpty()},
        {"raw", {"/p/a.CR3", "/p/b.nef"}, SourceMode::raw, jpegForRawOrEmpty()},
        {"jpeg", {"/p/a.jpeg", "/p/b.JPG"}, SourceMode::jpeg, jpegSources},
        {"png", {"/p/a.png"}, SourceMode::png, singleFormat("PNG")},
        {"tif before tiff", {"/p/scan.tif", "/p/b.tiff"}, SourceMode::tiff, singleFormat("TIF")},
        {"heic named HEIF", {"/p/a.HEIF", "/p/b.heic"}, SourceMode::heic, singleFormat("HEIF")},
        {"webp", {"/p/a.webp"}, SourceMode::webp, singleFormat("WEBP")},
        {"avif in mixed case", {"/p/a.Avif"}, SourceMode::avif, singleFormat("AVIF")},
        {"mixed", {"/p/a.png", "/p/b.jpg"}, SourceMode::mixed, {}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PresetsHarness harness;
        ConversionViewModel& model = *harness.model;
        ASSERT_TRUE(addFilesAndWait(model, c.files));
        ASSERT_EQ(model.sourceMode(), c.mode);
        // Resize and target size are switched on first, so the checks after apply show that a chip
        // leaves them alone.
        model.setResizeEnabled(true);
        model.setTargetSizeEnabled(true);

        const std::vector<Preset> suggestions = suggestionPresets(model);
        ASSERT_EQ(suggestions.size(), c.suggestions.size());
        for (std::size_t index = 0; index < suggestions.size(); ++index) {
            const Preset& got = suggestions[index];
            const Expected& want = c.suggestions[index];
            SCOPED_TRACE(want.id);
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.title, want.title);
            EXPECT_EQ(got.subtitle, want.subtitle);
            EXPECT_TRUE(paletteOf(got) == *want.palette);

            // Before each apply, the format and quality are set to values no chip uses, so that
            // each chip's own writes show.
            model.setSelectedFormat(OutputFormat::avif);
            model.setJpegQuality(50);
            got.apply(model);
            EXPECT_EQ(model.selectedFormat(), want.format);
            EXPECT_EQ(model.jpegQuality(), want.quality);
            EXPECT_TRUE(model.resizeEnabled());
            EXPECT_TRUE(model.targetSizeEnabled());
        }
    }
}

TEST(SuggestionPresetTest, ChipIconsByKind) {
    const std::vector<ConversionItem> none;
    std::vector<std::string> icons;
    // This overload takes a mode and the queue's items directly, and an empty item list is enough
    // here. Raw gives three icons and PNG gives two.
    for (const Preset& preset : suggestionPresets(SourceMode::raw, none)) {
        icons.push_back(preset.icon);
    }
    for (const Preset& preset : suggestionPresets(SourceMode::png, none)) {
        icons.push_back(preset.icon);
    }
    EXPECT_EQ(icons, (std::vector<std::string>{"globe", "star", "archivebox", "globe", "sparkles"}));
}

TEST(SuggestionPresetTest, ApplyingWritesTheFormatThenTheQualityAndNothingElse) {
    testing::PresetsHarness harness;
    ConversionViewModel& model = *harness.model;
    std::vector<std::string> writes;
    QObject::connect(&model, &ConversionViewModel::selectedFormatChanged,
                     [&writes] { writes.push_back("format"); });
    QObject::connect(&model, &ConversionViewModel::jpegQualityChanged,
                     [&writes] { writes.push_back("quality"); });
    QObject::connect(&model, &ConversionViewModel::tiffCompressionChanged,
                     [&writes] { writes.push_back("tiff"); });
    QObject::connect(&model, &ConversionViewModel::resizeEnabledChanged,
                     [&writes] { writes.push_back("resize"); });
    // turnEventLoop lets queued follow-ups run, so a late write of any other watched setting would
    // also be recorded.
    applySuggestion(model, OutputFormat::webp, 70);
    turnEventLoop();
    EXPECT_EQ(writes, (std::vector<std::string>{"format", "quality"}));
}

// WebP sources are not offered WebP output, yet the "Modern" chip selects it; the format check that
// follows the next queue change puts JPEG back.
TEST(SuggestionPresetTest, ModernOnAWebpQueueSelectsWebpUntilTheQueueChanges) {
    testing::PresetsHarness harness;
    ConversionViewModel& model = *harness.model;
    ASSERT_TRUE(addFilesAndWait(model, std::vector<std::filesystem::path>{"/p/a.webp"}));
    const std::vector<Preset> suggestions = suggestionPresets(model);
    ASSERT_EQ(suggestions.size(), 2U);
    EXPECT_EQ(suggestions[1].subtitle, "WEBP → WebP · 30% smaller");

    suggestions[1].apply(model);
    // After the format follow-up has run, WebP is still selected for this queue.
    turnEventLoop();
    EXPECT_EQ(model.selectedFormat(), OutputFormat::webp);

    // Adding another WebP file keeps the mode but runs the format check again, which replaces WebP
    // with JPEG.
    ASSERT_TRUE(addFilesAndWait(model, std::vector<std::filesystem::path>{"/p/b.webp"}));
    EXPECT_EQ(model.sourceMode(), SourceMode::webp);
    EXPECT_EQ(model.selectedFormat(), OutputFormat::jpeg);
}

// The components are the colours' exact values; each must round to its 8-bit colour.
TEST(SuggestionPresetTest, PaletteComponentsMatchTheirEightBitColours) {
    const auto hexOf = [](const SrgbColor& color) {
        // Rounds a component between 0 and 1 to the nearest value from 0 to 255; a red of 24/255
        // gives 24, which is 0x18.
        const auto byte = [](float component) {
            return static_cast<unsigned>(std::lround(component * 255.0F));
        };
        // Packs the three bytes as 0xRRGGBB: red 0x18, green 0x5F and blue 0xA5 give 0x185FA5.
        return (byte(color.red) << 16U) | (byte(color.green) << 8U) | byte(color.blue);
    };
    const auto hexes = [&hexOf](const SuggestionPalette& p) {
        return std::vector<unsigned>{hexOf(p.fillColor),  hexOf(p.lightBg),      hexOf(p.lightBorder),
                                     hexOf(p.lightText),  hexOf(p.lightSubtext), hexOf(p.darkBg),
                                     hexOf(p.darkBorder), hexOf(p.darkText),     hexOf(p.darkSubtext)};
    };
    EXPECT_EQ(hexes(kBluePalette), (std::vector<unsigned>{0x185FA5, 0xE6F1FB, 0xB5D4F4, 0x185FA5, 0x378ADD,
                                                          0x0D2137, 0x185FA5, 0x85B7EB, 0x5F97D2}));
    EXPECT_EQ(hexes(kAmberPalette), (std::vector<unsigned>{0x854F0B, 0xFAEEDA, 0xFAC775, 0x854F0B, 0xBA7517,
                                                           0x2A1A05, 0x854F0B, 0xFAC775, 0xEF9F27}));
    EXPECT_EQ(hexes(kGreenPalette), (std::vector<unsigned>{0x0F6E56, 0xE1F5EE, 0x9FE1CB, 0x0F6E56, 0x1D9E75,
                                                           0x0E2205, 0x3B6E11, 0xC0C498, 0x97C459}));
}

}  // namespace
}  // namespace ketro
