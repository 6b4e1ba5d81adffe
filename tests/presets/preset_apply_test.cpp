/*
 * Checks how PresetStore::apply writes a preset into the ConversionViewModel and how makePreset
 * captures one back. The fixture holds a presets harness with its model and settings, a profile
 * list read from a CMYKProfiles folder in the scratch area, and a store whose profile check asks
 * that list, so only ids the list contains count as known. Tests put the model into a known state,
 * apply a preset, then compare the model, its settings, its name tokens and, after a turn of the
 * event loop, its delayed format follow-up.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/output_profile_list.h"
#include "model/preset_settings.h"
#include "presets/preset_store.h"
#include "presets_test_support.h"
#include "settings/settings_keys.h"
#include "support/added_files.h"

namespace ketro {
namespace {

using testing::fullPreset;
using testing::minimalPreset;
using testing::turnEventLoop;

// Collects the enabled flag of each name token in the model's order, so all token states compare
// in one assertion.
std::vector<bool> tokenFlags(const ConversionViewModel& model) {
    std::vector<bool> flags;
    for (const NameToken& token : model.nameTokens()) {
        flags.push_back(token.enabled);
    }
    return flags;
}

class PresetApplyTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so harness, declared first, exists before its
    // scratch path is read here; moving profiles above harness would read an unbuilt object.
    PresetApplyTest() : profiles(harness.scratch.path() / "CMYKProfiles") {}

    /// Puts every setting a preset may leave alone into a state no preset of these tests has.
    void setDistinctState() {
        ConversionViewModel& model = *harness.model;
        model.setLossless(true);
        model.setProgressive(true);
        model.setMatchCameraLook(true);
        model.setJpegChroma444(true);
        model.setPngHighBitDepth(true);
        model.setJxlForce8(true);
        model.setCmykRelativeColorimetric(true);
        WatermarkSettings watermark;
        watermark.text = "Current";
        model.setWatermarkSettings(watermark);
        MetadataSettings metadata;
        metadata.author = "Current";
        model.setMetadataSettings(metadata);
        model.setCustomTemplateEnabled(true);
        model.setCustomTemplate("current");
        model.setOutputFolder(std::filesystem::path("/chosen/folder"));
    }

    testing::PresetsHarness harness;
    OutputProfileList profiles;
    // The store counts a profile id as known only when the profile list contains it; apply skips
    // unknown ids, as ProfileIdsAreWrittenOnlyWhenTheProfileStoreKnowsThem checks.
    PresetStore store{harness.settings, [this](const std::string& id) { return profiles.contains(id); }};
};

TEST_F(PresetApplyTest, ApplyThenCaptureGivesBackEverySetting) {
    UserPreset preset = fullPreset();
    preset.customRGBProfileID = std::string(kBundledProfileID);  // the only profile this store knows
    store.apply(preset, *harness.model);
    // Lets the view model's event-loop reaction to the new format run before capturing, so the
    // capture sees the settled state.
    turnEventLoop();

    const UserPreset captured = PresetStore::makePreset(*harness.model, preset.name, preset.icon);
    UserPreset expected = preset;
    // makePreset mints a new id each time, so the expected preset borrows the captured id and
    // every other field must equal the applied one.
    expected.id = captured.id;
    EXPECT_EQ(captured, expected);
    EXPECT_NE(captured.id, preset.id);
}

TEST_F(PresetApplyTest, CaptureNeverTakesTheOutputFolderAndGivesFreshIds) {
    // A folder is set so that leaving it out of the capture is observable.
    harness.model->setOutputFolder(std::filesystem::path("/chosen/folder"));
    const UserPreset first = PresetStore::makePreset(*harness.model, "One", "globe");
    const UserPreset second = PresetStore::makePreset(*harness.model, "One", "globe");
    EXPECT_FALSE(first.outputFolderPath.has_value());
    EXPECT_NE(first.id, second.id);
    // Apart from the id, two captures of the same model are equal.
    UserPreset sameId = second;
    sameId.id = first.id;
    EXPECT_EQ(sameId, first);
    EXPECT_EQ(first.name, "One");
    EXPECT_EQ(first.icon, "globe");
    // A fresh model has only the {original} token on, so that is the one key captured.
    EXPECT_EQ(first.enabledTokenKeys, std::vector<std::string>{"{original}"});
}

TEST_F(PresetApplyTest, EveryTokenOffIsCapturedAsAnEmptyListAndAppliedBack) {
    std::vector<NameToken> tokens = harness.model->nameTokens();
    for (NameToken& token : tokens) {
        token.enabled = false;
    }
    harness.model->setNameTokens(tokens);
    const UserPreset captured = PresetStore::makePreset(*harness.model, "None", "star");
    // A present but empty list is how every token off is told apart from an absent list, which
    // apply treats as leaving tokens alone.
    ASSERT_TRUE(captured.enabledTokenKeys.has_value());
    EXPECT_TRUE(captured.enabledTokenKeys->empty());

    testing::PresetsHarness other;
    store.apply(captured, *other.model);
    // Applied to a fresh harness, whose {original} token starts on, the empty list turns all four
    // tokens off.
    EXPECT_EQ(tokenFlags(*other.model), (std::vector<bool>{false, false, false, false}));
}

TEST_F(PresetApplyTest, AbsentAndPresentOptionalFields) {
    struct Case {
        const char* name;
        std::function<void(UserPreset&)> edit;
        std::function<void(const ConversionViewModel&)> expect;
    };
    // Each case starts from setDistinctState and edits minimalPreset: with no optional field,
    // lossless, progressive and camera look turn off while the other optional settings keep their
    // values; with every field set to the opposite, each is written; a preset's output folder is
    // never applied.
    const std::vector<Case> cases{
        {"absent: lossless, progressive and camera look turn off, the rest stays", [](UserPreset&) {},
         [](const ConversionViewModel& m) {
             EXPECT_FALSE(m.lossless());
             EXPECT_FALSE(m.progressive());
             EXPECT_FALSE(m.matchCameraLook());
             EXPECT_TRUE(m.jpegChroma444());
             EXPECT_TRUE(m.pngHighBitDepth());
             EXPECT_TRUE(m.jxlForce8());
             EXPECT_TRUE(m.cmykRelativeColorimetric());
             EXPECT_EQ(m.watermarkSettings().text, "Current");
             EXPECT_EQ(m.metadataSettings().author, "Current");
             EXPECT_TRUE(m.customTemplateEnabled());
             EXPECT_EQ(m.customTemplate(), "current");
             EXPECT_EQ(m.outputFolder(), std::filesystem::path("/chosen/folder"));
         }},
        {"present with the opposite values",
         [](UserPreset& p) {
             p.lossless = true;
             p.progressive = true;
             p.matchCameraLook = true;
             p.jpegChroma444 = false;
             p.pngHighBitDepth = false;
             p.jxlForce8 = false;
             p.cmykRelativeColorimetric = false;
             p.watermark = WatermarkSettings{};
             p.metadata = MetadataSettings{};
             p.customTemplateEnabled = false;
             p.customTemplate = "";
         },
         [](const ConversionViewModel& m) {
             EXPECT_TRUE(m.lossless());
             EXPECT_TRUE(m.progressive());
             EXPECT_TRUE(m.matchCameraLook());
             EXPECT_FALSE(m.jpegChroma444());
             EXPECT_FALSE(m.pngHighBitDepth());
             EXPECT_FALSE(m.jxlForce8());
             EXPECT_FALSE(m.cmykRelativeColorimetric());
             EXPECT_EQ(m.watermarkSettings(), WatermarkSettings{});
             EXPECT_EQ(m.metadataSettings(), MetadataSettings{});
             EXPECT_FALSE(m.customTemplateEnabled());
             EXPECT_EQ(m.customTemplate(), "");
         }},
        {"an output folder in the preset is never used",
         [](UserPreset& p) { p.outputFolderPath = "/somewhere/else"; },
         [](const ConversionViewModel& m) {
             EXPECT_EQ(m.outputFolder(), std::filesystem::path("/chosen/folder"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before every case, since the previous case's apply changed the model.
        setDistinctState();
        UserPreset preset = minimalPreset();
        c.edit(preset);
        store.apply(preset, *harness.model);
        // Required fields are always written.
        EXPECT_EQ(harness.model->selectedFormat(), OutputFormat::webp);
        EXPECT_EQ(harness.model->jpegQuality(), 77);
        EXPECT_EQ(harness.model->dpiValue(), 72);
        EXPECT_EQ(harness.model->targetSizeValue(), 3);
        EXPECT_EQ(harness.model->colorProfile(), OutputColorProfile::sRGB);
        c.expect(*harness.model);
    }
}

// The view model's path must end where the model's rule says, whichever optional keys a preset
// holds: every key alone, every key but one, none and all, each from a start with every optional
// setting on and from one with every setting off.
TEST_F(PresetApplyTest, TheViewModelEndsWhereTheModelRuleSays) {
    // Each entry writes one optional field; the two profile-id entries use one id the profile list
    // knows and one it does not.
    struct OptionalKey {
        const char* name;
        std::function<void(UserPreset&)> set;
    };
    const std::vector<OptionalKey> keys{
        {"lossless", [](UserPreset& p) { p.lossless = true; }},
        {"progressive", [](UserPreset& p) { p.progressive = false; }},
        {"matchCameraLook", [](UserPreset& p) { p.matchCameraLook = true; }},
        {"jpegChroma444", [](UserPreset& p) { p.jpegChroma444 = false; }},
        {"pngHighBitDepth", [](UserPreset& p) { p.pngHighBitDepth = true; }},
        {"jxlForce8", [](UserPreset& p) { p.jxlForce8 = false; }},
        {"cmykProfileID (known)", [](UserPreset& p) { p.cmykProfileID = std::string(kBundledProfileID); }},
        {"cmykRelativeColorimetric", [](UserPreset& p) { p.cmykRelativeColorimetric = true; }},
        {"customRGBProfileID (unknown)", [](UserPreset& p) { p.customRGBProfileID = "imported.gone.icc"; }},
        {"watermark",
         [](UserPreset& p) {
             WatermarkSettings watermark;
             watermark.isEnabled = true;
             watermark.text = "Preset";
             p.watermark = watermark;
         }},
        {"metadata",
         [](UserPreset& p) {
             MetadataSettings metadata;
             metadata.author = "Preset";
             p.metadata = metadata;
         }},
    };
    struct Case {
        std::string name;
        UserPreset preset;
    };
    std::vector<Case> cases;
    // Builds a minimal preset and runs the setter of every key whose index the predicate accepts.
    const auto presetWith = [&keys](const std::function<bool(std::size_t)>& present) {
        UserPreset preset = minimalPreset();
        for (std::size_t index = 0; index < keys.size(); ++index) {
            if (present(index)) {
                keys[index].set(preset);
            }
        }
        return preset;
    };
    cases.push_back({"no optional key", presetWith([](std::size_t) { return false; })});
    cases.push_back({"every optional key", presetWith([](std::size_t) { return true; })});
    // Two cases per key plus four fixed ones: with 11 keys that makes 26 cases, each run from two
    // starts, 52 comparisons.
    for (std::size_t key = 0; key < keys.size(); ++key) {
        cases.push_back({std::string("only ") + keys[key].name,
                         presetWith([key](std::size_t index) { return index == key; })});
        cases.push_back({std::string("all but ") + keys[key].name,
                         presetWith([key](std::size_t index) { return index != key; })});
    }
    // Every key set already gives a known CMYK id and an unknown RGB id; these two extra cases
    // make both ids known and both unknown.
    UserPreset bothKnown = presetWith([](std::size_t) { return true; });
    bothKnown.customRGBProfileID = std::string(kBundledProfileID);
    cases.push_back({"both profile ids known", bothKnown});
    UserPreset bothUnknown = presetWith([](std::size_t) { return true; });
    bothUnknown.cmykProfileID = "imported.gone.icc";
    cases.push_back({"both profile ids unknown", bothUnknown});

    // The on start uses imported profile ids, text in watermark, GPS removal and an output folder;
    // the off start uses the bundled CMYK id, no RGB id and no folder.
    const auto setStart = [this](bool on) {
        ConversionViewModel& model = *harness.model;
        model.setLossless(on);
        model.setProgressive(on);
        model.setMatchCameraLook(on);
        model.setJpegChroma444(on);
        model.setPngHighBitDepth(on);
        model.setJxlForce8(on);
        model.setCmykProfileID(on ? "imported.current.icc" : std::string(kBundledProfileID));
        model.setCmykRelativeColorimetric(on);
        model.setCustomRGBProfileID(on ? "imported.current-rgb.icc" : "");
        WatermarkSettings watermark;
        watermark.text = on ? "Current" : "";
        model.setWatermarkSettings(watermark);
        MetadataSettings metadata;
        metadata.removeGPS = on;
        model.setMetadataSettings(metadata);
        model.setOutputFolder(on ? std::optional(std::filesystem::path("/chosen/folder")) : std::nullopt);
    };
    const ProfileIDCheck knows = [this](const std::string& id) { return profiles.contains(id); };
    for (const Case& c : cases) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(c.name + (on ? ", from every setting on" : ", from every setting off"));
            setStart(on);
            // The expected settings come from the model-level rule settingsWithPresetApplied, run
            // on the settings as they stand before apply with the same id check the store uses, so
            // store and rule must agree.
            const OutputSettings expected =
                settingsWithPresetApplied(harness.model->outputSettings(), c.preset, knows);
            store.apply(c.preset, *harness.model);
            // Compared before the format follow-up, which is the view model's own later reaction.
            EXPECT_EQ(harness.model->outputSettings(), expected);
        }
    }
}

TEST_F(PresetApplyTest, TokenFlagsFollowTheListedKeysOnlyWhenAListIsPresent) {
    const std::vector<NameToken> before = harness.model->nameTokens();
    // A preset without a token list leaves every token as it was.
    store.apply(minimalPreset(), *harness.model);
    EXPECT_EQ(harness.model->nameTokens(), before);

    UserPreset preset = minimalPreset();
    preset.enabledTokenKeys = std::vector<std::string>{"{counter}", "{unknown}", "{camera}"};
    int writes = 0;
    // Counts nameTokensChanged to see how many token writes one apply makes.
    QObject::connect(harness.model.get(), &ConversionViewModel::nameTokensChanged, [&writes] { ++writes; });
    store.apply(preset, *harness.model);
    // Tokens whose key is listed turn on and all others off; {unknown} matches no token and is
    // ignored, and the two listed keys match the last two tokens.
    EXPECT_EQ(tokenFlags(*harness.model), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(writes, 4);  // one write per token
    // Only flags change: keys and labels keep their places, so the order of the listed keys does
    // not reorder tokens.
    for (std::size_t index = 0; index < before.size(); ++index) {
        EXPECT_EQ(harness.model->nameTokens()[index].key, before[index].key);
        EXPECT_EQ(harness.model->nameTokens()[index].label, before[index].label);
    }
}

TEST_F(PresetApplyTest, ProfileIdsAreWrittenOnlyWhenTheProfileStoreKnowsThem) {
    harness.model->setCmykProfileID(std::string(kBundledProfileID));
    // With these keys removed, any write by apply shows up as a key reappearing.
    harness.settings.remove(settings_keys::cmykProfileID);
    harness.settings.remove(settings_keys::customRGBProfileID);

    UserPreset unknown = minimalPreset();
    unknown.cmykProfileID = "imported.removed.icc";
    unknown.customRGBProfileID = "imported.removed-rgb.icc";
    // Neither id is in the profile list, so model and settings keep what they had.
    store.apply(unknown, *harness.model);
    EXPECT_EQ(harness.model->cmykProfileID(), kBundledProfileID);
    EXPECT_EQ(harness.model->customRGBProfileID(), "");
    EXPECT_FALSE(harness.settings.contains(settings_keys::cmykProfileID));
    EXPECT_FALSE(harness.settings.contains(settings_keys::customRGBProfileID));

    // A different CMYK id first, so the write of the known one is visible.
    harness.model->setCmykProfileID("imported.other.icc");
    UserPreset known = minimalPreset();
    known.cmykProfileID = std::string(kBundledProfileID);
    known.customRGBProfileID = std::string(kBundledProfileID);
    known.cmykRelativeColorimetric = true;
    store.apply(known, *harness.model);
    EXPECT_EQ(harness.model->cmykProfileID(), kBundledProfileID);
    EXPECT_EQ(harness.settings.stringValue(settings_keys::cmykProfileID), QString("bundled.swop"));
    EXPECT_EQ(harness.settings.stringValue(settings_keys::customRGBProfileID), QString("bundled.swop"));
    EXPECT_EQ(harness.settings.boolValue(settings_keys::cmykRelativeColorimetric), true);
}

TEST_F(PresetApplyTest, TiffCompressionIsSwappedOneEventLoopTurnAfterApply) {
    struct Case {
        OutputFormat format;
        TIFFCompression stored;
        TIFFCompression afterTurn;
    };
    // tiff8 with zip becomes lzw and tiff16 with lzw becomes zip; tiff8 with lzw and tiff16 with
    // none keep theirs, and png leaves zip as stored.
    const std::vector<Case> cases{
        {OutputFormat::tiff8, TIFFCompression::zip, TIFFCompression::lzw},
        {OutputFormat::tiff16, TIFFCompression::lzw, TIFFCompression::zip},
        {OutputFormat::tiff8, TIFFCompression::lzw, TIFFCompression::lzw},
        {OutputFormat::tiff16, TIFFCompression::none, TIFFCompression::none},
        {OutputFormat::png, TIFFCompression::zip, TIFFCompression::zip},
    };
    const std::vector<std::filesystem::path> files{"/photos/a.png", "/photos/b.png"};
    // Two items are added so the format follow-up can be seen on them; the extra turn lets the
    // adding settle before the cases run.
    ASSERT_TRUE(addFilesAndWait(*harness.model, files));
    turnEventLoop();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        UserPreset preset = minimalPreset();
        preset.format = c.format;
        preset.tiffCompression = c.stored;
        // The first item's format before apply, to show apply itself leaves items untouched.
        const OutputFormat previous = harness.model->items().front().outputFormat;
        store.apply(preset, *harness.model);
        // Nothing of the follow-up has happened when apply returns.
        EXPECT_EQ(harness.model->tiffCompression(), c.stored);
        EXPECT_EQ(harness.model->items().front().outputFormat, previous);
        // One turn runs the follow-up: compression swapped where the case says and every item
        // moved to the preset's format.
        turnEventLoop();
        EXPECT_EQ(harness.model->tiffCompression(), c.afterTurn);
        for (const ConversionItem& item : harness.model->items()) {
            EXPECT_EQ(item.outputFormat, c.format);
        }
    }
}

}  // namespace
}  // namespace ketro
