#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "presets/preset_bundle.h"
#include "presets/preset_file_dialogs.h"
#include "presets/preset_file_flows.h"
#include "presets/preset_list_codec.h"
#include "presets/preset_store.h"
#include "presets_test_support.h"
#include "settings/settings_keys.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

using testing::fullPreset;
using testing::minimalPreset;
using testing::ScratchFolder;

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string arrayText(const std::vector<UserPreset>& presets) {
    return encodePresetList(presets).value();
}

/// Answers the dialogs with fixed choices and records what was proposed.
class AnsweringDialogs final : public PresetFileDialogs {
  public:
    std::optional<std::filesystem::path> chooseExportLocation(std::string_view proposedName) override {
        proposedNames.emplace_back(proposedName);
        return exportLocation;
    }
    std::optional<std::filesystem::path> chooseImportFile() override {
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
    ASSERT_TRUE(store.togglePin(presets[1].id));

    const QByteArray exported = store.exportData().value();
    const nlohmann::json document = nlohmann::json::parse(exported.toStdString());
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document.size(), 1U);
    EXPECT_EQ(document.at("presets").size(), 3U);
    EXPECT_EQ(document.at("presets")[0].at("name"), "A");
    EXPECT_TRUE(exported.contains("\n  \"presets\""));  // pretty-printed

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

    EXPECT_EQ(store.importData(bytesOf(PresetBundle{incoming}.encode().value())), 2);
    const std::vector<UserPreset> expected{existing, incoming[0], incoming[1]};
    EXPECT_EQ(store.presets(), expected);
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{existing.id});
    const std::optional<QByteArray> stored = settings.bytesValue(settings_keys::userPresets);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(decodePresetList(stored->toStdString()), expected);
}

TEST_F(PresetBundleTest, BareArrayAsStoredIsAccepted) {
    const std::vector<UserPreset> incoming{minimalPreset("A"), fullPreset("B")};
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

    EXPECT_EQ(store.importData(bytesOf(PresetBundle{{first, replacing, fresh, second}}.encode().value())), 4);
    const std::vector<UserPreset> expected{before, replacing, second, fresh};
    EXPECT_EQ(store.presets(), expected);
}

TEST_F(PresetBundleTest, RejectedFilesChangeAndWriteNothing) {
    nlohmann::json missingFormat =
        presetListJson(std::vector<UserPreset>{minimalPreset("A"), minimalPreset("B")}).value();
    missingFormat[1].erase("format");
    std::string overflowing = arrayText({minimalPreset("Huge")});
    const std::string quality = "\"jpegQuality\":77.0";
    ASSERT_NE(overflowing.find(quality), std::string::npos) << overflowing;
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
        EXPECT_EQ(store.importData(bytesOf(c.bytes)), 0);
        EXPECT_EQ(store.presets(), std::vector<UserPreset>{kept});
        EXPECT_FALSE(settings.contains(settings_keys::userPresets));
        EXPECT_FALSE(settings.contains(settings_keys::userPresetsPinned));
    }
    // After every refusal the store still saves what it holds.
    store.save();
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
    for (std::size_t index = 0; index <= kMaxBundlePresets; ++index) {
        tooMany += (index == 0 ? "" : ",") + element;
    }
    tooMany += "]";
    const std::size_t depth = 5'000'000;
    const std::string tooDeep = R"({"presets": [)" + std::string(depth, '[') + std::string(depth, ']') + "]}";
    UserPreset longName = minimalPreset(std::string(kMaxPresetNameLength, 'x') + "y");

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
         "Nothing imported: a preset name is longer than 1000 characters"},
    };
    AnsweringDialogs dialogs;
    dialogs.importFile = scratch / "import.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeText(*dialogs.importFile, c.bytes);
        if (c.sparseSize > 0) {
            std::filesystem::resize_file(*dialogs.importFile, c.sparseSize);
        }
        EXPECT_EQ(importPresets(store, dialogs), QString::fromUtf8(c.message));
        EXPECT_EQ(store.presets(), std::vector<UserPreset>{kept});
        EXPECT_FALSE(settings.contains(settings_keys::userPresets));
        if (c.sparseSize == 0) {
            EXPECT_EQ(store.importData(bytesOf(c.bytes)), 0);
        }
    }

    // At the limits a file is taken: 1000 characters of two bytes each, 10000 presets.
    UserPreset longest = minimalPreset("");
    for (std::size_t index = 0; index < kMaxPresetNameLength; ++index) {
        longest.name += "\u00e9";
    }
    EXPECT_EQ(store.importData(bytesOf(PresetBundle{{longest}}.encode().value())), 1);
    std::vector<UserPreset> most(kMaxBundlePresets, minimalPreset("P"));
    for (UserPreset& preset : most) {
        preset.id = Uuid::random();
    }
    EXPECT_EQ(store.importData(bytesOf(PresetBundle{most}.encode().value())), 10000);
    EXPECT_EQ(store.presets().size(), 2U + kMaxBundlePresets);
}

TEST_F(PresetBundleTest, ExportFlowWritesTheChosenFileAtomicallyOrNothing) {
    const std::vector<UserPreset> presets{fullPreset("A")};
    ASSERT_TRUE(store.setPresets(presets));
    AnsweringDialogs dialogs;

    exportPresets(store, dialogs);  // cancelled
    EXPECT_EQ(dialogs.proposedNames, std::vector<std::string>{"Ketro Presets.json"});
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"settings.json"});

    dialogs.exportLocation = scratch / "missing" / "out.json";
    exportPresets(store, dialogs);  // the write fails silently
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));

    const std::filesystem::path target = scratch / "Ketro Presets.json";
    testing::writeText(target, "earlier file");
    dialogs.exportLocation = target;
    exportPresets(store, dialogs);
    EXPECT_EQ(testing::readText(target), store.exportData().value().toStdString());
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"Ketro Presets.json", "settings.json"}));
}

TEST_F(PresetBundleTest, ImportFlowReportsTheCountOrNothingImported) {
    AnsweringDialogs dialogs;
    EXPECT_EQ(importPresets(store, dialogs), std::nullopt);  // cancelled

    dialogs.importFile = scratch / "does-not-exist.json";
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
    EXPECT_EQ(dialogs.importQuestions, 5);
}

}  // namespace
}  // namespace ketro
