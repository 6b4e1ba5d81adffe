/*
 * Tests how PresetStore loads and saves through a UserSettings file in a scratch folder. The tests
 * cover reading the stored list and pins, cleaning the pins, keeping unreadable lists aside,
 * reporting failed writes, saving in order, the six-pin limit and refusing presets that have no
 * JSON form. A store reads the settings when it is built, so tests seed the file through storeList
 * or the UserSettings setters first. Saves are written off the calling thread, so tests call
 * waitForSaves before reading back, and storedPresets decodes the list exactly as it was written.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// Copies the string's bytes unchanged into the byte form that UserSettings stores.
QByteArray storeBytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The id in the text form the store writes for pins, so expected pin lists compare as strings.
QString text(const Uuid& id) {
    return QString::fromStdString(id.uuidString());
}

// An absent key gives an empty list. A list that does not decode fails the calling test but still
// returns empty, so the caller can go on.
std::vector<UserPreset> storedPresets(const UserSettings& settings) {
    const std::optional<QByteArray> bytes = settings.bytesValue(settings_keys::userPresets);
    if (!bytes) {
        return {};
    }
    auto decoded =
        decodePresetList(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
    EXPECT_TRUE(decoded.has_value()) << "stored list does not decode";
    return decoded.value_or(std::vector<UserPreset>{});
}

// Keeps the presets' order, so comparisons of ids check order as well as membership.
std::vector<Uuid> idsOf(const std::vector<UserPreset>& presets) {
    std::vector<Uuid> ids;
    for (const UserPreset& preset : presets) {
        ids.push_back(preset.id);
    }
    return ids;
}

class PresetStoreTest : public ::testing::Test {
  protected:
    PresetStore makeStore() {
        // The second argument is a callback taking a string, and here it answers true to every
        // call; tests that pass {} give the store an empty std::function instead.
        return PresetStore(settings, [](const std::string&) { return true; });
    }
    /// Stores `presets` as the program does, before a store is created.
    void storeList(const std::vector<UserPreset>& presets) {
        // encodePresetList must succeed for the given presets; value() throws otherwise, which
        // fails the test.
        settings.setBytes(settings_keys::userPresets, storeBytesOf(encodePresetList(presets).value()));
    }

    // Declared before settings, so the folder exists when the settings path is built. Members are
    // destroyed in reverse order, so the settings go before the folder.
    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
};

// A store over empty settings reads no list and no pins. It writes only the suggestions switch, as
// true; the list and pin keys stay absent until something saves them.
TEST_F(PresetStoreTest, FirstStartHasNothingAndWritesTheSuggestionsSwitchOnly) {
    const PresetStore store(settings, {});
    EXPECT_TRUE(store.presets().empty());
    EXPECT_TRUE(store.pinnedIDs().empty());
    EXPECT_TRUE(store.showSuggestions());
    EXPECT_EQ(settings.boolValue(settings_keys::userPresetsShowSuggestions), true);
    EXPECT_FALSE(settings.contains(settings_keys::userPresets));
    EXPECT_FALSE(settings.contains(settings_keys::userPresetsPinned));
}

TEST_F(PresetStoreTest, SuggestionsSwitchIsReadAndWrittenBack) {
    struct Case {
        const char* name;
        std::function<void(UserSettings&)> stored;
        bool expected;
    };
    // A value that is not a boolean, such as the text "NO" or the integer 0, reads as the default
    // true and is written back as a boolean true when the store is built.
    const std::vector<Case> cases{
        {"off", [](UserSettings& s) { s.setBool(settings_keys::userPresetsShowSuggestions, false); }, false},
        {"on", [](UserSettings& s) { s.setBool(settings_keys::userPresetsShowSuggestions, true); }, true},
        {"a text", [](UserSettings& s) { s.setString(settings_keys::userPresetsShowSuggestions, "NO"); },
         true},
        {"a number", [](UserSettings& s) { s.setInteger(settings_keys::userPresetsShowSuggestions, 0); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one settings object; each overwrites the switch before a new store reads
        // it.
        c.stored(settings);
        PresetStore store(settings, {});
        EXPECT_EQ(store.showSuggestions(), c.expected);
        EXPECT_EQ(settings.boolValue(settings_keys::userPresetsShowSuggestions), c.expected);

        // setShowSuggestions writes at once, so the check follows without waitForSaves.
        store.setShowSuggestions(!c.expected);
        EXPECT_EQ(settings.boolValue(settings_keys::userPresetsShowSuggestions), !c.expected);
    }
}

TEST_F(PresetStoreTest, LoadsTheStoredListAndKeepsOnlyPinsOfLoadedPresets) {
    const std::vector<UserPreset> stored{fullPreset("A"), minimalPreset("B"), minimalPreset("C")};
    storeList(stored);
    const Uuid gone = Uuid::random();
    // There are four pins: a loaded preset's id, a string that is not a UUID, the id of a preset
    // never stored, and a loaded preset's id in lower case. Only the first and the last survive,
    // the last matched despite its case, and they keep their stored order.
    const QStringList pins{text(stored[2].id), "not-a-uuid", text(gone),
                           QString::fromStdString(stored[0].id.uuidString()).toLower()};
    settings.setStringList(settings_keys::userPresetsPinned, pins);

    PresetStore store = makeStore();
    EXPECT_EQ(store.presets(), stored);
    EXPECT_EQ(store.pinnedIDs(), (std::vector<Uuid>{stored[2].id, stored[0].id}));
    EXPECT_EQ(idsOf(store.pinnedPresets()), (std::vector<Uuid>{stored[2].id, stored[0].id}));
    // The cleaned pins reach the settings only with the next save.
    EXPECT_EQ(settings.stringListValue(settings_keys::userPresetsPinned), pins);

    store.save();
    store.waitForSaves();
    // A save rewrites the pins in the store's text form, so the lower-case entry comes back as
    // text(stored[0].id).
    EXPECT_EQ(settings.stringListValue(settings_keys::userPresetsPinned),
              (QStringList{text(stored[2].id), text(stored[0].id)}));
    EXPECT_EQ(storedPresets(settings), stored);
}

TEST_F(PresetStoreTest, PinsThatAreNotAllTextsGiveNoPins) {
    const std::vector<UserPreset> stored{minimalPreset("A")};
    // Written by hand: the settings file holds a mixed array under the pins key.
    const std::string base64 = storeBytesOf(encodePresetList(stored).value()).toBase64().toStdString();
    nlohmann::json file = nlohmann::json::object();
    file[std::string(settings_keys::userPresets)] = {{"bytes", base64}};
    file[std::string(settings_keys::userPresetsPinned)] =
        nlohmann::json::array({stored[0].id.uuidString(), 5});
    testing::writeText(scratch / "hand.json", file.dump());
    UserSettings handEdited(scratch / "hand.json");

    const PresetStore store(handEdited, {});
    EXPECT_EQ(store.presets(), stored);
    EXPECT_TRUE(store.pinnedIDs().empty());
}

TEST_F(PresetStoreTest, UndecodableListIsKeptAsideBeforeTheFirstSaveReplacesIt) {
    // One preset with a format a later version may write, beside a valid one.
    nlohmann::json array =
        presetListJson(std::vector<UserPreset>{minimalPreset("Old"), fullPreset("New")}).value();
    // An unknown format in one element makes the whole list fail to decode, so neither preset
    // loads. The pin refers to no loaded preset, so it is dropped too.
    array[1]["format"] = "JPEG 2000";
    const QByteArray original = storeBytesOf(array.dump());
    settings.setBytes(settings_keys::userPresets, original);
    const QStringList pins{QString::fromStdString(array[0]["id"].get<std::string>())};
    settings.setStringList(settings_keys::userPresetsPinned, pins);

    PresetStore store = makeStore();
    EXPECT_TRUE(store.presets().empty());
    EXPECT_TRUE(store.pinnedIDs().empty());
    // Loading writes nothing.
    EXPECT_EQ(settings.bytesValue(settings_keys::userPresets), original);
    EXPECT_FALSE(settings.contains(settings_keys::userPresetsUnreadable));

    const UserPreset added = minimalPreset("Added");
    ASSERT_TRUE(store.setPresets({added}));
    store.save();
    store.waitForSaves();
    // The first save moves the original bytes to the unreadable key and writes the new list in
    // their place.
    EXPECT_EQ(settings.bytesValue(settings_keys::userPresetsUnreadable), original);
    EXPECT_EQ(storedPresets(settings), std::vector<UserPreset>{added});

    // The copy survives every later save, also of a later store.
    store.deletePreset(added.id);
    store.waitForSaves();
    // next loads the now valid, empty list, so its save has nothing new to keep aside and the
    // earlier copy stays.
    PresetStore next = makeStore();
    next.save();
    next.waitForSaves();
    EXPECT_EQ(settings.bytesValue(settings_keys::userPresetsUnreadable), original);
}

TEST_F(PresetStoreTest, EachUnreadableListIsKeptWithItsPinsAndNoEarlierCopyIsOverwritten) {
    // The plain unreadable key is already taken, so each new unreadable list goes to the next
    // numbered key, starting at .2, with its pins under the matching pins key.
    settings.setBytes(settings_keys::userPresetsUnreadable, "first copy");
    const QStringList pins{text(Uuid::random())};
    // Both lists parse as JSON but hold a number where an id belongs, so neither decodes.
    for (const char* unreadable : {"[{\"id\": 1}]", "[{\"id\": 2}]"}) {
        settings.setBytes(settings_keys::userPresets, unreadable);
        settings.setStringList(settings_keys::userPresetsPinned, pins);
        PresetStore store = makeStore();
        store.save();
        store.waitForSaves();
        // Each save writes the store's own empty list and empty pins, because no pin matched a
        // loaded preset.
        EXPECT_EQ(settings.bytesValue(settings_keys::userPresets), QByteArray("[]"));
        EXPECT_EQ(settings.stringListValue(settings_keys::userPresetsPinned), QStringList{});
    }
    EXPECT_EQ(settings.bytesValue(settings_keys::userPresetsUnreadable), QByteArray("first copy"));
    EXPECT_EQ(settings.bytesValue("userPresets.v1.unreadable.2"), QByteArray("[{\"id\": 1}]"));
    EXPECT_EQ(settings.stringListValue("userPresetsPinned.v1.unreadable.2"), pins);
    EXPECT_EQ(settings.bytesValue("userPresets.v1.unreadable.3"), QByteArray("[{\"id\": 2}]"));
    EXPECT_EQ(settings.stringListValue("userPresetsPinned.v1.unreadable.3"), pins);
}

/// Every unreadable form of the stored list, through a real start and a save: the list as it was
/// stored is kept (in the settings file, or with the whole file when that does not parse), and the
/// user's other keys survive.
TEST(PresetStoreUnreadableForms, EachFormIsKeptAsideThroughAStartAndASave) {
    const UserPreset pinned = minimalPreset("Pinned");
    const std::string validList = encodePresetList(std::vector<UserPreset>{pinned}).value();
    const std::string base64 = QByteArray::fromStdString(validList).toBase64().toStdString();
    // Builds a settings file with two unrelated keys, a pin for pinned, and listMember under the
    // list key. It ends with end, which either closes the object or breaks it with a trailing
    // comma.
    const auto settingsText = [&pinned](const std::string& listMember, const std::string& end) {
        return R"({"cmykProfileID": "imported.press.icc", "cacheRetentionPolicy": "forever", )"
               R"("userPresetsPinned.v1": [")" +
               pinned.id.uuidString() + R"("], "userPresets.v1": )" + listMember + end;
    };
    struct Case {
        const char* name;
        std::string file;
        /// The member as kept in the settings file; empty when the whole file is kept aside.
        std::string keptMember;
    };
    const std::string undecodable =
        R"({"bytes": ")" + QByteArray(R"([{"id": "not a uuid"}])").toBase64().toStdString() + R"("})";
    // The encoded list is stored as a JSON string, not as the {"bytes": ...} object.
    const std::string wrongKind = nlohmann::json(validList).dump();
    const std::string badBase64 = R"({"bytes": "*not Base64*"})";
    const std::string valid = R"({"bytes": ")" + base64 + R"("})";
    const std::vector<Case> cases{
        {"undecodable bytes", settingsText(undecodable, "}"), undecodable},
        {"wrong kind", settingsText(wrongKind, "}"), wrongKind},
        {"bad Base64", settingsText(badBase64, "}"), badBase64},
        {"cut-off file", settingsText(valid, "}").substr(0, 150), ""},
        {"trailing comma", settingsText(valid, ",}"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder scratch;
        const std::filesystem::path file = scratch / "settings.json";
        testing::writeText(file, c.file);
        const UserPreset added = minimalPreset("Added");
        {
            UserSettings settings(file);
            PresetStore store(settings, {});
            EXPECT_TRUE(store.presets().empty());
            ASSERT_TRUE(store.setPresets({added}));
            store.save();
        }
        const nlohmann::json saved = nlohmann::json::parse(testing::readText(file));
        UserSettings reopened(file);
        EXPECT_EQ(storedPresets(reopened), std::vector<UserPreset>{added});
        if (c.keptMember.empty()) {
            // When the file itself does not parse, its full original text is copied beside it with
            // the .unreadable suffix, and the rewritten file holds the new list.
            EXPECT_EQ(testing::readText(file.string() + ".unreadable"), c.file);
            continue;
        }
        // When only the member is unreadable, it is kept as the same JSON under the unreadable key
        // with its pins beside it, and the other keys are left as they were.
        EXPECT_EQ(saved["userPresets.v1.unreadable"], nlohmann::json::parse(c.keptMember));
        EXPECT_EQ(saved["userPresetsPinned.v1.unreadable"], nlohmann::json::array({pinned.id.uuidString()}));
        EXPECT_EQ(saved["cmykProfileID"], "imported.press.icc");
        EXPECT_EQ(saved["cacheRetentionPolicy"], "forever");
    }
}

TEST_F(PresetStoreTest, APinListedTwiceIsOnePin) {
    const std::vector<UserPreset> stored{minimalPreset("A"), minimalPreset("B")};
    storeList(stored);
    settings.setStringList(settings_keys::userPresetsPinned,
                           {text(stored[0].id), text(stored[1].id), text(stored[0].id).toLower()});
    PresetStore store = makeStore();
    EXPECT_EQ(store.pinnedIDs(), (std::vector<Uuid>{stored[0].id, stored[1].id}));
    // With the repeat gone, one toggle unpins stored[0] completely.
    ASSERT_TRUE(store.togglePin(stored[0].id));
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{stored[1].id});
}

TEST_F(PresetStoreTest, ASaveThatDoesNotReachTheFileSaysSoAtOnce) {
    // A directory at the settings file's path makes every write of that file fail.
    std::filesystem::create_directories(scratch / "blocked" / "settings.json");  // a folder in its place
    UserSettings blocked(scratch / "blocked" / "settings.json");
    PresetStore store(blocked, {});
    std::vector<QString> told;
    QObject::connect(&store, &PresetStore::saveFailed,
                     [&told](const QString& message) { told.push_back(message); });
    const UserPreset added = minimalPreset("Added");
    ASSERT_TRUE(store.setPresets({added}));
    store.save();
    store.waitForSaves();
    // Each failed save sends one saveFailed carrying saveFailedMessage(), and the next check fixes
    // that message's exact text.
    ASSERT_EQ(told, std::vector<QString>{PresetStore::saveFailedMessage()});
    EXPECT_EQ(told[0], QStringLiteral("Your presets could not be saved: the settings file cannot be written. "
                                      "Changes made now are lost when Ketro Convert quits."));
    // togglePin still succeeds in memory. Its own save fails again and sends a second message.
    EXPECT_TRUE(store.togglePin(added.id));
    store.waitForSaves();
    EXPECT_EQ(told.size(), 2U);

    // A save that reaches the file says nothing.
    PresetStore fine = makeStore();
    QObject::connect(&fine, &PresetStore::saveFailed,
                     [&told](const QString& message) { told.push_back(message); });
    fine.save();
    fine.waitForSaves();
    // The count is still two: fine's save reached the file and sent nothing.
    EXPECT_EQ(told.size(), 2U);
}

/// Saves are written off the GUI thread one after another: a burst of changes ends with the last
/// state stored, and a store that goes first writes what it was asked to.
TEST_F(PresetStoreTest, SavesAreWrittenInOrderAndAStoreThatGoesWritesItsLastSave) {
    std::vector<UserPreset> presets;
    // Two hundred full presets make each save write a large list, so the 50 toggles that follow
    // queue many saves behind the first one.
    for (int index = 0; index < 200; ++index) {
        presets.push_back(fullPreset("P" + std::to_string(index)));
    }
    {
        PresetStore store = makeStore();
        ASSERT_TRUE(store.setPresets(presets));
        store.save();
        for (int round = 0; round < 50; ++round) {
            // The rounds cycle through presets 0, 1 and 2, toggling them 17, 17 and 16 times. An
            // odd count leaves a preset pinned, so 0 and 1 remain: 0 was last pinned in round 48
            // and 1 in round 49.
            ASSERT_TRUE(store.togglePin(presets[static_cast<std::size_t>(round % 3)].id));
        }
        store.waitForSaves();
        // Pinned 17, 17 and 16 times: the first two stay, in the order of their last pinning.
        ASSERT_EQ(store.pinnedIDs(), (std::vector<Uuid>{presets[0].id, presets[1].id}));
        EXPECT_EQ(settings.stringListValue(settings_keys::userPresetsPinned),
                  (QStringList{text(presets[0].id), text(presets[1].id)}));
        // The store is destroyed right after this delete with no wait, yet the reopened file must
        // show both the delete and the pin it removed.
        store.deletePreset(presets[0].id);
    }
    UserSettings reopened(scratch / "settings.json");
    EXPECT_EQ(storedPresets(reopened), std::vector<UserPreset>(presets.begin() + 1, presets.end()));
    EXPECT_EQ(reopened.stringListValue(settings_keys::userPresetsPinned), QStringList{text(presets[1].id)});
}

TEST_F(PresetStoreTest, SeventhPinIsRefusedWithNothingChangedOrWritten) {
    std::vector<UserPreset> presets;
    for (int index = 0; index < 7; ++index) {
        presets.push_back(minimalPreset("P" + std::to_string(index)));
    }
    PresetStore store = makeStore();
    ASSERT_TRUE(store.setPresets(presets));
    for (int index = 0; index < 6; ++index) {
        // These six pins fill the limit.
        EXPECT_TRUE(store.togglePin(presets[static_cast<std::size_t>(index)].id));
    }
    store.waitForSaves();
    const QStringList storedPins = settings.stringListValue(settings_keys::userPresetsPinned).value();
    ASSERT_EQ(storedPins.size(), 6);
    int pinSignals = 0;
    QObject::connect(&store, &PresetStore::pinnedIDsChanged, [&pinSignals] { ++pinSignals; });

    // The seventh toggle returns false, sends no pinnedIDsChanged, changes no pin and writes
    // nothing.
    EXPECT_FALSE(store.togglePin(presets[6].id));
    EXPECT_EQ(pinSignals, 0);
    EXPECT_EQ(store.pinnedIDs().size(), 6U);
    store.waitForSaves();
    EXPECT_EQ(settings.stringListValue(settings_keys::userPresetsPinned), storedPins);

    // Unpinning one preset frees a place. The new pin is then appended after the pins kept from
    // before.
    EXPECT_TRUE(store.togglePin(presets[2].id));
    EXPECT_TRUE(store.togglePin(presets[6].id));
    const std::vector<Uuid> expected{presets[0].id, presets[1].id, presets[3].id,
                                     presets[4].id, presets[5].id, presets[6].id};
    EXPECT_EQ(store.pinnedIDs(), expected);
    store.waitForSaves();
    EXPECT_EQ(settings.stringListValue(settings_keys::userPresetsPinned).value().back(), text(presets[6].id));
}

TEST_F(PresetStoreTest, PinnedPresetsFollowPinOrderNotListOrder) {
    const std::vector<UserPreset> presets{minimalPreset("A"), minimalPreset("B"), minimalPreset("C")};
    PresetStore store = makeStore();
    ASSERT_TRUE(store.setPresets(presets));
    ASSERT_TRUE(store.togglePin(presets[2].id));
    ASSERT_TRUE(store.togglePin(presets[0].id));
    // Pins are reported in the order they were made, C before A, not in list order.
    EXPECT_EQ(idsOf(store.pinnedPresets()), (std::vector<Uuid>{presets[2].id, presets[0].id}));
}

TEST_F(PresetStoreTest, DeletingAPinnedPresetRemovesItAndItsPinEverywhere) {
    const std::vector<UserPreset> presets{minimalPreset("A"), fullPreset("B"), minimalPreset("C")};
    PresetStore store = makeStore();
    ASSERT_TRUE(store.setPresets(presets));
    ASSERT_TRUE(store.togglePin(presets[1].id));
    ASSERT_TRUE(store.togglePin(presets[2].id));

    // The id may be the stored preset's own, which the deletion frees (no save holds the list now).
    store.waitForSaves();
    store.deletePreset(store.presets()[1].id);
    EXPECT_EQ(idsOf(store.presets()), (std::vector<Uuid>{presets[0].id, presets[2].id}));
    // Deleting B drops its pin as well, which leaves only C pinned.
    EXPECT_EQ(store.pinnedIDs(), std::vector<Uuid>{presets[2].id});
    store.waitForSaves();
    EXPECT_EQ(idsOf(storedPresets(settings)), (std::vector<Uuid>{presets[0].id, presets[2].id}));
    EXPECT_EQ(settings.stringListValue(settings_keys::userPresetsPinned), QStringList{text(presets[2].id)});
}

TEST_F(PresetStoreTest, UpdateReplacesInPlaceAndIgnoresUnknownIds) {
    const std::vector<UserPreset> presets{minimalPreset("A"), minimalPreset("B"), minimalPreset("C")};
    PresetStore store = makeStore();
    ASSERT_TRUE(store.setPresets(presets));

    // No stored preset has this id, so update refuses it. Nothing changes or saves, and the list
    // key never appears in the settings.
    EXPECT_FALSE(store.update(minimalPreset("Stranger")));
    EXPECT_EQ(store.presets(), presets);
    store.waitForSaves();
    EXPECT_FALSE(settings.contains(settings_keys::userPresets));

    UserPreset changed = fullPreset("B2");
    changed.id = presets[1].id;
    // changed keeps B's id, so it replaces B at the same index instead of being appended.
    EXPECT_TRUE(store.update(changed));
    const std::vector<UserPreset> expected{presets[0], changed, presets[2]};
    EXPECT_EQ(store.presets(), expected);
    store.waitForSaves();
    EXPECT_EQ(storedPresets(settings), expected);
}

TEST_F(PresetStoreTest, PresetsWithoutJsonFormAreRefusedSoTheStoredListFollowsTheStore) {
    PresetStore store = makeStore();
    const UserPreset kept = minimalPreset("Kept");
    ASSERT_TRUE(store.setPresets({kept}));
    store.save();

    UserPreset infinite = kept;
    // An infinite double and a NaN opacity cannot be written as JSON numbers. update and
    // setPresets refuse them, so the store keeps only kept, matching what was saved.
    infinite.jpegQuality = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(store.update(infinite));
    UserPreset badWatermark = fullPreset();
    badWatermark.watermark->opacity = std::nan("");
    EXPECT_FALSE(store.setPresets({kept, badWatermark}));

    EXPECT_EQ(store.presets(), std::vector<UserPreset>{kept});
    store.waitForSaves();
    EXPECT_EQ(storedPresets(settings), std::vector<UserPreset>{kept});
}

TEST_F(PresetStoreTest, TextThatIsNotUtf8IsStoredWithReplacementCharacters) {
    PresetStore store = makeStore();
    // 0xFF is never valid in UTF-8, and a trailing 0xC3 starts a two-byte sequence that has no
    // second byte. Each becomes U+FFFD (EF BF BD) when stored.
    UserPreset preset = minimalPreset("Bad \xff name");
    preset.customTemplate = std::string("{original}\xc3");
    ASSERT_TRUE(store.setPresets({preset}));
    EXPECT_NO_THROW(store.save());
    store.waitForSaves();
    const std::vector<UserPreset> stored = storedPresets(settings);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].name, "Bad \xef\xbf\xbd name");
    EXPECT_EQ(stored[0].customTemplate, "{original}\xef\xbf\xbd");
    // Exporting the same list also succeeds.
    EXPECT_TRUE(store.exportData().has_value());
}

}  // namespace
}  // namespace ketro
