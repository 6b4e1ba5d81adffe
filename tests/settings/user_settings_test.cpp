/*
 * Exercises UserSettings, a store of typed values kept as one JSON file that is rewritten on each
 * change. Small helpers read and write files byte for byte, build deeply nested members and damage
 * the file the way another program might. The fixture gives each test a fresh scratch folder, with
 * the settings file two folders below it. Each test opens a file (or fails to), changes values,
 * lets something else damage, remove, replace or link the file, then checks what the instance
 * holds, what the file holds, which copies were kept aside as ".unreadable", ".unreadable.2" and
 * so on, and which problem texts were reported at opening or to the listener. WriteFaultInjection
 * makes chosen write steps fail for as long as its object lives.
 */
#include "settings/user_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "platform/write_fault_injection.h"
#include "settings/json_settings_format.h"
#include "support/scratch_folder.h"
#include "support/special_entries.h"

namespace ketro {
namespace {

// Reads in binary mode so that copies kept aside can be compared byte for byte with what was
// written, nul bytes included.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders first, so a test can write into a folder it has just removed. It
// truncates, so shorter text never leaves old bytes behind.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Problem texts carry paths as QString; expected messages are built through this same conversion
// so that both sides match.
QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

/// A member `name` holding arrays nested `depth` deep: {"name": [[...]]}, compact.
std::string deepMember(const std::string& name, int depth) {
    // Example: name "x" and depth 3 give "x": [[[]]], with no spaces, so the text grows by exactly
    // two characters per level.
    const auto levels = static_cast<std::size_t>(depth);
    return "\"" + name + "\": " + std::string(levels, '[') + std::string(levels, ']');
}

/// Settings as the program leaves them: presets and pins, a profile choice, and a member of a kind
/// this version does not read.
const std::string kGoodFile =
    R"({"cmykProfileID": "imported.press.icc", "userPresets.v1": {"bytes": "W3siaWQiOjF9XQ=="}, )"
    R"("userPresetsPinned.v1": ["6F9619FF-8B86-D011-B42D-00C04FC964FF"], "future": {"kept": [1, {"x": null}]}})";

/// The ways another program leaves the settings file while the program runs.
struct Damage {
    // Used only as the SCOPED_TRACE label of the run.
    const char* name;
    std::string bytes;
};

std::vector<Damage> damages() {
    // The fixed seed gives the same 512 bytes on every run, so a failure with random bytes can be
    // repeated.
    std::mt19937 random(40);
    std::string noise(512, '\0');
    for (char& c : noise) {
        // Only the low eight bits of each draw are kept, so any byte value can appear, nul
        // included.
        c = static_cast<char>(random() & 0xff);
    }
    // kGoodFile ends in two closing braces, so dropping the last one and adding ",}" leaves a
    // comma before the outer brace. Half the file ends inside a member. 100000 levels lies far
    // past the nesting limit, and the array is valid JSON but not an object.
    return {
        {"one stray comma", kGoodFile.substr(0, kGoodFile.size() - 1) + ",}"},
        {"cut short", kGoodFile.substr(0, kGoodFile.size() / 2)},
        {"random bytes", noise},
        {"deep nesting", "{" + deepMember("x", 100000) + "}"},
        {"not an object", R"(["cmykProfileID"])"},
    };
}

/// Writes `bytes` over `file` as another program does: in place, or as a new file renamed over it.
void damageFile(const std::filesystem::path& file, const std::string& bytes, bool byRename) {
    // In place, the bytes of the existing file change. With byRename a new file takes the old
    // one's name, as tools that write a temporary file and rename it do.
    if (!byRename) {
        writeText(file, bytes);
        return;
    }
    // The temporary sits in the same folder, so the rename replaces the settings file in one step.
    const std::filesystem::path fresh = file.parent_path() / ".sync-tool.tmp";
    writeText(fresh, bytes);
    std::filesystem::rename(fresh, file);
}

// The settings folder does not exist when a test starts, so the first write has to create it.
class UserSettingsTest : public ::testing::Test {
  protected:
    testing::ScratchFolder folder;
    std::filesystem::path file = folder.path() / "com.ketro.convert" / "settings.json";
};

// One instance writes and another reads, so the checks see what the file kept, not what the first
// instance held.
TEST_F(UserSettingsTest, ValuesKeepTheirKindsAcrossInstances) {
    // The length 6 is needed: built from the text alone, the array would stop at the leading nul
    // byte and be empty.
    const QByteArray bytes("\x00\x01\xffPNG", 6);
    {
        UserSettings settings(file);
        settings.setBool("flag", true);
        // 2^53 + 1: passed through a double it would come back as 9007199254740992, so an exact
        // read shows that integers are stored as JSON integers.
        settings.setInteger("count", 9007199254740993LL);  // beyond exact doubles
        // 2.0 has no fraction, yet it must stay a float in the file (checked below), so a double
        // is never turned into an integer.
        settings.setDouble("ratio", 2.0);
        settings.setString("id", QStringLiteral("imported.press é.icc"));
        settings.setStringList("pins", {QStringLiteral("A"), QStringLiteral("B")});
        // An empty list must read back as an empty list, not as none.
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
    // Bytes are stored as an object with one "bytes" member holding base64. The six bytes above,
    // leading nul and 0xff included, become eight characters.
    EXPECT_EQ(json["logo"], nlohmann::json::object({{"bytes", "AAH/UE5H"}}));
}

// Getters never convert. A string "true" is not a bool, a bool is not a string, and base64-looking
// text stored as a string is not bytes. Each reads as nullopt, while contains still sees the
// member.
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

// Members that no getter accepts as their kind do not make the file unreadable. These are a mixed
// array, a nested object, null, and a "bytes" object whose text is not base64.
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

    // Changing one value rewrites the file. Every other member must come back exactly as it was
    // read, even one that no getter accepts.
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
    // Each form is a file that exists but is not a JSON object. A trailing comma counts as
    // unreadable too.
    const std::string good = R"({"cmykProfileID": "imported.press.icc", "userPresetsPinned.v1": ["A"]})";
    const std::vector<std::string> forms{
        R"({"cmykProfileID": "imported.press.icc", "userPresetsPinned.v1": ["A"],})",  // trailing comma
        good.substr(0, good.size() / 2),                                               // cut off
        R"(["cmykProfileID"])",                                                        // not an object
        std::string("\x00\x01 binary", 9),
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        // Removing the folder each round keeps the copy's name ".unreadable". A copy left by the
        // previous form would push this one to ".unreadable.2".
        std::filesystem::remove_all(file.parent_path());
        writeText(file, form);
        // The copy sits beside the settings file, named after its path with ".unreadable"
        // appended.
        const std::filesystem::path copy = file.string() + ".unreadable";
        {
            UserSettings settings(file);
            EXPECT_EQ(
                settings.openingProblem(),
                QStringLiteral("Your settings file could not be read, so Ketro Convert starts with default "
                               "settings. The file was kept as “%1”.")
                    .arg(QString::fromStdString(copy.string())));
            EXPECT_FALSE(settings.contains("cmykProfileID"));
            // This first write replaces the unreadable file with only what the instance holds,
            // since the old bytes are already in the copy.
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
    // Failing the create step with EROFS means the copy cannot be made. The message then quotes
    // that error's system text.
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
    // The change is held in memory although keeping aside failed.
    EXPECT_EQ(settings.stringValue("cmykProfileID"), QStringLiteral("bundled.swop"));
    // setValues answers false: since the unreadable bytes were not kept, no write may replace
    // them.
    EXPECT_FALSE(settings.setValues({{"userPresetsShowSuggestions.v1", QVariant(true)}}));
    EXPECT_EQ(readText(file), trailingComma);
    // No partial copy is left behind either.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".unreadable"));
}

TEST_F(UserSettingsTest, AWriteThatCannotReachTheFileIsAnswered) {
    // Creating folders at the file's own path puts a folder where the settings file belongs, so
    // every write to it fails.
    std::filesystem::create_directories(file);  // a folder where the file belongs
    UserSettings settings(file);
    EXPECT_FALSE(settings.setValues({{"userPresets.v1", QVariant(QByteArray("[]"))}}));
    EXPECT_EQ(settings.bytesValue("userPresets.v1"), QByteArray("[]"));  // held for the session

    // An instance on another path in the same scratch folder writes fine, so the false above comes
    // from the blocked place, not from the fixture.
    UserSettings writable(folder.path() / "other" / "settings.json");
    EXPECT_TRUE(writable.setValues({{"userPresets.v1", QVariant(QByteArray("[]"))}}));
}

/// Another program damages the file while the program runs; the next change keeps the damaged bytes
/// aside and writes everything the program held, plus the change.
TEST_F(UserSettingsTest, AFileDamagedWhileRunningIsKeptAsideAndWhatWasKnownIsWritten) {
    // What must be written after the damage: everything read at opening, including the unknown
    // "future" member, plus the one change.
    nlohmann::json expected = nlohmann::json::parse(kGoodFile);
    expected["cacheRetentionPolicy"] = "7days";
    // Five damages, each done in place and by rename, give ten runs, each with a fresh folder and
    // a freshly opened instance.
    for (const Damage& damage : damages()) {
        for (const bool byRename : {false, true}) {
            SCOPED_TRACE(std::string(damage.name) + (byRename ? ", renamed over" : ", in place"));
            std::filesystem::remove_all(file.parent_path());
            writeText(file, kGoodFile);
            UserSettings settings(file);
            ASSERT_EQ(settings.openingProblem(), std::nullopt);

            damageFile(file, damage.bytes, byRename);
            // This change is what meets the damage: by the checks below, the damaged bytes are
            // kept aside, and what the instance held is written together with the change.
            settings.setCacheRetentionPolicy(QStringLiteral("7days"));

            EXPECT_EQ(readText(file.string() + ".unreadable"), damage.bytes);
            EXPECT_EQ(nlohmann::json::parse(readText(file)), expected);
            // The instance keeps its own values and takes nothing from the damaged bytes.
            EXPECT_EQ(settings.cmykProfileID(), QStringLiteral("imported.press.icc"));
            // A new instance can read the rewritten file and sees the change, so the file is valid
            // JSON again.
            EXPECT_EQ(UserSettings(file).cacheRetentionPolicy(), QStringLiteral("7days"));
        }
    }
}

TEST_F(UserSettingsTest, ADamagedFileIsToldOncePerCopyKept) {
    writeText(file, kGoodFile);
    UserSettings settings(file);
    QStringList told;
    // Problems found after opening reach the program only through this listener.
    settings.setProblemListener([&told](const QString& problem) { told << problem; });
    const auto keptText = [](const std::filesystem::path& copy) {
        return QStringLiteral(
                   "Your settings file was changed outside Ketro Convert and could not be read any more. It "
                   "was kept as “%1”, and Ketro Convert goes on with the settings it had.")
            .arg(pathText(copy));
    };

    writeText(file, "{,}");
    settings.setCmykRelativeColorimetric(true);
    // This second change finds the readable file that the first change wrote, so nothing new is
    // kept aside or told.
    settings.setCacheRetentionPolicy(QStringLiteral("never"));
    EXPECT_EQ(told, QStringList{keptText(file.string() + ".unreadable")});

    // The second damage cannot reuse ".unreadable", so it is kept as ".unreadable.2" and reported
    // under that name.
    writeText(file, "{");
    settings.setCacheRetentionPolicy(QStringLiteral("forever"));
    EXPECT_EQ(told, (QStringList{keptText(file.string() + ".unreadable"),
                                 keptText(file.string() + ".unreadable.2")}));
    EXPECT_EQ(readText(file.string() + ".unreadable.2"), "{");

    // A problem found while nobody listens waits for the next listener.
    settings.setProblemListener({});
    writeText(file, "[]");
    settings.setCmykRelativeColorimetric(false);
    // Setting a listener hands over the waiting message at once, before any further change, which
    // is why told already has three entries.
    settings.setProblemListener([&told](const QString& problem) { told << problem; });
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(told.back(), keptText(file.string() + ".unreadable.3"));
    // The "[]" damage became the third copy, and the held values, "forever" among them, were
    // written again.
    EXPECT_EQ(nlohmann::json::parse(readText(file))["cacheRetentionPolicy"], "forever");
}

TEST_F(UserSettingsTest, ADamagedFileThatCannotBeKeptAsideWhileRunningIsLeftAsItIs) {
    writeText(file, kGoodFile);
    UserSettings settings(file);
    QStringList told;
    settings.setProblemListener([&told](const QString& problem) { told << problem; });
    writeText(file, "{,}");
    {
        // The injection lasts only for this block, yet the checks below show that later writes
        // still refuse.
        const WriteFaultInjection readOnlyFolder(
            [](WriteStep step) { return step == WriteStep::create ? EROFS : 0; });
        settings.setCacheRetentionPolicy(QStringLiteral("never"));
    }
    EXPECT_EQ(told, QStringList{
                        QStringLiteral("Your settings file “%1” was changed outside Ketro Convert and could "
                                       "not be read any more, and it could not be kept aside (%2). It is "
                                       "left as it is, and settings changed now are not saved.")
                            .arg(pathText(file),
                                 QString::fromStdString(
                                     std::make_error_code(std::errc::read_only_file_system).message()))});
    // Nothing is written over the bytes that could not be kept, later either; the values live on.
    EXPECT_FALSE(settings.setValues({{"userPresetsShowSuggestions.v1", QVariant(false)}}));
    EXPECT_EQ(readText(file), "{,}");
    EXPECT_EQ(settings.cacheRetentionPolicy(), QStringLiteral("never"));
    EXPECT_EQ(settings.cmykProfileID(), QStringLiteral("imported.press.icc"));
    // Refused writes after the first are not reported again.
    EXPECT_EQ(told.size(), 1);
}

/// A file removed or emptied while the program runs was not replaced by anything to keep: what the
/// program held is written again, with the change.
TEST_F(UserSettingsTest, ARemovedOrEmptiedFileGetsWhatWasKnown) {
    // The file as it was opened, plus the change, written again from memory.
    nlohmann::json expected = nlohmann::json::parse(kGoodFile);
    expected["cacheRetentionPolicy"] = "never";
    // Whitespace alone counts the same as empty: there is nothing worth keeping aside, so no copy
    // is made and nothing is reported.
    const std::vector<std::pair<const char*, std::function<void()>>> ways{
        {"removed", [this] { std::filesystem::remove(file); }},
        {"emptied", [this] { writeText(file, ""); }},
        {"blanked", [this] { writeText(file, " \n"); }},
    };
    for (const auto& [name, makeWay] : ways) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(file.parent_path());
        writeText(file, kGoodFile);
        UserSettings settings(file);
        QStringList told;
        settings.setProblemListener([&told](const QString& problem) { told << problem; });
        makeWay();
        settings.setCacheRetentionPolicy(QStringLiteral("never"));
        EXPECT_EQ(nlohmann::json::parse(readText(file)), expected);
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".unreadable"));
        EXPECT_TRUE(told.isEmpty());
    }
}

/// A file another program rewrote and that reads well is its settings now: the change goes on top.
TEST_F(UserSettingsTest, AReadableFileWrittenByAnotherProgramIsTakenIn) {
    writeText(file, kGoodFile);
    UserSettings settings(file);
    // The rewrite is valid JSON, so it is taken in instead of being kept aside.
    damageFile(file, R"({"cmykProfileID": "bundled.swop", "fromElsewhere": true})", true);
    settings.setCacheRetentionPolicy(QStringLiteral("never"));
    // None of kGoodFile's other members remain: a file another program wrote readably replaces
    // what this instance had read, and only the change is added to it.
    EXPECT_EQ(
        nlohmann::json::parse(readText(file)),
        nlohmann::json::parse(
            R"({"cmykProfileID": "bundled.swop", "fromElsewhere": true, "cacheRetentionPolicy": "never"})"));
    EXPECT_EQ(settings.cmykProfileID(), QStringLiteral("bundled.swop"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".unreadable"));
}

/// Nesting up to the limit is read, and a member the program does not read is written back as it was
/// read, compact: the file never grows from one start to the next. Deeper files are kept aside.
TEST_F(UserSettingsTest, NestingIsLimitedAndKeptMembersDoNotGrow) {
    struct Case {
        int depth;  ///< of the member, below the top-level object
        bool read;
    };
    // The limit falls between depth kMaxSettingsNesting - 1, which is read, and
    // kMaxSettingsNesting, which is kept aside. 1000 and 100000 are plain cases on either side.
    for (const Case& c : {Case{1000, true}, Case{kMaxSettingsNesting - 1, true},
                          Case{kMaxSettingsNesting, false}, Case{100000, false}}) {
        SCOPED_TRACE(c.depth);
        std::filesystem::remove_all(file.parent_path());
        const std::string original =
            R"({"cmykProfileID": "imported.press.icc", )" + deepMember("x", c.depth) + "}";
        writeText(file, original);
        std::string afterFirst;
        {
            UserSettings settings(file);
            if (!c.read) {
                EXPECT_NE(settings.openingProblem(), std::nullopt);
                EXPECT_EQ(readText(file.string() + ".unreadable"), original);
                EXPECT_FALSE(settings.contains("cmykProfileID"));
                // Opening alone must already have kept the copy, before any write. The rewrite
                // checks do not apply, so they are skipped.
                continue;
            }
            EXPECT_EQ(settings.openingProblem(), std::nullopt);
            EXPECT_EQ(settings.cmykProfileID(), QStringLiteral("imported.press.icc"));
            settings.setUserPresetsShowSuggestions(true);
            // Read inside the block, after the one change, so afterFirst is what the first
            // instance wrote.
            afterFirst = readText(file);
        }
        // The deep member must appear exactly in its compact form. Pretty printing would add
        // indentation at each of the thousand levels.
        EXPECT_NE(afterFirst.find(deepMember("x", c.depth)), std::string::npos);
        // Example: at depth 1000, an indented rewrite would add well over a thousand characters,
        // far above the 100 allowed for the new member and spacing.
        EXPECT_LT(afterFirst.size(), original.size() + 100);
        {
            UserSettings settings(file);
            settings.setUserPresetsShowSuggestions(true);
        }
        // A second start with the same change must give the same bytes, so repeated starts cannot
        // make the file grow.
        EXPECT_EQ(readText(file), afterFirst);
    }
}

/// Where the settings file cannot be written, opening says so; the values read and every change
/// live on for the session.
TEST_F(UserSettingsTest, APlaceThatCannotBeWrittenIsToldAtOpening) {
    struct Case {
        const char* name;
        /// Makes the place (under `root`) and answers the settings file.
        std::function<std::filesystem::path(const std::filesystem::path& root)> make;
        std::errc reason;
    };
    // Each case builds a different obstacle and names the error whose system text the message must
    // carry.
    const std::vector<Case> cases{
        {"a folder in the file's place",
         [](const std::filesystem::path& root) {
             std::filesystem::create_directories(root / "settings.json");
             return root / "settings.json";
         },
         std::errc::is_a_directory},
        {"a folder that cannot be written",
         [](const std::filesystem::path& root) {
             writeText(root / "settings.json", R"({"cmykProfileID": "imported.press.icc"})");
             ::chmod(root.c_str(), 0555);
             return root / "settings.json";
         },
         std::errc::permission_denied},
        {"a plain file where the settings folder belongs",
         [](const std::filesystem::path& root) {
             // A plain file where a folder is expected makes the path fail with not_a_directory,
             // whether it is one level up or two.
             writeText(root / "com.ketro.convert", "");
             return root / "com.ketro.convert" / "settings.json";
         },
         std::errc::not_a_directory},
        {"a plain file where the config folder belongs",
         [](const std::filesystem::path& root) {
             writeText(root / "config", "");
             return root / "config" / "com.ketro.convert" / "settings.json";
         },
         std::errc::not_a_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ScratchFolder scratch;
        const std::filesystem::path root = scratch / "config-home";
        std::filesystem::create_directories(root);
        const std::filesystem::path settingsFile = c.make(root);
        // What the place holds before opening, to show that nothing is written there later.
        const std::string before = readText(settingsFile);
        // Permission bits do not bind root: there a folder that cannot be written is stood in for.
        const bool bitsBind = ::access(root.c_str(), W_OK) != 0 || c.reason != std::errc::permission_denied;
        const WriteFaultInjection notPermitted(
            [bitsBind](WriteStep step) { return !bitsBind && step == WriteStep::create ? EACCES : 0; });

        UserSettings settings(settingsFile);
        QStringList toldLater;
        // The listener is set after opening, so it shows whether the same problem is reported
        // again at later writes.
        settings.setProblemListener([&toldLater](const QString& problem) { toldLater << problem; });
        EXPECT_EQ(
            settings.openingProblem(),
            QStringLiteral("Your settings file “%1” cannot be written (%2). Settings changed now are kept "
                           "until Ketro Convert quits.")
                .arg(pathText(settingsFile),
                     QString::fromStdString(std::make_error_code(c.reason).message())));
        // The change still succeeds in memory; only setValues reports that it did not reach the
        // file.
        settings.setCacheRetentionPolicy(QStringLiteral("never"));
        EXPECT_FALSE(settings.setValues({{"userPresetsShowSuggestions.v1", QVariant(false)}}));
        EXPECT_EQ(settings.cacheRetentionPolicy(), QStringLiteral("never"));
        EXPECT_EQ(settings.userPresetsShowSuggestions(), false);
        EXPECT_EQ(readText(settingsFile), before);
        // Only the permission case had a readable file at opening, so only there is its value
        // expected.
        if (c.reason == std::errc::permission_denied) {
            EXPECT_EQ(settings.cmykProfileID(), QStringLiteral("imported.press.icc"));
        }
        EXPECT_TRUE(toldLater.isEmpty());  // told once, at opening
        ::chmod(root.c_str(), 0755);
    }
}

/// A place that stops taking writes while the program runs is told once; once it takes them again,
/// the file gets every change made meanwhile.
TEST_F(UserSettingsTest, APlaceThatStopsTakingWritesIsToldOnceAndLosesNothing) {
    writeText(file, kGoodFile);
    UserSettings settings(file);
    QStringList told;
    settings.setProblemListener([&told](const QString& problem) { told << problem; });
    // The folder replaces the file while the instance is open, so the next writes meet
    // is_a_directory.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // a folder in the file's place

    // Two failing changes in a row give a single message.
    settings.setCacheRetentionPolicy(QStringLiteral("never"));
    settings.setCmykRelativeColorimetric(true);
    EXPECT_EQ(told,
              QStringList{
                  QStringLiteral("Your settings file “%1” cannot be written (%2). Settings changed "
                                 "now are kept until Ketro Convert quits.")
                      .arg(pathText(file), QString::fromStdString(
                                               std::make_error_code(std::errc::is_a_directory).message()))});

    // With the folder gone the place takes writes again. This write carries both earlier changes,
    // held in memory, into the file.
    std::filesystem::remove(file);
    EXPECT_TRUE(settings.setValues({{"userPresetsShowSuggestions.v1", QVariant(false)}}));
    nlohmann::json expected = nlohmann::json::parse(kGoodFile);
    expected["cacheRetentionPolicy"] = "never";
    expected["cmykRelativeColorimetric"] = true;
    expected["userPresetsShowSuggestions.v1"] = false;
    EXPECT_EQ(nlohmann::json::parse(readText(file)), expected);
    EXPECT_EQ(told.size(), 1);
}

TEST_F(UserSettingsTest, WithoutASettingsFolderNothingIsWrittenAnywhere) {
    // Without HOME or XDG_CONFIG_HOME there is no settings path, so standardFilePath answers
    // nullopt rather than some other place.
    const EnvironmentLookup noHome = [](const std::string&) { return std::optional<std::string>(); };
    EXPECT_EQ(UserSettings::standardFilePath(noHome), std::nullopt);
    // Relative values for both variables are refused as well.
    const EnvironmentLookup relative = [](const std::string& name) {
        return name == "HOME" || name == "XDG_CONFIG_HOME" ? std::optional<std::string>("relative")
                                                           : std::optional<std::string>();
    };
    EXPECT_EQ(UserSettings::standardFilePath(relative), std::nullopt);

    // A default-constructed instance has an empty file path and holds values in memory only.
    UserSettings memoryOnly;
    EXPECT_EQ(memoryOnly.filePath(), std::filesystem::path());
    memoryOnly.setBool("flag", true);
    EXPECT_EQ(memoryOnly.boolValue("flag"), true);
    // setValues answers false because there is no file, yet the new value is held.
    EXPECT_FALSE(memoryOnly.setValues({{"flag", QVariant(false)}}));
    EXPECT_EQ(memoryOnly.boolValue("flag"), false);
}

// A link in the settings file's place (a set of dotfiles) is written through, also when the file
// it names does not exist yet, whether the link was there at opening or came while running, and
// never replaced by a plain file.
TEST_F(UserSettingsTest, ALinkInTheFilePlaceIsWrittenThroughAlsoBeforeItsFileExists) {
    const std::filesystem::path dotfiles = folder.path() / "dotfiles" / "ketro";
    const struct {
        const char* name;
        std::filesystem::path link;
        bool whileRunning;
    } cases[] = {
        {"absolute, at opening", dotfiles / "settings.json", false},
        {"relative, at opening", "../dotfiles/ketro/settings.json", false},
        {"absolute, while running", dotfiles / "settings.json", true},
        {"through a second link", folder.path() / "second.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.path() / "dotfiles");
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::remove(folder.path() / "second.json");
        std::filesystem::create_directories(dotfiles);
        std::filesystem::create_directories(file.parent_path());
        // second.json is itself a link to the dotfiles target, so the last case reaches the file
        // through two links.
        std::filesystem::create_symlink(dotfiles / "settings.json", folder.path() / "second.json");
        std::optional<UserSettings> settings;
        // In the while-running case the instance opens on a missing file and writes a value; that
        // file is then removed, and the link appears only afterwards.
        if (c.whileRunning) {
            settings.emplace(file);
            settings->setBool("first", true);
            std::filesystem::remove(file);
        }
        // The file the link names does not exist yet in any case, so the write must create it
        // through the link.
        std::filesystem::create_symlink(c.link, file);
        if (!c.whileRunning) {
            settings.emplace(file);
            EXPECT_EQ(settings->openingProblem(), std::nullopt);
        }

        EXPECT_TRUE(settings->setValues({{"cmykProfileID", QVariant(QStringLiteral("bundled.swop"))}}));

        // A plain file written in the link's place would fail both this check and the next. The
        // link text must be unchanged, relative form included.
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_EQ(std::filesystem::read_symlink(file), c.link);
        EXPECT_EQ(nlohmann::json::parse(readText(dotfiles / "settings.json"))["cmykProfileID"],
                  "bundled.swop");
    }
}

// Where the file a link names cannot be made (its folder is missing), the user is told, and the
// link and the missing folder stay as they are.
TEST_F(UserSettingsTest, ALinkToAMissingFolderIsToldAndKept) {
    const std::filesystem::path target = folder.path() / "dotfiles" / "ketro" / "settings.json";
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink(target, file);
    // Opening already finds that the linked file cannot be made, because its folder is missing,
    // and reports no_such_file_or_directory.
    UserSettings settings(file);
    EXPECT_EQ(
        settings.openingProblem(),
        QStringLiteral("Your settings file “%1” cannot be written (%2). Settings changed now are kept "
                       "until Ketro Convert quits.")
            .arg(pathText(file), QString::fromStdString(
                                     std::make_error_code(std::errc::no_such_file_or_directory).message())));

    EXPECT_FALSE(settings.setValues({{"cmykProfileID", QVariant(QStringLiteral("bundled.swop"))}}));
    EXPECT_EQ(settings.stringValue("cmykProfileID"), QStringLiteral("bundled.swop"));
    EXPECT_EQ(std::filesystem::read_symlink(file), target);
    // The missing folder is not created to let the write succeed.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "dotfiles"));
}

// An unreadable file reached through a link is kept aside, and the link stays: only a plain file
// makes way for the defaults.
TEST_F(UserSettingsTest, AnUnreadableFileBehindALinkIsKeptAsideAndTheLinkStays) {
    const std::filesystem::path target = folder.path() / "dotfiles" / "settings.json";
    writeText(target, "{,}");
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink(target, file);
    {
        UserSettings settings(file);
        EXPECT_TRUE(settings.openingProblem());
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_TRUE(settings.setValues({{"cmykProfileID", QVariant(QStringLiteral("bundled.swop"))}}));
    }
    // The copy is named after the link's path and sits beside the link, while the new content goes
    // through the link into the target.
    EXPECT_EQ(readText(file.string() + ".unreadable"), "{,}");
    EXPECT_EQ(std::filesystem::read_symlink(file), target);
    EXPECT_EQ(nlohmann::json::parse(readText(target))["cmykProfileID"], "bundled.swop");
}

// Only a regular file is replaced: a named pipe, a socket, a device or a loop of links, in the
// file's place or at the end of a link there, is the user's and stays as it is, and the user is
// told that the file cannot be written, whether it was there at opening or came while running.
TEST_F(UserSettingsTest, APipeSocketDeviceOrLinkLoopIsKeptAndTold) {
    const auto notWritable = [](const std::filesystem::path& settingsFile, const std::string& reason) {
        return QStringLiteral(
                   "Your settings file “%1” cannot be written (%2). Settings changed now are kept until "
                   "Ketro Convert quits.")
            .arg(pathText(settingsFile), QString::fromStdString(reason));
    };
    // Each special entry is tried in the file's place or behind a link, at opening or while
    // running: four runs per kind. Its reason is the text its write error carries.
    for (const testing::SpecialEntry& entry : testing::specialEntries()) {
        for (const bool behindALink : {false, true}) {
            for (const bool whileRunning : {false, true}) {
                SCOPED_TRACE(std::string(entry.name) +
                             (behindALink ? ", behind a link" : ", in the file's place") +
                             (whileRunning ? ", while running" : ", at opening"));
                const testing::ScratchFolder scratch;
                const std::filesystem::path settingsFile = scratch / "com.ketro.convert" / "settings.json";
                const std::filesystem::path dotfile = scratch / "dotfiles" / "ketro-settings";
                std::filesystem::create_directories(settingsFile.parent_path());
                std::filesystem::create_directories(dotfile.parent_path());
                std::optional<UserSettings> settings;
                QStringList told;
                if (whileRunning) {
                    writeText(settingsFile, kGoodFile);
                    settings.emplace(settingsFile);
                    settings->setProblemListener([&told](const QString& problem) { told << problem; });
                    std::filesystem::remove(settingsFile);
                }
                if (!entry.make(behindALink ? dotfile : settingsFile)) {
                    continue;  // not made here without risk to the machine's own
                }
                if (behindALink) {
                    std::filesystem::create_symlink(dotfile, settingsFile);
                }
                // States are taken before the instance writes, for the place itself and for the
                // entry behind it, and must compare equal afterwards.
                const testing::EntryState placeBefore = testing::EntryState::of(settingsFile);
                const testing::EntryState dotfileBefore =
                    testing::EntryState::of(behindALink ? dotfile : settingsFile);
                // The folder listings catch any new file, copy or temporary left beside either
                // entry.
                const auto foldersBefore =
                    std::make_pair(testing::ScratchFolder::entriesOf(settingsFile.parent_path()),
                                   testing::ScratchFolder::entriesOf(dotfile.parent_path()));
                if (!whileRunning) {
                    settings.emplace(settingsFile);
                    EXPECT_EQ(settings->openingProblem(), notWritable(settingsFile, entry.reason));
                    settings->setProblemListener([&told](const QString& problem) { told << problem; });
                }

                EXPECT_FALSE(
                    settings->setValues({{"cmykProfileID", QVariant(QStringLiteral("bundled.swop"))}}));
                // The second write is refused too, since the entry is still there.
                EXPECT_FALSE(settings->setValues({{"userPresetsShowSuggestions.v1", QVariant(false)}}));

                // The value lives on in memory although no write reached the file.
                EXPECT_EQ(settings->cmykProfileID(), QStringLiteral("bundled.swop"));
                EXPECT_TRUE(testing::EntryState::of(settingsFile) == placeBefore);
                EXPECT_TRUE(testing::EntryState::of(behindALink ? dotfile : settingsFile) == dotfileBefore);
                EXPECT_EQ(std::make_pair(testing::ScratchFolder::entriesOf(settingsFile.parent_path()),
                                         testing::ScratchFolder::entriesOf(dotfile.parent_path())),
                          foldersBefore);
                // Told once: at opening, or at the first write that met it.
                EXPECT_EQ(told, whileRunning ? QStringList{notWritable(settingsFile, entry.reason)}
                                             : QStringList{});
            }
        }
    }
}

TEST_F(UserSettingsTest, WritesReachTheFileAtOnceAndRemoveDeletes) {
    UserSettings writer(file);
    writer.setString("cmykProfileID", QStringLiteral("bundled.swop"));
    {
        UserSettings reader(file);  // a second process would see the value without a sync
        EXPECT_EQ(reader.stringValue("cmykProfileID"), QStringLiteral("bundled.swop"));
    }
    // remove deletes the member and writes at once, so a later reader sees it gone.
    writer.remove("cmykProfileID");
    UserSettings reader(file);
    EXPECT_FALSE(reader.contains("cmykProfileID"));
}

// The file is replaced whole at each write: the new one keeps the permissions the user gave the
// old one (a private file stays private), also where the settings path is a link to it.
TEST_F(UserSettingsTest, AWriteKeepsTheFilesPermissions) {
    const std::filesystem::path linked = folder.path() / "dotfiles" / "settings.json";
    const struct {
        std::filesystem::path opened;
        std::filesystem::path real;
        mode_t mode;
    } cases[] = {{file, file, 0600}, {folder.path() / "link" / "settings.json", linked, 0640}};
    for (const auto& c : cases) {
        // Example: the first case opens the file itself, with mode 0600. The second opens a link
        // whose target has mode 0640, and the target's mode is the one that must survive.
        writeText(c.real, kGoodFile);
        if (c.opened != c.real) {
            std::filesystem::create_directories(c.opened.parent_path());
            std::filesystem::create_symlink(c.real, c.opened);
        }
        ASSERT_EQ(::chmod(c.real.c_str(), c.mode), 0);
        UserSettings settings(c.opened);
        settings.setString("cmykProfileID", QStringLiteral("bundled.swop"));
        struct stat after {};
        ASSERT_EQ(::stat(c.real.c_str(), &after), 0) << c.real;
        // The mask 07777 keeps the permission and special bits, dropping the file type from
        // st_mode.
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.real;
        EXPECT_EQ(nlohmann::json::parse(readText(c.real))["cmykProfileID"], "bundled.swop") << c.real;
    }
}

TEST_F(UserSettingsTest, TestModeRedirectsTheStandardInstance) {
    UserSettings& standard = UserSettings::standard();
    // The instance from standard() is pointed at settings.json inside the given folder, so this
    // write lands in the scratch folder.
    standard.useFolderForTesting(folder.path());
    EXPECT_EQ(standard.filePath(), folder.path() / "settings.json");
    standard.setBool("probe", true);
    EXPECT_EQ(UserSettings(folder.path() / "settings.json").boolValue("probe"), true);
}

}  // namespace
}  // namespace ketro
