// The stored key names are part of the settings file's format: a renamed key would lose what users
// saved with an earlier version. These tests spell every key as the file holds it.

#include "settings/settings_keys.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "settings/user_settings.h"
#include "support/scratch_folder.h"

// Found by GoogleTest beside QVariant, so that a failed comparison shows the kind and the value.
static void PrintTo(const QVariant& value, std::ostream* out) {
    // QDebug writes the variant with its type name before the value, so a mismatch such as a
    // string against a bool shows which kind each side held.
    QString text;
    QDebug(&text) << value;
    *out << text.toStdString();
}

namespace ketro {
namespace {

namespace keys = settings_keys;

// The file is written by hand rather than through the setters, so each name and shape below is
// checked as a stored format in its own right.
TEST(SettingsKeys, AHandWrittenFileIsReadUnderEveryKeyName) {
    const testing::ScratchFolder scratch;
    // Byte values are objects with a single "bytes" member holding base64. Lists of strings are
    // plain arrays, and the check time is a plain integer.
    testing::writeText(scratch / "settings.json", R"({
        "cmykProfileID": "imported.press.icc",
        "cmykRelativeColorimetric": true,
        "customRGBProfileID": "imported.paper.icc",
        "outputFolderBookmark": {"bytes": "L2hvbWUvYW5uL091dA=="},
        "watermarkLogoData": {"bytes": "iVBORw=="},
        "userPresets.v1": {"bytes": "W10="},
        "userPresetsPinned.v1": ["6F9619FF-8B86-D011-B42D-00C04FC964FF"],
        "userPresetsShowSuggestions.v1": false,
        "userPresets.v1.unreadable": {"bytes": "Wzpd"},
        "userPresetsPinned.v1.unreadable": ["A"],
        "cacheRetentionPolicy": "forever",
        "updateFeedURL": "https://example.org/feed.json",
        "automaticallyCheckForUpdates": false,
        "lastUpdateCheckTime": 1765800000
    })");
    // Each getter asks for one kind, and a missing or differently shaped member reads as none, so
    // a wrong name and a wrong shape both fail the comparisons below.
    const UserSettings settings(scratch / "settings.json");
    EXPECT_EQ(settings.stringValue(keys::cmykProfileID), QStringLiteral("imported.press.icc"));
    EXPECT_EQ(settings.boolValue(keys::cmykRelativeColorimetric), true);
    EXPECT_EQ(settings.stringValue(keys::customRGBProfileID), QStringLiteral("imported.paper.icc"));
    // The expected bytes are what the base64 text in the file stands for; the getter decodes the
    // "bytes" member before answering.
    EXPECT_EQ(settings.bytesValue(keys::outputFolderBookmark), QByteArray("/home/ann/Out"));
    EXPECT_EQ(settings.bytesValue(keys::watermarkLogoData), QByteArray("\x89PNG"));
    EXPECT_EQ(settings.bytesValue(keys::userPresets), QByteArray("[]"));
    EXPECT_EQ(settings.stringListValue(keys::userPresetsPinned),
              QStringList{QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")});
    EXPECT_EQ(settings.boolValue(keys::userPresetsShowSuggestions), false);
    // The ".unreadable" suffix is part of these two key names, which are spelled out in full just
    // like the ".v1" keys.
    EXPECT_EQ(settings.bytesValue(keys::userPresetsUnreadable), QByteArray("[:]"));
    EXPECT_EQ(settings.stringListValue(keys::userPresetsPinnedUnreadable), QStringList{QStringLiteral("A")});
    EXPECT_EQ(settings.stringValue(keys::cacheRetentionPolicy), QStringLiteral("forever"));
    EXPECT_EQ(settings.stringValue(keys::updateFeedURL), QStringLiteral("https://example.org/feed.json"));
    EXPECT_EQ(settings.boolValue(keys::automaticallyCheckForUpdates), false);
    // An integer is read as a bare JSON number, with no wrapping object.
    EXPECT_EQ(settings.integerValue(keys::lastUpdateCheckTime), 1765800000);

    // The defaults a reader uses when nothing is stored are stored values too.
    EXPECT_EQ(keys::cmykProfileIDDefault, "bundled.swop");
    // A changed default would change what every user with nothing stored gets, so both defaults
    // are pinned as text.
    EXPECT_EQ(keys::cacheRetentionPolicyDefault, "30days");
}

// The block ends the writing instance before the file is read back, so nothing still held in
// memory can hide a missing write.
TEST(SettingsKeys, WhatTheProgramWritesCarriesTheSameNamesAndShapes) {
    const testing::ScratchFolder scratch;
    {
        UserSettings settings(scratch / "settings.json");
        settings.setString(keys::cmykProfileID, QStringLiteral("bundled.swop"));
        settings.setBool(keys::cmykRelativeColorimetric, false);
        // An empty QString is still stored: it appears in the file as an empty string, not as a
        // missing member.
        settings.setString(keys::customRGBProfileID, QString());
        settings.setBytes(keys::outputFolderBookmark, QByteArray("/home/ann/Out"));
        settings.setBytes(keys::watermarkLogoData, QByteArray("\x89PNG"));
        settings.setBytes(keys::userPresets, QByteArray("[]"));
        settings.setStringList(keys::userPresetsPinned,
                               {QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")});
        settings.setBool(keys::userPresetsShowSuggestions, true);
        settings.setBytes(keys::userPresetsUnreadable, QByteArray("[:]"));
        settings.setStringList(keys::userPresetsPinnedUnreadable, {QStringLiteral("A")});
        settings.setString(keys::cacheRetentionPolicy, QStringLiteral("7days"));
        settings.setString(keys::updateFeedURL, QStringLiteral("https://example.org/feed.json"));
        settings.setBool(keys::automaticallyCheckForUpdates, true);
        settings.setInteger(keys::lastUpdateCheckTime, 1765800000);
    }
    // Both sides are parsed before comparing, so member order and whitespace do not matter; names,
    // kinds and values do.
    EXPECT_EQ(nlohmann::json::parse(testing::readText(scratch / "settings.json")), nlohmann::json::parse(R"({
        "cmykProfileID": "bundled.swop",
        "cmykRelativeColorimetric": false,
        "customRGBProfileID": "",
        "outputFolderBookmark": {"bytes": "L2hvbWUvYW5uL091dA=="},
        "watermarkLogoData": {"bytes": "iVBORw=="},
        "userPresets.v1": {"bytes": "W10="},
        "userPresetsPinned.v1": ["6F9619FF-8B86-D011-B42D-00C04FC964FF"],
        "userPresetsShowSuggestions.v1": true,
        "userPresets.v1.unreadable": {"bytes": "Wzpd"},
        "userPresetsPinned.v1.unreadable": ["A"],
        "cacheRetentionPolicy": "7days",
        "updateFeedURL": "https://example.org/feed.json",
        "automaticallyCheckForUpdates": true,
        "lastUpdateCheckTime": 1765800000
    })"));
}

// Each typed getter reads its key as the file spells it, gives the key's default when nothing of
// the key's kind is stored, and its setter stores that kind under that name.
TEST(SettingsKeys, TypedGettersAndSettersUseTheStoredNamesKindsAndDefaults) {
    // Turns a getter's optional answer into a QVariant. An empty optional becomes an invalid
    // QVariant, which is how byDefault marks a key with no default.
    const auto optional = [](const auto& value) { return value ? QVariant(*value) : QVariant(); };
    struct Case {
        // The stored name as literal text rather than a constant, so the test fails if a constant
        // and the file's spelling drift apart.
        const char* key;
        std::function<QVariant(const UserSettings&)> get;
        QVariant byDefault;  // with nothing readable stored; invalid: none
        QVariant stored;     // a value of the key's kind other than the default
        std::function<void(UserSettings&, const QVariant&)> set;  // empty: not set by the program
    };
    // Keys with a setter are also written by the program. The two with nullptr (pins and the feed
    // address) are only read here.
    const std::vector<Case> cases{
        {"cmykProfileID", [](const UserSettings& s) { return QVariant(s.cmykProfileID()); },
         QStringLiteral("bundled.swop"), QStringLiteral("imported.press.icc"),
         [](UserSettings& s, const QVariant& v) { s.setCmykProfileID(v.toString()); }},
        {"cmykRelativeColorimetric",
         [](const UserSettings& s) { return QVariant(s.cmykRelativeColorimetric()); }, false, true,
         [](UserSettings& s, const QVariant& v) { s.setCmykRelativeColorimetric(v.toBool()); }},
        {"customRGBProfileID", [](const UserSettings& s) { return QVariant(s.customRGBProfileID()); },
         QString(), QStringLiteral("imported.paper.icc"),
         [](UserSettings& s, const QVariant& v) { s.setCustomRGBProfileID(v.toString()); }},
        {"outputFolderBookmark", [&](const UserSettings& s) { return optional(s.outputFolderBookmark()); },
         QVariant(), QByteArray("/home/ann/Out"),
         [](UserSettings& s, const QVariant& v) { s.setOutputFolderBookmark(v.toByteArray()); }},
        {"userPresetsPinned.v1", [&](const UserSettings& s) { return optional(s.userPresetsPinned()); },
         QVariant(), QStringList{QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")}, nullptr},
        {"userPresetsShowSuggestions.v1",
         [](const UserSettings& s) { return QVariant(s.userPresetsShowSuggestions()); }, true, false,
         [](UserSettings& s, const QVariant& v) { s.setUserPresetsShowSuggestions(v.toBool()); }},
        {"cacheRetentionPolicy", [](const UserSettings& s) { return QVariant(s.cacheRetentionPolicy()); },
         QStringLiteral("30days"), QStringLiteral("forever"),
         [](UserSettings& s, const QVariant& v) { s.setCacheRetentionPolicy(v.toString()); }},
        {"updateFeedURL", [](const UserSettings& s) { return QVariant(s.updateFeedURL()); },
         QStringLiteral("https://ketroconvert.app/updates/feed.json"),
         QStringLiteral("https://example.org/feed.json"), nullptr},
        {"automaticallyCheckForUpdates",
         [](const UserSettings& s) { return QVariant(s.automaticallyCheckForUpdates()); }, true, false,
         [](UserSettings& s, const QVariant& v) { s.setAutomaticallyCheckForUpdates(v.toBool()); }},
        {"lastUpdateCheckTime", [&](const UserSettings& s) { return optional(s.lastUpdateCheckTime()); },
         QVariant(), QVariant(qint64{1765800000}),
         [](UserSettings& s, const QVariant& v) { s.setLastUpdateCheckTime(v.toLongLong()); }},
    };
    // Each case gets its own scratch folder, so a value stored by an earlier case cannot pass for
    // this case's default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const testing::ScratchFolder scratch;
        UserSettings settings(scratch / "settings.json");
        EXPECT_EQ(c.get(settings), c.byDefault);
        // No key in the table holds a number with a fraction, so 0.5 is always of the wrong kind,
        // and the getter must then give the default, just as for a missing value.
        ASSERT_TRUE(settings.setValues({{c.key, QVariant(0.5)}}));  // a value of another kind
        EXPECT_EQ(c.get(settings), c.byDefault);
        // setValues stores the raw variant under the literal name, so the typed getter reading it
        // back shows that getter and name agree.
        ASSERT_TRUE(settings.setValues({{c.key, c.stored}}));
        EXPECT_EQ(c.get(settings), c.stored);
        if (c.set) {
            const testing::ScratchFolder other;
            {
                UserSettings written(other / "settings.json");
                // The setter writes a fresh file inside its own block. The reopened instance then
                // reads by literal name, so a setter that wrote another name or kind fails here.
                c.set(written, c.stored);
            }
            EXPECT_EQ(UserSettings(other / "settings.json").value(c.key), std::optional<QVariant>(c.stored));
        }
    }
}

TEST(SettingsKeys, AnEmptyFeedAddressReadsAsTheProgramsOwn) {
    // A default-constructed instance has no file; the check needs only what it holds in memory.
    UserSettings settings;
    settings.setString(keys::updateFeedURL, QString());
    // The empty string is stored, yet the getter answers with the built-in feed address, so for
    // this key an empty value counts as none.
    EXPECT_EQ(settings.updateFeedURL(), QStringLiteral("https://ketroconvert.app/updates/feed.json"));
}

TEST(SettingsKeys, TheProgramRemovesTheFolderAndLogoUnderTheirNames) {
    // Names are literal text here rather than constants, to pin the spelling that the remove
    // methods must use.
    UserSettings settings;
    settings.setBytes("outputFolderBookmark", QByteArray("/home/ann/Out"));
    settings.setBytes("watermarkLogoData", QByteArray("\x89PNG"));
    // The setter replaces the bytes stored under the same name just before.
    settings.setWatermarkLogoData(QByteArray("GIF8"));
    EXPECT_EQ(settings.bytesValue("watermarkLogoData"), QByteArray("GIF8"));
    settings.removeOutputFolderBookmark();
    settings.removeWatermarkLogoData();
    // After both removals the members are gone entirely, not merely empty, as contains shows.
    EXPECT_FALSE(settings.contains("outputFolderBookmark"));
    EXPECT_FALSE(settings.contains("watermarkLogoData"));
}

}  // namespace
}  // namespace ketro
