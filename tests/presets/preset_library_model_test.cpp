/*
 * Tests for naming, pinning, importing, exporting and editing user presets. The library tests
 * build a PresetStore over the harness settings, a ChosenFiles stub that answers the file dialogs,
 * and a PresetLibraryModel over both, then observe its text, state and Qt signals. The free editor
 * functions are checked as pure tables. The PresetEditorModel tests confirm edits straight into a
 * store over a scratch settings file. Saves may run later: tests that read back what was written
 * call waitForSaves first, and the large import waits for a signal.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "presets/preset_bundle.h"
#include "presets/preset_editor_model.h"
#include "presets/preset_file_dialogs.h"
#include "presets/preset_library_model.h"
#include "presets/preset_store.h"
#include "presets_test_support.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

using testing::fullPreset;
using testing::minimalPreset;
using testing::PresetsHarness;
using testing::ScratchFolder;

// Each name becomes a minimal preset, kept in the order given so the count and the taken names
// match the case table.
std::vector<UserPreset> named(std::initializer_list<const char*> names) {
    std::vector<UserPreset> presets;
    for (const char* name : names) {
        presets.push_back(minimalPreset(name));
    }
    return presets;
}

/// Answers the file dialogs with fixed choices.
class ChosenFiles final : public PresetFileDialogs {
  public:
    // Counting each call lets a test tell whether exporting got as far as asking for a location. A
    // null exportLocation answers like a cancelled dialog.
    std::optional<std::filesystem::path> chooseExportLocation(std::string_view /*proposedName*/) override {
        ++exportQuestions;
        return exportLocation;
    }
    // Left unset, importFile makes importPresets behave as if the user cancelled, as the first
    // import in ImportMessageFollowsTheLastReadFile relies on.
    std::optional<std::filesystem::path> chooseImportFile() override { return importFile; }

    std::optional<std::filesystem::path> exportLocation;
    std::optional<std::filesystem::path> importFile;
    int exportQuestions = 0;
};

// Traced cases: with three presets {"Web", "Preset 2", "Preset 4"}, the search starts at "Preset
// 4", finds it taken and answers "Preset 5". With {"Preset 3", "Preset 4", "Preset 6"}, it starts
// at 4, moves past it and stops at the free 5 before reaching 6. With two presets, "preset 3" and
// "Preset 3 " do not match "Preset 3" exactly, so 3 is free.
TEST(NextPresetName, StartsAfterTheCountAndSkipsTakenNames) {
    const struct {
        std::vector<UserPreset> presets;
        std::string expected;
    } cases[] = {
        {{}, "Preset 1"},
        {named({"Preset 1", "Preset 2"}), "Preset 3"},
        {named({"Preset 1", "Preset 3"}), "Preset 4"},
        {named({"Web", "Preset 2", "Preset 4"}), "Preset 5"},
        // Exact comparison: neither letter case nor spaces make a name taken.
        {named({"preset 3", "Preset 3 "}), "Preset 3"},
        {named({"Preset 3", "Preset 4", "Preset 6"}), "Preset 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextPresetName(c.presets), c.expected);
    }
}

// Members are built in declaration order, so harness, store and dialogs already exist when library
// takes references to them. The store's second argument is a callable that always returns true
// here.
class PresetLibraryModelTest : public ::testing::Test {
  protected:
    // Resets the store to count presets named P0, P1, … and pins the first pinned of them. Any
    // earlier pins are removed first, so table cases do not carry pins into each other.
    void storePresets(std::size_t count, std::size_t pinned) {
        // This walks a copy of the pinned ids, because each togglePin changes the store's own list
        // while the loop runs.
        for (const Uuid& id : std::vector<Uuid>(store.pinnedIDs())) {
            ASSERT_TRUE(store.togglePin(id));
        }
        std::vector<UserPreset> presets;
        for (std::size_t i = 0; i < count; ++i) {
            presets.push_back(minimalPreset("P" + std::to_string(i)));
        }
        ASSERT_TRUE(store.setPresets(presets));
        store.save();
        for (std::size_t i = 0; i < pinned; ++i) {
            ASSERT_TRUE(store.togglePin(presets[i].id));
        }
    }

    PresetsHarness harness;
    PresetStore store{harness.settings, [](const std::string&) { return true; }};
    ChosenFiles dialogs;
    PresetLibraryModel library{store, *harness.model, dialogs};
};

// The limit is 6 pins, and with suggestions on the bar shows only the first 3. The note appears
// only when suggestions are on and more than 3 are pinned. No pins means no count text. At 6,
// unpinned presets cannot be pinned and say why.
TEST_F(PresetLibraryModelTest, PinCountNoteAndPinButtonsFollowThePinLimit) {
    const struct {
        std::size_t pinned;
        bool suggestions;
        std::optional<QString> count;
        std::optional<QString> note;
        const char* unpinnedHelp;
        bool unpinnedEnabled;
    } cases[] = {
        {0, true, std::nullopt, std::nullopt, "Pin to bar", true},
        {3, true, QStringLiteral("3/6 pinned"), std::nullopt, "Pin to bar", true},
        {4, true, QStringLiteral("4/6 pinned"),
         QStringLiteral("Showing first 3 pinned on the bar. Turn off suggestions to show all 4."),
         "Pin to bar", true},
        {6, true, QStringLiteral("6/6 pinned"),
         QStringLiteral("Showing first 3 pinned on the bar. Turn off suggestions to show all 6."),
         "Max 6 pinned", false},
        {6, false, QStringLiteral("6/6 pinned"), std::nullopt, "Max 6 pinned", false},
        {4, false, QStringLiteral("4/6 pinned"), std::nullopt, "Pin to bar", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pinned) + (c.suggestions ? " on" : " off"));
        // Seven presets keep at least one unpinned even at the 6-pin limit.
        storePresets(7, c.pinned);
        store.setShowSuggestions(c.suggestions);
        EXPECT_EQ(library.pinnedCountText(), c.count);
        EXPECT_EQ(library.pinLimitNote(), c.note);
        // back() is P6, which is never pinned because at most six presets, counted from the front,
        // are pinned.
        const UserPreset& unpinned = store.presets().back();
        EXPECT_EQ(library.pinHelp(unpinned.id), QString::fromLatin1(c.unpinnedHelp));
        EXPECT_EQ(library.canTogglePin(unpinned.id), c.unpinnedEnabled);
        if (c.pinned > 0) {
            const UserPreset& pinned = store.presets().front();
            EXPECT_EQ(library.pinHelp(pinned.id), QStringLiteral("Unpin"));
            EXPECT_TRUE(library.canTogglePin(pinned.id));
        }
    }
}

// With 2 stored presets the draft is named "Preset 3", as nextPresetName gives. Its format comes
// from the current settings (avif), and its icon is the default. The store stays unchanged until
// the draft is confirmed.
TEST_F(PresetLibraryModelTest, SaveCurrentSettingsOpensTheEditorWithoutTouchingTheStore) {
    storePresets(2, 1);
    const std::vector<UserPreset> before = store.presets();
    harness.model->setSelectedFormat(OutputFormat::avif);
    int changes = 0;
    QObject::connect(&library, &PresetLibraryModel::editingChanged, [&changes] { ++changes; });

    library.saveCurrentSettings();
    ASSERT_TRUE(library.editing().has_value());
    EXPECT_TRUE(library.isNew());
    EXPECT_EQ(library.editing()->name, "Preset 3");
    EXPECT_EQ(library.editing()->icon, "slider.horizontal.3");
    EXPECT_EQ(library.editing()->format, OutputFormat::avif);
    EXPECT_EQ(store.presets(), before);

    library.endEditing();
    EXPECT_FALSE(library.editing().has_value());
    EXPECT_EQ(store.presets(), before);
    // editingChanged fired once when the draft opened and once when endEditing closed it.
    EXPECT_EQ(changes, 2);

    // Editing a stored preset opens an exact copy of it, not a new draft.
    library.edit(before[1]);
    EXPECT_FALSE(library.isNew());
    EXPECT_EQ(library.editing(), before[1]);
}

// A full store is refused before any draft opens: no editingChanged signal fires, and the limit
// text is shown through importMessage. Deleting one preset makes room again.
TEST_F(PresetLibraryModelTest, SaveCurrentSettingsInAFullStoreSaysSoInsteadOfOpeningTheEditor) {
    std::vector<UserPreset> full(PresetStore::maxStoredPresets, minimalPreset("P"));
    for (UserPreset& preset : full) {
        // The vector fill copies one preset and its id, so each copy gets its own random id to
        // make the presets distinct.
        preset.id = Uuid::random();
    }
    ASSERT_TRUE(store.setPresets(full));
    int changes = 0;
    QObject::connect(&library, &PresetLibraryModel::editingChanged, [&changes] { ++changes; });
    library.saveCurrentSettings();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(library.editing().has_value());
    EXPECT_EQ(library.importMessage(), PresetStore::limitReachedMessage(PresetStore::maxStoredPresets));

    store.deletePreset(full.front().id);
    library.saveCurrentSettings();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(library.editing().has_value());
}

// apply copies the preset's settings into the harness model and returns the id as uppercase
// uuidString text.
TEST_F(PresetLibraryModelTest, ApplyWritesTheSettingsAndAnswersTheUpperCaseId) {
    UserPreset preset = minimalPreset("Web");
    preset.format = OutputFormat::png;
    ASSERT_TRUE(store.setPresets({preset}));
    const std::string marker = library.apply(preset);
    EXPECT_EQ(marker, preset.id.uuidString());
    EXPECT_EQ(QString::fromStdString(marker), QString::fromStdString(marker).toUpper());
    EXPECT_EQ(harness.model->selectedFormat(), OutputFormat::png);
}

// The message reflects the last file that was actually read. A cancel or an unreadable file leaves
// the message as it was and emits nothing, so only two messages are recorded.
TEST_F(PresetLibraryModelTest, ImportMessageFollowsTheLastReadFile) {
    const std::filesystem::path bundle = harness.scratch.path() / "two.json";
    const std::filesystem::path empty = harness.scratch.path() / "empty.json";
    // The bundle is a JSON array of each preset's own toJson output.
    testing::writeText(
        bundle, "[" + minimalPreset("A").toJson().dump() + "," + minimalPreset("B").toJson().dump() + "]");
    testing::writeText(empty, "[]");
    std::vector<QString> shown;
    QObject::connect(&library, &PresetLibraryModel::importMessageChanged,
                     [&shown](const QString& message) { shown.push_back(message); });

    library.importPresets();  // cancelled
    EXPECT_FALSE(library.importMessage().has_value());
    dialogs.importFile = empty;
    library.importPresets();
    EXPECT_EQ(library.importMessage(), QStringLiteral("Nothing imported"));
    dialogs.importFile = bundle;
    library.importPresets();
    EXPECT_EQ(library.importMessage(), QStringLiteral("Imported 2"));
    EXPECT_EQ(store.presets().size(), 2U);
    dialogs.importFile = harness.scratch.path() / "missing.json";
    library.importPresets();
    EXPECT_EQ(library.importMessage(), QStringLiteral("Imported 2"));
    EXPECT_EQ(shown,
              (std::vector<QString>{QStringLiteral("Nothing imported"), QStringLiteral("Imported 2")}));
}

// Presets are added until their combined JSON size first exceeds kInlineImportBytes. Because the
// encoded bundle adds its own bytes on top, the file is over the inline limit and the import goes
// to the worker path.
TEST_F(PresetLibraryModelTest, ALargeFileIsDecodedOffTheGuiThreadThenMerged) {
    std::vector<UserPreset> incoming;
    std::size_t size = 0;
    while (size <= PresetLibraryModel::kInlineImportBytes) {
        incoming.push_back(fullPreset("P" + std::to_string(incoming.size())));
        // fullPreset copies would otherwise be compared by id on merge, so each gets a fresh
        // random id.
        incoming.back().id = Uuid::random();
        size += incoming.back().toJson().dump().size();
    }
    dialogs.importFile = harness.scratch.path() / "large.json";
    testing::writeText(*dialogs.importFile, PresetBundle{incoming}.encode().value());
    bool finished = false;
    QObject::connect(&library, &PresetLibraryModel::importFinished, [&finished] { finished = true; });

    library.importPresets();
    // The merge waits for the worker's result on a later turn of the GUI thread.
    EXPECT_FALSE(finished);
    EXPECT_TRUE(store.presets().empty());
    // waitFor keeps checking until importFinished has been delivered. Only after that may the
    // message and the merged presets be checked.
    ASSERT_TRUE(testing::waitFor([&finished] { return finished; }));
    EXPECT_EQ(library.importMessage(), QStringLiteral("Imported ") + QString::number(incoming.size()));
    EXPECT_EQ(store.presets(), incoming);
}

// A folder at the settings path makes every save fail, while the store keeps its in-memory
// presets.
TEST_F(PresetLibraryModelTest, AFailedSaveBecomesTheMessage) {
    ScratchFolder blockedFolder;
    std::filesystem::create_directories(blockedFolder / "settings.json");  // a folder in the file's place
    UserSettings blocked(blockedFolder / "settings.json");
    PresetStore unsaved(blocked, {});
    PresetLibraryModel unsavedLibrary(unsaved, *harness.model, dialogs);
    const UserPreset preset = minimalPreset("A");
    ASSERT_TRUE(unsaved.setPresets({preset}));

    // Toggling a pin triggers a save. waitForSaves lets that failure reach the library before the
    // message is read.
    unsavedLibrary.togglePin(preset.id);
    unsaved.waitForSaves();
    EXPECT_EQ(unsavedLibrary.importMessage(), PresetStore::saveFailedMessage());

    // An import whose save fails keeps that message instead of "Imported 1".
    dialogs.importFile = blockedFolder / "one.json";
    testing::writeText(*dialogs.importFile, PresetBundle{{minimalPreset("B")}}.encode().value());
    unsavedLibrary.importPresets();
    unsaved.waitForSaves();
    // The imported preset is still merged in memory, making two presets, even though saving them
    // failed.
    EXPECT_EQ(unsaved.presets().size(), 2U);
    EXPECT_EQ(unsavedLibrary.importMessage(), PresetStore::saveFailedMessage());
}

// Without presets, export is disabled and exportPresets returns before asking for a location. With
// one preset it asks once and writes the file at the chosen path.
TEST_F(PresetLibraryModelTest, ExportNeedsAPreset) {
    dialogs.exportLocation = harness.scratch.path() / "out.json";
    EXPECT_FALSE(library.canExport());
    library.exportPresets();
    EXPECT_EQ(dialogs.exportQuestions, 0);
    storePresets(1, 0);
    EXPECT_TRUE(library.canExport());
    library.exportPresets();
    EXPECT_EQ(dialogs.exportQuestions, 1);
    EXPECT_TRUE(std::filesystem::exists(*dialogs.exportLocation));
}

// Quality is shown for jpeg, heic, webp and avif. Chroma is shown only for jpeg, and bit depth
// only for png. The tiff formats and jxl show none of the three.
TEST(PresetEditorRules, RowsShownByFormat) {
    const struct {
        OutputFormat format;
        bool quality;
        bool chroma;
        bool bitDepth;
    } cases[] = {
        {OutputFormat::jpeg, true, true, false},    {OutputFormat::png, false, false, true},
        {OutputFormat::tiff8, false, false, false}, {OutputFormat::tiff16, false, false, false},
        {OutputFormat::heic, true, false, false},   {OutputFormat::webp, true, false, false},
        {OutputFormat::avif, true, false, false},   {OutputFormat::jxl, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.format)));
        EXPECT_EQ(editorShowsQuality(c.format), c.quality);
        EXPECT_EQ(editorShowsChroma(c.format), c.chroma);
        EXPECT_EQ(editorShowsBitDepth(c.format), c.bitDepth);
    }
}

// The caption drops the fraction while the slider rounds: 85.6 reads "85%" but puts the slider at
// 86. The slider is kept within 1…100, so -0.5 gives 1 and 250 gives 100, while the caption still
// prints 250. NaN, both infinities and values past the 64-bit integer range show a dash instead of
// a number: 9.3e18 is past it and 9.2e18 is not.
TEST(PresetEditorRules, QualityCaptionAndSliderNeverFailOnStrangeNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double quality;
        const char* caption;
        int slider;
    } cases[] = {
        {85.6, "Quality: 85%", 86},
        {100, "Quality: 100%", 100},
        {-0.5, "Quality: 0%", 1},
        {250, "Quality: 250%", 100},
        {std::nan(""), "Quality: \u2014", 1},
        {inf, "Quality: \u2014", 1},
        {-inf, "Quality: \u2014", 1},
        {9.3e18, "Quality: \u2014", 100},
        {-9.3e18, "Quality: \u2014", 1},
        {9.2e18, "Quality: 9200000000000000000%", 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editorQualityCaption(c.quality), QString::fromUtf8(c.caption)) << c.quality;
        EXPECT_EQ(editorQualitySliderPosition(c.quality), c.slider) << c.quality;
    }
}

// Group separators follow the locale: a comma in US English, a period in German. Fractions,
// letters and an empty string give no number.
TEST(PresetEditorRules, WholeNumbersParseInTheGivenLocale) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(parseEditorWholeNumber(QStringLiteral("2048"), english), 2048);
    EXPECT_EQ(parseEditorWholeNumber(QStringLiteral("1,234"), english), 1234);
    EXPECT_EQ(parseEditorWholeNumber(QStringLiteral("1.234"), german), 1234);
    EXPECT_EQ(parseEditorWholeNumber(QStringLiteral("-5"), english), -5);
    EXPECT_EQ(parseEditorWholeNumber(QStringLiteral("12.5"), english), std::nullopt);
    EXPECT_EQ(parseEditorWholeNumber(QStringLiteral("abc"), english), std::nullopt);
    EXPECT_EQ(parseEditorWholeNumber(QString(), english), std::nullopt);
}

// settings is declared before store, so the file-backed settings exist when the store is built
// over them.
class PresetEditorModelTest : public ::testing::Test {
  protected:
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    PresetStore store{settings, {}};
};

// The boolean marks a new preset. New presets use "New Preset" with "Add", and stored ones use
// "Edit Preset" with "Save".
TEST_F(PresetEditorModelTest, TitlesAndConfirmTextsByKind) {
    EXPECT_EQ(PresetEditorModel(minimalPreset(), true, store).title(), QStringLiteral("New Preset"));
    EXPECT_EQ(PresetEditorModel(minimalPreset(), true, store).confirmText(), QStringLiteral("Add"));
    EXPECT_EQ(PresetEditorModel(minimalPreset(), false, store).title(), QStringLiteral("Edit Preset"));
    EXPECT_EQ(PresetEditorModel(minimalPreset(), false, store).confirmText(), QStringLiteral("Save"));
}

// Names made only of whitespace are blank, including a no-break space and an em space. A confirmed
// name is kept exactly as typed, with no trimming.
TEST_F(PresetEditorModelTest, BlankNamesCannotBeConfirmedAndNamesAreStoredAsTyped) {
    PresetEditorModel editor(minimalPreset(), true, store);
    for (const char* blank : {"", "   ", " \n\t ", "\u00A0\u2003"}) {
        editor.setName(blank);
        EXPECT_FALSE(editor.canConfirm()) << blank;
        EXPECT_FALSE(editor.confirm());
    }
    EXPECT_TRUE(store.presets().empty());
    editor.setName("  Client \n");
    ASSERT_TRUE(editor.confirm());
    ASSERT_EQ(store.presets().size(), 1U);
    EXPECT_EQ(store.presets()[0].name, "  Client \n");
}

// The limit counts characters, not bytes: each "é" is two UTF-8 bytes, yet the string of exactly
// kMaxPresetNameLength of them is accepted.
TEST_F(PresetEditorModelTest, NamesLongerThanTheLimitCannotBeConfirmed) {
    PresetEditorModel editor(minimalPreset(), true, store);
    std::string longest;
    for (std::size_t index = 0; index < kMaxPresetNameLength; ++index) {
        longest += "\u00e9";  // two bytes, one character
    }
    editor.setName(longest + "x");
    EXPECT_FALSE(editor.canConfirm());
    EXPECT_FALSE(editor.confirm());
    EXPECT_TRUE(store.presets().empty());
    editor.setName(longest);
    EXPECT_TRUE(editor.confirm());
    ASSERT_EQ(store.presets().size(), 1U);
}

/// A captured or stored preset with a text beyond its limit cannot be saved by the editor, and it
/// says which text; a full store takes no new preset while stored ones can still be edited.
TEST_F(PresetEditorModelTest, TextsBeyondTheirLimitsAndAFullStoreBlockConfirmingWithTheReason) {
    // One character over kMaxPresetTextLength in the caption blocks saving, and problem() names
    // which text is too long.
    UserPreset captured = fullPreset("Captured");
    captured.metadata->caption = std::string(kMaxPresetTextLength + 1, 'c');
    PresetEditorModel overlong(captured, true, store);
    EXPECT_EQ(overlong.problem(),
              QStringLiteral("This preset cannot be saved: its caption is longer than 10000 characters."));
    EXPECT_FALSE(overlong.canConfirm());
    EXPECT_FALSE(overlong.confirm());
    EXPECT_TRUE(store.presets().empty());

    std::vector<UserPreset> full(PresetStore::maxStoredPresets, minimalPreset("P"));
    for (UserPreset& preset : full) {
        preset.id = Uuid::random();
    }
    // The adding editor is opened while the store still has room. Filling the store emits changed
    // once, and problem() then gives the limit reason. The editor for a stored preset is
    // unaffected, because replacing that preset does not grow the store.
    PresetEditorModel adding(minimalPreset("New"), true, store);
    PresetEditorModel editing(full.front(), false, store);
    int changes = 0;
    QObject::connect(&adding, &PresetEditorModel::changed, [&changes] { ++changes; });
    EXPECT_EQ(adding.problem(), std::nullopt);
    ASSERT_TRUE(store.setPresets(full));
    // The store filled while the editor was open: it says so at once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(adding.problem(),
              QStringLiteral("You have 10000 presets, the most that can be kept. Delete some to "
                             "add more."));
    EXPECT_FALSE(adding.confirm());
    EXPECT_EQ(store.presets().size(), PresetStore::maxStoredPresets);
    editing.setName("Renamed");
    EXPECT_EQ(editing.problem(), std::nullopt);
    EXPECT_TRUE(editing.confirm());
    EXPECT_EQ(store.presets().front().name, "Renamed");
}

// Adding appends the preset at the end and leaves it unpinned, so the existing pins are unchanged.
// Saving an edit replaces the preset in place and keeps its id and the count.
TEST_F(PresetEditorModelTest, AddAppendsUnpinnedAndSaveReplacesInPlace) {
    const std::vector<UserPreset> existing{minimalPreset("A"), minimalPreset("B")};
    ASSERT_TRUE(store.setPresets(existing));
    store.save();
    ASSERT_TRUE(store.togglePin(existing[0].id));

    PresetEditorModel adding(minimalPreset("New"), true, store);
    ASSERT_TRUE(adding.confirm());
    ASSERT_EQ(store.presets().size(), 3U);
    EXPECT_EQ(store.presets()[2], adding.preset());
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{existing[0].id});
    // Saved, not only held: a fresh store over the same settings reads the new list.
    store.waitForSaves();
    EXPECT_EQ(PresetStore(settings, {}).presets().size(), 3U);

    PresetEditorModel editing(existing[0], false, store);
    editing.setName("A2");
    ASSERT_TRUE(editing.confirm());
    EXPECT_EQ(store.presets()[0].name, "A2");
    EXPECT_EQ(store.presets()[0].id, existing[0].id);
    EXPECT_EQ(store.presets().size(), 3U);

    // Deleted while its editor was open: saving does not bring it back.
    PresetEditorModel stale(existing[1], false, store);
    store.deletePreset(existing[1].id);
    stale.setName("B2");
    // confirm still reports success for a preset deleted in the meantime, but it does not add that
    // preset back, so the count stays 2.
    EXPECT_TRUE(stale.confirm());
    EXPECT_EQ(store.presets().size(), 2U);
}

// Fields the editor never changes pass through as stored, even an icon outside the offered
// choices. Switching the format away and back leaves a preset equal to the original except for its
// new name.
TEST_F(PresetEditorModelTest, UntouchedFieldsPassThroughAndAbsentStaysAbsent) {
    UserPreset full = fullPreset("Full");
    full.colorProfile = OutputColorProfile::customRGB;
    full.icon = "not.a.choice";
    UserPreset sparse = minimalPreset("Sparse");
    sparse.format = OutputFormat::jpeg;
    ASSERT_TRUE(store.setPresets({full, sparse}));

    PresetEditorModel fullEditor(full, false, store);
    fullEditor.setName("Full 2");
    ASSERT_EQ(full.format, OutputFormat::png);
    fullEditor.setFormat(OutputFormat::jpeg);
    fullEditor.setFormat(OutputFormat::png);
    ASSERT_TRUE(fullEditor.confirm());
    UserPreset expected = full;
    expected.name = "Full 2";
    EXPECT_EQ(store.presets()[0], expected);

    PresetEditorModel sparseEditor(sparse, false, store);
    // This sparse jpeg preset has no chroma or bit-depth value, and neither row reports itself as
    // shown. Editing only the quality keeps both optional fields absent.
    EXPECT_FALSE(sparseEditor.chroma444Shown());
    EXPECT_FALSE(sparseEditor.pngHighBitDepthShown());
    sparseEditor.setQuality(50);
    ASSERT_TRUE(sparseEditor.confirm());
    EXPECT_FALSE(store.presets()[1].jpegChroma444.has_value());
    EXPECT_FALSE(store.presets()[1].pngHighBitDepth.has_value());

    // Once a chroma value has been set, even if it is set back to false, false is stored instead
    // of absent.
    PresetEditorModel chosen(store.presets()[1], false, store);
    chosen.setChroma444(true);
    chosen.setChroma444(false);
    ASSERT_TRUE(chosen.confirm());
    EXPECT_EQ(store.presets()[1].jpegChroma444, false);
}

// Steps stay within 1…1200, and a step that would leave the range is refused. Traced cases: 1200+1
// and 1-1 stay put. 5000-1 clamps into range at 1200. 5000+1 moves further out, so it is refused
// and 5000 stays. 0+1 gives 1.
TEST_F(PresetEditorModelTest, DpiStepsStayWithinOneTo1200) {
    const struct {
        std::int64_t stored;
        int delta;
        std::int64_t expected;
        bool canStep;
    } cases[] = {
        {300, 1, 301, true},   {300, -1, 299, true},   {1200, 1, 1200, false}, {1, -1, 1, false},
        {1199, 1, 1200, true}, {5000, -1, 1200, true}, {5000, 1, 5000, false}, {0, 1, 1, true},
    };
    for (const auto& c : cases) {
        UserPreset preset = minimalPreset();
        preset.dpiValue = c.stored;
        PresetEditorModel editor(preset, true, store);
        EXPECT_EQ(editor.canStepDpi(c.delta), c.canStep) << c.stored << " " << c.delta;
        editor.stepDpi(c.delta);
        EXPECT_EQ(editor.preset().dpiValue, c.expected) << c.stored << " " << c.delta;
    }
}

}  // namespace
}  // namespace ketro
