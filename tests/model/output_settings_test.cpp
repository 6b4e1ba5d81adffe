/*
 * Tests the settings model and the presets captured from it. A table of one-field changes drives a
 * round trip: OutputSettings through presetFromSettings, toJson and fromJson, then back through
 * settingsWithPresetApplied onto the defaults. Further tests fix which keys a preset omits, what
 * absent keys do when applied, and how the profile check decides whether a stored profile id is
 * taken. The last tests trace the target-size arithmetic, its truncation and clamping, and the
 * switches behind resolution and resize.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/output_settings.h"
#include "model/preset_settings.h"

namespace ketro {
namespace {

/// One setting changed away from its default, so that a dropped or swapped field shows.
struct FieldChange {
    // Printed with failures so the broken field can be named.
    const char* name;
    std::function<void(OutputSettings&)> change;
};

// Each change moves one field away from its default, and the nested watermark and metadata members
// count as single entries. The table is built once and reused by two tests.
const std::vector<FieldChange>& presetFieldChanges() {
    static const std::vector<FieldChange> changes{
        {"format", [](OutputSettings& s) { s.format = OutputFormat::avif; }},
        {"jpegQuality", [](OutputSettings& s) { s.jpegQuality = 61.5; }},
        {"tiffBitDepth", [](OutputSettings& s) { s.tiffBitDepth = 16; }},
        {"tiffCompression", [](OutputSettings& s) { s.tiffCompression = TIFFCompression::zip; }},
        {"dpiEnabled", [](OutputSettings& s) { s.dpiEnabled = true; }},
        {"dpiValue", [](OutputSettings& s) { s.dpiValue = 240; }},
        {"resizeEnabled", [](OutputSettings& s) { s.resizeEnabled = true; }},
        {"resizeLongEdge", [](OutputSettings& s) { s.resizeLongEdge = 2048; }},
        {"resizeShortEdge", [](OutputSettings& s) { s.resizeShortEdge = 1365; }},
        {"resizeUnit", [](OutputSettings& s) { s.resizeUnit = ResizeUnit::cm; }},
        {"targetSizeEnabled", [](OutputSettings& s) { s.targetSizeEnabled = true; }},
        {"targetSizeValue", [](OutputSettings& s) { s.targetSizeValue = 750; }},
        {"targetSizeUnit", [](OutputSettings& s) { s.targetSizeUnit = TargetSizeUnit::kb; }},
        {"colorProfile", [](OutputSettings& s) { s.colorProfile = OutputColorProfile::adobeRGB; }},
        {"lossless", [](OutputSettings& s) { s.lossless = true; }},
        {"progressive", [](OutputSettings& s) { s.progressive = true; }},
        {"matchCameraLook", [](OutputSettings& s) { s.matchCameraLook = true; }},
        {"jpegChroma444", [](OutputSettings& s) { s.jpegChroma444 = true; }},
        {"pngHighBitDepth", [](OutputSettings& s) { s.pngHighBitDepth = true; }},
        {"jxlForce8", [](OutputSettings& s) { s.jxlForce8 = true; }},
        {"cmykProfileID", [](OutputSettings& s) { s.cmykProfileID = "imported.press.icc"; }},
        {"cmykRelativeColorimetric", [](OutputSettings& s) { s.cmykRelativeColorimetric = true; }},
        {"customRGBProfileID", [](OutputSettings& s) { s.customRGBProfileID = "imported.paper.icc"; }},
        {"watermark",
         [](OutputSettings& s) {
             s.watermark.isEnabled = true;
             s.watermark.text = "(c) W";
             s.watermark.imageData = std::vector<std::uint8_t>{1, 2, 3};
         }},
        {"metadata",
         [](OutputSettings& s) {
             s.metadata.copyright = "C";
             s.metadata.removeGPS = true;
         }},
    };
    return changes;
}

// A profile check that accepts every id, so stored profile ids are always applied.
bool knowsEveryProfile(const std::string& /*id*/) {
    return true;
}

TEST(PresetSettingsTest, EveryFieldTravelsThroughAStoredPresetToItsOwnField) {
    for (const FieldChange& field : presetFieldChanges()) {
        OutputSettings chosen;
        field.change(chosen);
        // A change equal to the default would make this field's run prove nothing.
        ASSERT_NE(chosen, OutputSettings{}) << field.name << " must differ from the default";

        const UserPreset captured = presetFromSettings(chosen, "Web", "globe");
        // Through the stored form too, so the JSON keys are part of the round trip.
        const UserPreset stored = UserPreset::fromJson(captured.toJson());
        EXPECT_EQ(stored, captured) << field.name;
        // Applying onto the defaults must restore exactly the chosen settings. A field dropped
        // from the preset, or written into another field, shows up as a difference here.
        EXPECT_EQ(settingsWithPresetApplied(OutputSettings{}, stored, knowsEveryProfile), chosen)
            << field.name;
    }
}

TEST(PresetSettingsTest, ACapturedPresetHasNoNamingOrFolderKeys) {
    OutputSettings chosen;
    chosen.outputFolder = std::filesystem::path("/photos/out");
    const UserPreset preset = presetFromSettings(chosen, "Print", "printer");
    EXPECT_EQ(preset.name, "Print");
    EXPECT_EQ(preset.icon, "printer");
    // Each capture gets a fresh id, even from the same settings, name and icon.
    EXPECT_NE(preset.id, presetFromSettings(chosen, "Print", "printer").id);
    const nlohmann::json json = preset.toJson();
    for (const char* key :
         {"customTemplateEnabled", "customTemplate", "enabledTokenKeys", "outputFolderPath"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    // The optional keys are still written when they hold their default values.
    for (const char* key : {"lossless", "jpegChroma444", "cmykProfileID", "watermark", "metadata"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
}

// Starts from settings with every listed field changed and applies a preset missing the optional
// keys.
TEST(PresetSettingsTest, AbsentKeysKeepTheCurrentValueExceptTheThreeThatTurnOff) {
    OutputSettings current;
    for (const FieldChange& field : presetFieldChanges()) {
        field.change(current);
    }
    current.outputFolder = std::filesystem::path("/out");

    // A preset holding only the seventeen required keys, with the defaults' values.
    nlohmann::json json = presetFromSettings(OutputSettings{}, "Bare", "slider.horizontal.3").toJson();
    for (const char* key :
         {"lossless", "progressive", "matchCameraLook", "jpegChroma444", "pngHighBitDepth", "jxlForce8",
          "cmykProfileID", "cmykRelativeColorimetric", "customRGBProfileID", "watermark", "metadata"}) {
        json.erase(key);
    }
    // fromJson accepts a preset lacking the optional keys.
    const UserPreset bare = UserPreset::fromJson(json);

    // The required keys overwrite the current values with the preset's default values. Of the
    // removed keys, lossless, progressive and matchCameraLook turn off, while the rest, and the
    // output folder, keep their current values.
    OutputSettings expected = current;
    const OutputSettings defaults;
    expected.format = defaults.format;
    expected.jpegQuality = defaults.jpegQuality;
    expected.tiffBitDepth = defaults.tiffBitDepth;
    expected.tiffCompression = defaults.tiffCompression;
    expected.dpiEnabled = defaults.dpiEnabled;
    expected.dpiValue = defaults.dpiValue;
    expected.resizeEnabled = defaults.resizeEnabled;
    expected.resizeLongEdge = defaults.resizeLongEdge;
    expected.resizeShortEdge = defaults.resizeShortEdge;
    expected.resizeUnit = defaults.resizeUnit;
    expected.targetSizeEnabled = defaults.targetSizeEnabled;
    expected.targetSizeValue = defaults.targetSizeValue;
    expected.targetSizeUnit = defaults.targetSizeUnit;
    expected.colorProfile = defaults.colorProfile;
    expected.lossless = false;
    expected.progressive = false;
    expected.matchCameraLook = false;
    EXPECT_EQ(settingsWithPresetApplied(current, bare, knowsEveryProfile), expected);
}

// The CMYK id is unknown to the check, so the current one stays; the custom RGB id is known and is
// taken.
TEST(PresetSettingsTest, AProfileIDTheStoreDoesNotKnowKeepsTheCurrentChoice) {
    OutputSettings chosen;
    chosen.cmykProfileID = "imported.gone.icc";
    chosen.customRGBProfileID = "imported.paper.icc";
    const UserPreset preset = presetFromSettings(chosen, "P", "i");

    OutputSettings current;
    current.cmykProfileID = "bundled.swop";
    current.customRGBProfileID = "imported.old.icc";
    const auto knowsPaper = [](const std::string& id) { return id == "imported.paper.icc"; };
    const OutputSettings applied = settingsWithPresetApplied(current, preset, knowsPaper);
    EXPECT_EQ(applied.cmykProfileID, "bundled.swop");
    EXPECT_EQ(applied.customRGBProfileID, "imported.paper.icc");
    // Without a check nothing is known.
    EXPECT_EQ(settingsWithPresetApplied(current, preset, {}).customRGBProfileID, "imported.old.icc");
}

// Bytes are the value times 1024 for KB or 1024² for MB: 500 KB is 512000, 1.5 MB is 1572864, and
// 1500/1024 KB comes back as exactly 1500. Switched off, negative, infinite or NaN gives nothing,
// while zero is kept as 0.
TEST(OutputSettingsTest, TargetFileSizeInBytes) {
    struct Case {
        bool enabled;
        double value;
        TargetSizeUnit unit;
        std::optional<std::int64_t> bytes;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The last two cases mark the overflow edge: (2^43 - 1) MB is 2^63 - 2^20 =
    // 9223372036853727232 bytes, just inside int64.
    const Case cases[] = {
        {false, 500, TargetSizeUnit::kb, std::nullopt},
        {true, 500, TargetSizeUnit::kb, 512'000},
        {true, 2, TargetSizeUnit::mb, 2'097'152},
        {true, 1.5, TargetSizeUnit::mb, 1'572'864},
        {true, 1500.0 / 1024, TargetSizeUnit::kb, 1500},
        {true, 0, TargetSizeUnit::mb, 0},
        {true, -1, TargetSizeUnit::kb, std::nullopt},
        {true, inf, TargetSizeUnit::kb, std::nullopt},
        {true, std::nan(""), TargetSizeUnit::kb, std::nullopt},
        {true, 8'796'093'022'208.0, TargetSizeUnit::mb, std::nullopt},  // 2^43 MB = 2^63 bytes
        {true, 8'796'093'022'207.0, TargetSizeUnit::mb, 9'223'372'036'853'727'232},
    };
    for (const Case& c : cases) {
        OutputSettings s;
        s.targetSizeEnabled = c.enabled;
        s.targetSizeValue = c.value;
        s.targetSizeUnit = c.unit;
        EXPECT_EQ(s.targetFileSize(), c.bytes) << c.value;
    }
}

// The whole value truncates toward zero, turns NaN into 0 and saturates at the int64 limits
// instead of failing.
TEST(OutputSettingsTest, TargetSizeWholeValueTruncatesAndClamps) {
    const auto whole = [](double value) {
        OutputSettings s;
        s.targetSizeValue = value;
        return s.targetSizeWholeValue();
    };
    EXPECT_EQ(whole(500), 500);
    EXPECT_EQ(whole(1.9), 1);
    EXPECT_EQ(whole(-1.9), -1);
    EXPECT_EQ(whole(std::nan("")), 0);
    EXPECT_EQ(whole(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(whole(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(whole(9'007'199'254'740'992.0), 9'007'199'254'740'992);  // 2^53, still exact
}

// A resolution is reported only once its switch is on. Resizing needs its switch and a nonzero
// short edge, so a zero edge turns it off again.
TEST(OutputSettingsTest, ResolutionAndResizeReadTheirSwitches) {
    OutputSettings s;
    EXPECT_EQ(s.chosenDpi(), std::nullopt);
    s.dpiEnabled = true;
    s.dpiValue = 240;
    EXPECT_EQ(s.chosenDpi(), 240.0);

    s.resizeLongEdge = 1920;
    s.resizeShortEdge = 1080;
    EXPECT_FALSE(s.resizesImage());
    s.resizeEnabled = true;
    EXPECT_TRUE(s.resizesImage());
    s.resizeShortEdge = 0;
    EXPECT_FALSE(s.resizesImage());
}

}  // namespace
}  // namespace ketro
