/*
 * Checks moving presets in and out of PresetStore as JSON: exportData and importData directly, the
 * file flows exportPresets and importPresets driven by scripted dialogs, and the limits on size,
 * nesting, count and text length. The fixture gives each test a settings file in a scratch folder
 * and a store over it; tests compare the store's list and pins and, after waitForSaves, what the
 * settings hold. An import either takes the whole file or changes nothing.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "presets/preset_bundle.h"
#include "presets/preset_file_dialogs.h"
#include "presets/preset_file_flows.h"
#include "presets/preset_list_codec.h"
#include "presets/preset_store.h"
#include "presets/preset_text_limits.h"
#include "presets_test_support.h"
#include "settings/settings_keys.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

using testing::fullPreset;
using testing::minimalPreset;
using testing::ScratchFolder;

// Passes the length explicitly so every byte of the text, valid UTF-8 or not, is copied.
QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The bare JSON array form, as the settings store it, rather than the bundle object.
std::string arrayText(const std::vector<UserPreset>& presets) {
    return encodePresetList(presets).value();
}

/// Answers the dialogs with fixed choices and records what was proposed.
class AnsweringDialogs final : public PresetFileDialogs {
  public:
    // Records each proposed name and answers with the preset location; an empty answer acts as a
    // cancelled dialog.
    std::optional<std::filesystem::path> chooseExportLocation(std::string_view proposedName) override {
        proposedNames.emplace_back(proposedName);
        return exportLocation;
    }
    std::optional<std::filesystem::path> chooseImportFile() override {
        // Counts how often the flow asks for a file.
        ++importQuestions;
        return importFile;
    }

    std::optional<std::filesystem::path> exportLocation;
    std::optional<std::filesystem::path> importFile;
    std::vector<std::string> proposedNames;
    int importQuestions = 0;
};

class PresetBundleTest : public ::testing::Test {
  protected:
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    PresetStore store{settings, {}};
};

TEST_F(PresetBundleTest, ExportThenImportKeepsOrderPinsAndGainsNoDuplicates) {
    const std::vector<UserPreset> presets{fullPreset("A"), minimalPreset("B"), minimalPreset("C")};
    ASSERT_TRUE(store.setPresets(presets));
    // Pins the middle preset so re-import can be seen to keep pins.
    ASSERT_TRUE(store.togglePin(presets[1].id));

    const QByteArray exported = store.exportData().value();
    const nlohmann::json document = nlohmann::json::parse(exported.toStdString());
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document.size(), 1U);
    EXPECT_EQ(document.at("presets").size(), 3U);
    EXPECT_EQ(document.at("presets")[0].at("name"), "A");
    EXPECT_TRUE(exported.contains("\n  \"presets\""));  // pretty-printed

    // The same three ids again: all three are counted, but each replaces itself in place, so
    // order, content and pins stay the same.
    EXPECT_EQ(store.importData(exported), 3);
    EXPECT_EQ(store.presets(), presets);
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{presets[1].id});
}

TEST_F(PresetBundleTest, NewPresetsAreAppendedUnpinnedAndSavedOnce) {
    const UserPreset existing = minimalPreset("Existing");
    ASSERT_TRUE(store.setPresets({existing}));
    ASSERT_TRUE(store.togglePin(existing.id));
    const std::vector<UserPreset> incoming{fullPreset("X"), minimalPreset("Y")};
    int listChanges = 0;
    QObject::connect(&store, &PresetStore::presetsChanged, [&listChanges] { ++listChanges; });

    // The two new ids are appended after the existing one, in file order.
    EXPECT_EQ(store.importData(bytesOf(PresetBundle{incoming}.encode().value())), 2);
    const std::vector<UserPreset> expected{existing, incoming[0], incoming[1]};
    EXPECT_EQ(store.presets(), expected);
    // One import emits presetsChanged once, however many presets it adds.
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{existing.id});
    // Lets the pending save finish before the settings are read back.
    store.waitForSaves();
    const std::optional<QByteArray> stored = settings.bytesValue(settings_keys::userPresets);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(decodePresetList(stored->toStdString()), expected);
}

TEST_F(PresetBundleTest, BareArrayAsStoredIsAccepted) {
    const std::vector<UserPreset> incoming{minimalPreset("A"), fullPreset("B")};
    // A bare array, the stored form, is read like a bundle.
    EXPECT_EQ(store.importData(bytesOf(arrayText(incoming))), 2);
    EXPECT_EQ(store.presets(), incoming);
}

TEST_F(PresetBundleTest, SameIdTwiceEndsAsOnePresetWithTheLaterSettingsAtTheFirstPlace) {
    const UserPreset before = minimalPreset("Before");
    UserPreset old = minimalPreset("Old");
    ASSERT_TRUE(store.setPresets({before, old}));

    UserPreset first = fullPreset("First");
    UserPreset second = minimalPreset("Second");
    second.id = first.id;
    UserPreset replacing = fullPreset("Replacing");
    replacing.id = old.id;
    const UserPreset fresh = minimalPreset("Fresh");

    // Store holds Before and Old; replacing takes Old's place, first and second share an id so
    // second's settings sit where first came in, and fresh follows: Before, Replacing, Second,
    // Fresh, with all 4 entries counted.
    EXPECT_EQ(store.importData(bytesOf(PresetBundle{{first, replacing, fresh, second}}.encode().value())), 4);
    const std::vector<UserPreset> expected{before, replacing, second, fresh};
    EXPECT_EQ(store.presets(), expected);
}

TEST_F(PresetBundleTest, RejectedFilesChangeAndWriteNothing) {
    nlohmann::json missingFormat =
        presetListJson(std::vector<UserPreset>{minimalPreset("A"), minimalPreset("B")}).value();
    // Only the second element lacks format, so a file with one bad entry is refused as a whole.
    missingFormat[1].erase("format");
    std::string overflowing = arrayText({minimalPreset("Huge")});
    const std::string quality = "\"jpegQuality\":77.0";
    ASSERT_NE(overflowing.find(quality), std::string::npos) << overflowing;
    // 1e400 is beyond the range of a double; the assertion above first makes sure the text to
    // replace is present.
    overflowing.replace(overflowing.find(quality), quality.size(), "\"jpegQuality\":1e400");

    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"not JSON", "presets"},
        {"empty file", ""},
        {"empty bundle", R"({"presets": []})"},
        {"empty array", "[]"},
        {"object without presets", R"({"items": []})"},
        {"presets not an array", R"({"presets": {}})"},
        {"a text", R"("presets")"},
        {"an array of numbers", "[1, 2]"},
        {"one element lacks format", nlohmann::json{{"presets", missingFormat}}.dump()},
        {"bare array with one bad element", missingFormat.dump()},
        {"a number too large for a double", overflowing},
        {"invalid UTF-8", "[\"\xff\"]"},
    };
    const UserPreset kept = minimalPreset("Kept");
    ASSERT_TRUE(store.setPresets({kept}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refusal returns 0, keeps the list and leaves both settings keys absent, so a
        // refused import saves nothing.
        EXPECT_EQ(store.importData(bytesOf(c.bytes)), 0);
        EXPECT_EQ(store.presets(), std::vector<UserPreset>{kept});
        store.waitForSaves();
        EXPECT_FALSE(settings.contains(settings_keys::userPresets));
        EXPECT_FALSE(settings.contains(settings_keys::userPresetsPinned));
    }
    // After every refusal the store still saves what it holds.
    store.save();
    store.waitForSaves();
    EXPECT_EQ(decodePresetList(settings.bytesValue(settings_keys::userPresets).value().toStdString()),
              std::vector<UserPreset>{kept});
}

/// Files beyond the import's limits are refused with a message that says why, before their presets
/// are decoded (the size even before the file is read), and nothing changes.
TEST_F(PresetBundleTest, FilesBeyondTheLimitsAreRefusedWithTheReason) {
    const UserPreset kept = minimalPreset("Kept");
    ASSERT_TRUE(store.setPresets({kept}));
    const std::string element = minimalPreset("P").toJson().dump();
    std::string tooMany = "[";
    // Runs up to index equal to kMaxBundlePresets, so the array has one element over the limit.
    for (std::size_t index = 0; index <= kMaxBundlePresets; ++index) {
        tooMany += (index == 0 ? "" : ",") + element;
    }
    tooMany += "]";
    const std::size_t depth = 5'000'000;
    // Five million opening brackets inside the presets array, matched by as many closing ones.
    const std::string tooDeep = R"({"presets": [)" + std::string(depth, '[') + std::string(depth, ']') + "]}";
    // kMaxPresetNameLength x characters plus one y: one character over.
    UserPreset longName = minimalPreset(std::string(kMaxPresetNameLength, 'x') + "y");
    // Every text is capped, not only the name: a huge caption or icon name would make the settings
    // file, and every start that reads it, huge.
    UserPreset longCaption = fullPreset("Caption");
    longCaption.metadata->caption = std::string(kMaxPresetTextLength + 1, 'c');
    UserPreset longIcon = minimalPreset("Icon");
    longIcon.icon = std::string(kMaxPresetIdentifierLength + 1, 'i');

    struct Case {
        const char* name;
        std::string bytes;
        std::uintmax_t sparseSize;
        const char* message;
    };
    const std::vector<Case> cases{
        {"too large", "", kMaxBundleBytes + 1, "Nothing imported: the file is larger than 64 MB"},
        {"too deep", tooDeep, 0, "Nothing imported: the file is nested too deeply"},
        {"too many", tooMany, 0, "Nothing imported: the file holds more than 10000 presets"},
        {"name too long", PresetBundle{{longName}}.encode().value(), 0,
         "Nothing imported: a preset's name is longer than 1000 characters"},
        {"caption too long", PresetBundle{{minimalPreset("A"), longCaption}}.encode().value(), 0,
         "Nothing imported: a preset's caption is longer than 10000 characters"},
        {"icon name too long", PresetBundle{{longIcon}}.encode().value(), 0,
         "Nothing imported: a preset's icon name is longer than 1000 characters"},
    };
    AnsweringDialogs dialogs;
    dialogs.importFile = scratch / "import.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeText(*dialogs.importFile, c.bytes);
        if (c.sparseSize > 0) {
            // Only the size case grows the file, sparsely, to one byte over kMaxBundleBytes; its
            // content is never read.
            std::filesystem::resize_file(*dialogs.importFile, c.sparseSize);
        }
        // The file flow returns the message the user sees, naming the first limit broken.
        EXPECT_EQ(importPresets(store, dialogs), QString::fromUtf8(c.message));
        EXPECT_EQ(store.presets(), std::vector<UserPreset>{kept});
        store.waitForSaves();
        EXPECT_FALSE(settings.contains(settings_keys::userPresets));
        if (c.sparseSize == 0) {
            // The same bytes through importData are refused too; the size case is skipped since
            // its bytes exist only in the file.
            EXPECT_EQ(store.importData(bytesOf(c.bytes)), 0);
        }
    }

    // At the limits a file is taken: 1000 characters of two bytes each, every text at its limit,
    // 10000 presets in one file.
    UserPreset longest = minimalPreset("");
    // Each é is two bytes in UTF-8, so this name is 1000 characters but 2000 bytes and must still
    // pass.
    for (std::size_t index = 0; index < kMaxPresetNameLength; ++index) {
        longest.name += "\u00e9";
    }
    // Back to exactly their limits.
    longCaption.metadata->caption.pop_back();
    longIcon.icon.pop_back();
    EXPECT_EQ(store.importData(bytesOf(PresetBundle{{longest, longCaption, longIcon}}.encode().value())), 3);
    // Emptied first so the coming 10000 stay within the store's total cap.
    ASSERT_TRUE(store.setPresets({}));
    std::vector<UserPreset> most(kMaxBundlePresets, minimalPreset("P"));
    for (UserPreset& preset : most) {
        // Fresh ids, since copies sharing one id would merge into a single preset on import.
        preset.id = Uuid::random();
    }
    EXPECT_EQ(store.importData(bytesOf(PresetBundle{most}.encode().value())), 10000);
    EXPECT_EQ(store.presets().size(), kMaxBundlePresets);
}

/// Each text field has its limit, in characters (not bytes), and only a text beyond it is named.
TEST(PresetTextLimits, EachTextFieldIsCheckedAgainstItsLimit) {
    using Edit = std::function<void(UserPreset&, std::size_t)>;
    // Builds a text of length characters, each two bytes, so a byte-counting check would trip at
    // half the limit.
    const auto text = [](std::size_t length) {
        std::string made;
        for (std::size_t index = 0; index < length; ++index) {
            made += "\u00e9";  // two bytes, one character
        }
        return made;
    };
    const struct {
        const char* field;
        std::size_t limit;
        Edit edit;
    } cases[] = {
        {"name", kMaxPresetNameLength, [&](UserPreset& p, std::size_t n) { p.name = text(n); }},
        {"icon name", kMaxPresetIdentifierLength, [&](UserPreset& p, std::size_t n) { p.icon = text(n); }},
        {"CMYK profile id", kMaxPresetIdentifierLength,
         [&](UserPreset& p, std::size_t n) { p.cmykProfileID = text(n); }},
        {"custom RGB profile id", kMaxPresetIdentifierLength,
         [&](UserPreset& p, std::size_t n) { p.customRGBProfileID = text(n); }},
        {"watermark text", kMaxPresetTextLength,
         [&](UserPreset& p, std::size_t n) { p.watermark->text = text(n); }},
        {"watermark font name", kMaxPresetIdentifierLength,
         [&](UserPreset& p, std::size_t n) { p.watermark->fontName = text(n); }},
        {"copyright", kMaxPresetTextLength,
         [&](UserPreset& p, std::size_t n) { p.metadata->copyright = text(n); }},
        {"author", kMaxPresetTextLength, [&](UserPreset& p, std::size_t n) { p.metadata->author = text(n); }},
        {"caption", kMaxPresetTextLength,
         [&](UserPreset& p, std::size_t n) { p.metadata->caption = text(n); }},
        {"name template", kMaxPresetTextLength,
         [&](UserPreset& p, std::size_t n) { p.customTemplate = text(n); }},
        {"output folder path", kMaxPresetPathLength,
         [&](UserPreset& p, std::size_t n) { p.outputFolderPath = text(n); }},
        {"name token", kMaxPresetIdentifierLength,
         [&](UserPreset& p, std::size_t n) { p.enabledTokenKeys->back() = text(n); }},
        {"list of name tokens", kMaxPresetTokenKeys,
         [](UserPreset& p, std::size_t n) {
             // For this field the limit is a number of entries, not characters.
             p.enabledTokenKeys = std::vector<std::string>(n, "{original}");
         }},
    };
    // A full preset with every text in range reports nothing.
    EXPECT_EQ(firstOverlongText(fullPreset("Full")), std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        UserPreset preset = fullPreset("Full");
        // At the limit nothing is reported; one over, the field's name and its limit are.
        c.edit(preset, c.limit);
        EXPECT_EQ(firstOverlongText(preset), std::nullopt);
        c.edit(preset, c.limit + 1);
        const std::optional<OverlongPresetText> overlong = firstOverlongText(preset);
        ASSERT_TRUE(overlong.has_value());
        EXPECT_EQ(overlong->field, c.field);
        EXPECT_EQ(overlong->limit, c.limit);
    }
    EXPECT_EQ((OverlongPresetText{"list of name tokens", 100, true}).description(),
              "list of name tokens has more than 100 entries");
}

/// The store takes at most 10000 presets however many files bring them; a list stored before that
/// limit existed is kept whole and only refused growth.
TEST_F(PresetBundleTest, TheStoredTotalIsCappedAcrossImports) {
    const auto freshPresets = [](std::size_t count) {
        std::vector<UserPreset> presets(count, minimalPreset("P"));
        for (UserPreset& preset : presets) {
            preset.id = Uuid::random();
        }
        return presets;
    };
    // 6000 fresh presets, well under the 10000 cap.
    const std::vector<UserPreset> first = freshPresets(6000);
    AnsweringDialogs dialogs;
    dialogs.importFile = scratch / "first.json";
    testing::writeText(*dialogs.importFile, PresetBundle{first}.encode().value());
    EXPECT_EQ(importPresets(store, dialogs), QStringLiteral("Imported 6000"));

    dialogs.importFile = scratch / "second.json";
    testing::writeText(*dialogs.importFile, PresetBundle{freshPresets(6000)}.encode().value());
    // 6000 stored plus 6000 new would be 12000, so the whole file is refused.
    EXPECT_EQ(
        importPresets(store, dialogs),
        QStringLiteral("Nothing imported: with this file you would have 12000 presets, more than the 10000 "
                       "that can be kept"));
    EXPECT_EQ(store.presets(), first);
    store.waitForSaves();
    EXPECT_EQ(decodePresetList(settings.bytesValue(settings_keys::userPresets).value().toStdString())->size(),
              6000U);

    // Presets that replace stored ones do not count again: up to exactly 10000 is taken.
    std::vector<UserPreset> fill = freshPresets(4000);
    // 4000 new ids plus the 6000 already stored: the repeats replace, so the total becomes 6000 +
    // 4000 = 10000, and the import counts all 10000 entries.
    fill.insert(fill.end(), first.begin(), first.end());
    EXPECT_EQ(store.importData(bytesOf(PresetBundle{fill}.encode().value())), 10000);
    EXPECT_EQ(store.presets().size(), PresetStore::maxStoredPresets);
    // At the cap one more new preset is refused.
    EXPECT_EQ(store.importData(bytesOf(PresetBundle{freshPresets(1)}.encode().value())), 0);
    EXPECT_EQ(store.presets().size(), PresetStore::maxStoredPresets);
}

TEST_F(PresetBundleTest, AStoreBeyondTheLimitFromAnEarlierVersionIsKeptWholeAndDoesNotGrow) {
    std::vector<UserPreset> stored(12000, minimalPreset("Old"));
    for (UserPreset& preset : stored) {
        preset.id = Uuid::random();
    }
    // Written straight into settings, so the store loads 12000 presets, more than imports allow.
    settings.setBytes(settings_keys::userPresets, bytesOf(encodePresetList(stored).value()));
    PresetStore loaded(settings, {});
    ASSERT_EQ(loaded.presets(), stored);
    EXPECT_FALSE(loaded.acceptsPresetCount(12001));
    EXPECT_EQ(
        PresetStore::limitReachedMessage(12000),
        QStringLiteral("You have 12000 presets, more than the 10000 that can be kept. Delete some to add "
                       "more."));

    // New presets are refused; the ones it holds can still be replaced, edited and deleted.
    EXPECT_EQ(loaded.importData(bytesOf(PresetBundle{{minimalPreset("New")}}.encode().value())), 0);
    UserPreset replaced = stored[5];
    replaced.name = "Replaced";
    // Replacing stored[5] adds no preset, so it is taken even above the cap.
    EXPECT_EQ(loaded.importData(bytesOf(PresetBundle{{replaced}}.encode().value())), 1);
    EXPECT_EQ(loaded.presets()[5].name, "Replaced");
    replaced.name = "Edited";
    EXPECT_TRUE(loaded.update(replaced));
    loaded.deletePreset(stored[0].id);
    // Deleting brings the count to 11999, still over the cap, and the saved list matches.
    EXPECT_EQ(loaded.presets().size(), 11999U);
    loaded.waitForSaves();
    EXPECT_EQ(decodePresetList(settings.bytesValue(settings_keys::userPresets).value().toStdString())->size(),
              11999U);
}

TEST_F(PresetBundleTest, ExportFlowWritesTheChosenFileAtomicallyOrNothing) {
    const std::vector<UserPreset> presets{fullPreset("A")};
    ASSERT_TRUE(store.setPresets(presets));
    AnsweringDialogs dialogs;

    exportPresets(store, dialogs);  // cancelled
    // A cancelled choice still proposed the default name and wrote nothing beside the settings
    // file.
    EXPECT_EQ(dialogs.proposedNames, std::vector<std::string>{"Ketro Presets.json"});
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"settings.json"});

    dialogs.exportLocation = scratch / "missing" / "out.json";
    exportPresets(store, dialogs);  // the write fails silently
    // The missing parent folder is not created either.
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));

    const std::filesystem::path target = scratch / "Ketro Presets.json";
    testing::writeText(target, "earlier file");
    dialogs.exportLocation = target;
    exportPresets(store, dialogs);
    EXPECT_EQ(testing::readText(target), store.exportData().value().toStdString());
    // The earlier file is overwritten with the export and only the two expected entries remain, so
    // no temporary file is left behind.
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"Ketro Presets.json", "settings.json"}));
}

TEST_F(PresetBundleTest, ImportFlowReportsTheCountOrNothingImported) {
    AnsweringDialogs dialogs;
    EXPECT_EQ(importPresets(store, dialogs), std::nullopt);  // cancelled

    dialogs.importFile = scratch / "does-not-exist.json";
    // An unreadable file yields no message, unlike a readable file with no presets.
    EXPECT_EQ(importPresets(store, dialogs), std::nullopt);
    dialogs.importFile = scratch.path();  // a folder cannot be read as a file
    EXPECT_EQ(importPresets(store, dialogs), std::nullopt);

    dialogs.importFile = scratch / "empty.json";
    testing::writeText(*dialogs.importFile, R"({"presets": []})");
    EXPECT_EQ(importPresets(store, dialogs), QString("Nothing imported"));

    const std::vector<UserPreset> incoming{minimalPreset("A"), minimalPreset("B"), fullPreset("C")};
    dialogs.importFile = scratch / "three.json";
    testing::writeText(*dialogs.importFile, PresetBundle{incoming}.encode().value());
    EXPECT_EQ(importPresets(store, dialogs), QString("Imported 3"));
    EXPECT_EQ(store.presets(), incoming);
    // Five importPresets calls above, each asking for a file once.
    EXPECT_EQ(dialogs.importQuestions, 5);
}

}  // namespace
}  // namespace ketro
