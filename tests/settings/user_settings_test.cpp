#include "settings/user_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/scratch_folder.h"

namespace ketro {
namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class UserSettingsTest : public ::testing::Test {
  protected:
    testing::ScratchFolder folder;
    std::filesystem::path file = folder.path() / "com.ketro.convert" / "settings.json";
};

TEST_F(UserSettingsTest, ValuesKeepTheirKindsAcrossInstances) {
    const QByteArray bytes("\x00\x01\xffPNG", 6);
    {
        UserSettings settings(file);
        settings.setBool("flag", true);
        settings.setInteger("count", 9007199254740993LL);  // beyond exact doubles
        settings.setDouble("ratio", 2.0);
        settings.setString("id", QStringLiteral("imported.press é.icc"));
        settings.setStringList("pins", {QStringLiteral("A"), QStringLiteral("B")});
        settings.setStringList("empty list", {});
        settings.setBytes("logo", bytes);
    }
    UserSettings reopened(file);
    EXPECT_EQ(reopened.boolValue("flag"), true);
    EXPECT_EQ(reopened.integerValue("count"), 9007199254740993LL);
    EXPECT_EQ(reopened.doubleValue("ratio"), 2.0);
    EXPECT_EQ(reopened.stringValue("id"), QStringLiteral("imported.press é.icc"));
    EXPECT_EQ(reopened.stringListValue("pins"), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(reopened.stringListValue("empty list"), QStringList{});
    EXPECT_EQ(reopened.bytesValue("logo"), bytes);

    // The file is plain JSON with the documented shapes.
    const auto json = nlohmann::json::parse(readText(file));
    EXPECT_EQ(json["flag"], true);
    EXPECT_TRUE(json["count"].is_number_integer());
    EXPECT_TRUE(json["ratio"].is_number_float());
    EXPECT_EQ(json["pins"], nlohmann::json::array({"A", "B"}));
    EXPECT_EQ(json["logo"], nlohmann::json::object({{"bytes", "AAH/UE5H"}}));
}

TEST_F(UserSettingsTest, AValueOfAnotherKindReadsAsNone) {
    UserSettings settings(file);
    settings.setString("flag", QStringLiteral("true"));
    settings.setBool("id", true);
    settings.setString("logo", QStringLiteral("AAH/UE5H"));
    EXPECT_EQ(settings.boolValue("flag"), std::nullopt);
    EXPECT_EQ(settings.stringValue("id"), std::nullopt);
    EXPECT_EQ(settings.bytesValue("logo"), std::nullopt);
    EXPECT_EQ(settings.stringValue("missing"), std::nullopt);
    EXPECT_TRUE(settings.contains("flag"));
    EXPECT_FALSE(settings.contains("missing"));
}

TEST_F(UserSettingsTest, UnreadableMembersAreLeftOutAndTheRestIsRead) {
    writeText(file, R"({"ok": "yes", "mixed": ["a", 1], "nested": {"x": 1}, "nothing": null,
                       "badBytes": {"bytes": "*not base64*"}, "flag": false})");
    UserSettings settings(file);
    EXPECT_EQ(settings.stringValue("ok"), QStringLiteral("yes"));
    EXPECT_EQ(settings.boolValue("flag"), false);
    EXPECT_FALSE(settings.contains("mixed"));
    EXPECT_FALSE(settings.contains("nested"));
    EXPECT_FALSE(settings.contains("nothing"));
    EXPECT_FALSE(settings.contains("badBytes"));
}

TEST_F(UserSettingsTest, ACorruptFileReadsAsEmpty) {
    writeText(file, "{ this is not json");
    UserSettings settings(file);
    EXPECT_EQ(settings.stringValue("ok"), std::nullopt);
    EXPECT_FALSE(settings.contains("ok"));
}

TEST_F(UserSettingsTest, WritesReachTheFileAtOnceAndRemoveDeletes) {
    UserSettings writer(file);
    writer.setString("cmykProfileID", QStringLiteral("bundled.swop"));
    {
        UserSettings reader(file);  // a second process would see the value without a sync
        EXPECT_EQ(reader.stringValue("cmykProfileID"), QStringLiteral("bundled.swop"));
    }
    writer.remove("cmykProfileID");
    UserSettings reader(file);
    EXPECT_FALSE(reader.contains("cmykProfileID"));
}

TEST_F(UserSettingsTest, TestModeRedirectsTheStandardInstance) {
    UserSettings& standard = UserSettings::standard();
    standard.useFolderForTesting(folder.path());
    EXPECT_EQ(standard.filePath(), folder.path() / "settings.json");
    standard.setBool("probe", true);
    EXPECT_EQ(UserSettings(folder.path() / "settings.json").boolValue("probe"), true);
}

}  // namespace
}  // namespace ketro
