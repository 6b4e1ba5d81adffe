// The stored key names are part of the settings file's format: a renamed key would lose what users
// saved with an earlier version. These tests spell every key as the file holds it.

#include "settings/settings_keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/user_settings.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace keys = settings_keys;

TEST(SettingsKeys, AHandWrittenFileIsReadUnderEveryKeyName) {
    const testing::ScratchFolder scratch;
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
    const UserSettings settings(scratch / "settings.json");
    EXPECT_EQ(settings.stringValue(keys::cmykProfileID), QStringLiteral("imported.press.icc"));
    EXPECT_EQ(settings.boolValue(keys::cmykRelativeColorimetric), true);
    EXPECT_EQ(settings.stringValue(keys::customRGBProfileID), QStringLiteral("imported.paper.icc"));
    EXPECT_EQ(settings.bytesValue(keys::outputFolderBookmark), QByteArray("/home/ann/Out"));
    EXPECT_EQ(settings.bytesValue(keys::watermarkLogoData), QByteArray("\x89PNG"));
    EXPECT_EQ(settings.bytesValue(keys::userPresets), QByteArray("[]"));
    EXPECT_EQ(settings.stringListValue(keys::userPresetsPinned),
              QStringList{QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")});
    EXPECT_EQ(settings.boolValue(keys::userPresetsShowSuggestions), false);
    EXPECT_EQ(settings.bytesValue(keys::userPresetsUnreadable), QByteArray("[:]"));
    EXPECT_EQ(settings.stringListValue(keys::userPresetsPinnedUnreadable), QStringList{QStringLiteral("A")});
    EXPECT_EQ(settings.stringValue(keys::cacheRetentionPolicy), QStringLiteral("forever"));
    EXPECT_EQ(settings.stringValue(keys::updateFeedURL), QStringLiteral("https://example.org/feed.json"));
    EXPECT_EQ(settings.boolValue(keys::automaticallyCheckForUpdates), false);
    EXPECT_EQ(settings.integerValue(keys::lastUpdateCheckTime), 1765800000);

    // The defaults a reader uses when nothing is stored are stored values too.
    EXPECT_EQ(keys::cmykProfileIDDefault, "bundled.swop");
    EXPECT_EQ(keys::cacheRetentionPolicyDefault, "30days");
}

TEST(SettingsKeys, WhatTheProgramWritesCarriesTheSameNamesAndShapes) {
    const testing::ScratchFolder scratch;
    {
        UserSettings settings(scratch / "settings.json");
        settings.setString(keys::cmykProfileID, QStringLiteral("bundled.swop"));
        settings.setBool(keys::cmykRelativeColorimetric, false);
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

}  // namespace
}  // namespace ketro
