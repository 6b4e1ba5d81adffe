#include "settings/user_settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/write_fault_injection.h"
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

TEST_F(UserSettingsTest, MembersOfOtherKindsReadAsNoneAndSurviveAWrite) {
    writeText(file, R"({"ok": "yes", "mixed": ["a", 1], "nested": {"x": [1, {"y": null}]}, "nothing": null,
                       "badBytes": {"bytes": "*not base64*"}, "flag": false})");
    UserSettings settings(file);
    EXPECT_EQ(settings.openingProblem(), std::nullopt);
    EXPECT_EQ(settings.stringValue("ok"), QStringLiteral("yes"));
    EXPECT_EQ(settings.boolValue("flag"), false);
    EXPECT_EQ(settings.stringListValue("mixed"), std::nullopt);
    EXPECT_EQ(settings.bytesValue("badBytes"), std::nullopt);
    EXPECT_EQ(settings.stringValue("nested"), std::nullopt);

    settings.setBool("flag", true);
    const auto json = nlohmann::json::parse(readText(file));
    EXPECT_EQ(json["mixed"], nlohmann::json::parse(R"(["a", 1])"));
    EXPECT_EQ(json["nested"], nlohmann::json::parse(R"({"x": [1, {"y": null}]})"));
    EXPECT_TRUE(json["nothing"].is_null());
    EXPECT_EQ(json["badBytes"], nlohmann::json::parse(R"({"bytes": "*not base64*"})"));
    EXPECT_EQ(json["flag"], true);
}

/// A file that exists but is no JSON object is kept aside byte for byte before anything replaces it.
TEST_F(UserSettingsTest, AnUnreadableFileIsKeptAsideAndTheInstanceStartsEmpty) {
    const std::string good = R"({"cmykProfileID": "imported.press.icc", "userPresetsPinned.v1": ["A"]})";
    const std::vector<std::string> forms{
        R"({"cmykProfileID": "imported.press.icc", "userPresetsPinned.v1": ["A"],})",  // trailing comma
        good.substr(0, good.size() / 2),                                               // cut off
        R"(["cmykProfileID"])",                                                        // not an object
        std::string("\x00\x01 binary", 9),
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        std::filesystem::remove_all(file.parent_path());
        writeText(file, form);
        const std::filesystem::path copy = file.string() + ".unreadable";
        {
            UserSettings settings(file);
            EXPECT_EQ(
                settings.openingProblem(),
                QStringLiteral("Your settings file could not be read, so Ketro Convert starts with default "
                               "settings. The file was kept as “%1”.")
                    .arg(QString::fromStdString(copy.string())));
            EXPECT_FALSE(settings.contains("cmykProfileID"));
            EXPECT_TRUE(settings.setValues({{"userPresetsShowSuggestions.v1", QVariant(true)}}));
        }
        EXPECT_EQ(readText(copy), form);
        EXPECT_EQ(nlohmann::json::parse(readText(file)),
                  nlohmann::json::parse(R"({"userPresetsShowSuggestions.v1": true})"));
    }

    // A second unreadable file never replaces the first copy.
    writeText(file, "{,}");
    const UserSettings again(file);
    const std::filesystem::path second = file.string() + ".unreadable.2";
    EXPECT_EQ(again.openingProblem(),
              QStringLiteral("Your settings file could not be read, so Ketro Convert starts with default "
                             "settings. The file was kept as “%1”.")
                  .arg(QString::fromStdString(second.string())));
    EXPECT_EQ(readText(second), "{,}");
    EXPECT_EQ(readText(file.string() + ".unreadable"), forms.back());
}

TEST_F(UserSettingsTest, AnUnreadableFileThatCannotBeKeptAsideIsLeftAsItIs) {
    const std::string trailingComma = R"({"cmykProfileID": "imported.press.icc",})";
    writeText(file, trailingComma);
    const WriteFaultInjection readOnlyFolder(
        [](WriteStep step) { return step == WriteStep::create ? EROFS : 0; });
    UserSettings settings(file);
    EXPECT_EQ(
        settings.openingProblem(),
        QStringLiteral(
            "Your settings file “%1” could not be read, and it could not be kept aside (%2). It is "
            "left as it is, and settings changed now are not saved.")
            .arg(QString::fromStdString(file.string()),
                 QString::fromStdString(std::make_error_code(std::errc::read_only_file_system).message())));
    // Values live for the session, and the file keeps its bytes.
    settings.setString("cmykProfileID", QStringLiteral("bundled.swop"));
    EXPECT_EQ(settings.stringValue("cmykProfileID"), QStringLiteral("bundled.swop"));
    EXPECT_FALSE(settings.setValues({{"userPresetsShowSuggestions.v1", QVariant(true)}}));
    EXPECT_EQ(readText(file), trailingComma);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".unreadable"));
}

TEST_F(UserSettingsTest, AWriteThatCannotReachTheFileIsAnswered) {
    std::filesystem::create_directories(file);  // a folder where the file belongs
    UserSettings settings(file);
    EXPECT_FALSE(settings.setValues({{"userPresets.v1", QVariant(QByteArray("[]"))}}));
    EXPECT_EQ(settings.bytesValue("userPresets.v1"), QByteArray("[]"));  // held for the session

    UserSettings writable(folder.path() / "other" / "settings.json");
    EXPECT_TRUE(writable.setValues({{"userPresets.v1", QVariant(QByteArray("[]"))}}));
}

TEST_F(UserSettingsTest, WithoutASettingsFolderNothingIsWrittenAnywhere) {
    const EnvironmentLookup noHome = [](const std::string&) { return std::optional<std::string>(); };
    EXPECT_EQ(UserSettings::standardFilePath(noHome), std::nullopt);
    const EnvironmentLookup relative = [](const std::string& name) {
        return name == "HOME" || name == "XDG_CONFIG_HOME" ? std::optional<std::string>("relative")
                                                           : std::optional<std::string>();
    };
    EXPECT_EQ(UserSettings::standardFilePath(relative), std::nullopt);

    UserSettings memoryOnly;
    EXPECT_EQ(memoryOnly.filePath(), std::filesystem::path());
    memoryOnly.setBool("flag", true);
    EXPECT_EQ(memoryOnly.boolValue("flag"), true);
    EXPECT_FALSE(memoryOnly.setValues({{"flag", QVariant(false)}}));
    EXPECT_EQ(memoryOnly.boolValue("flag"), false);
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
