/*
 * Tests how the folders for data, configuration, cache, temporary files and ICC profiles are
 * derived from environment variables. Most tests pass a fake lookup built from a map, so the real
 * variables of the process stay untouched. The last test changes the real variables through a
 * scoped guard and checks the fallback for the current user's home. A folder comes from its XDG
 * variable when that holds an absolute path, and otherwise from the home folder. Data, config and
 * cache get an application subfolder; the temporary folder does not.
 */
#include "platform/standard_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace ketro {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// The map is moved into the lambda, so the lookup owns its copy. A name missing from the map reads
// as unset (nullopt), which is not the same as a name mapped to an empty string.
EnvironmentLookup fakeEnvironment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

// With every variable absolute, each one wins over HOME. The ICC list holds the two fixed system
// folders, then the icc folder under XDG_DATA_HOME, then .color/icc under the home.
TEST(StandardFolders, XdgVariablesWin) {
    const EnvironmentLookup env = fakeEnvironment({{"HOME", "/home/ann"},
                                                   {"XDG_DATA_HOME", "/data"},
                                                   {"XDG_CONFIG_HOME", "/config"},
                                                   {"XDG_CACHE_HOME", "/cache"},
                                                   {"TMPDIR", "/scratch"}});
    EXPECT_EQ(dataHome(env), fs::path("/data/com.ketro.convert"));
    EXPECT_EQ(configHome(env), fs::path("/config/com.ketro.convert"));
    EXPECT_EQ(cacheHome(env), fs::path("/cache/com.ketro.convert"));
    EXPECT_EQ(temporaryFolder(env), fs::path("/scratch"));
    EXPECT_EQ(iccProfileFolders(env), (Paths{"/usr/share/color/icc", "/usr/local/share/color/icc",
                                             "/data/icc", "/home/ann/.color/icc"}));
}

TEST(StandardFolders, UnsetEmptyOrRelativeVariablesFallBackToHome) {
    // "<unset>" only marks the case where the variables are left out of the map. The empty string
    // and the relative path are really set, and both must be ignored the same way.
    for (const std::string value : {"<unset>", "", "relative/path"}) {
        std::map<std::string, std::string> variables{{"HOME", "/home/ann"}};
        if (value != "<unset>") {
            for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
                variables[name] = value;
            }
        }
        const EnvironmentLookup env = fakeEnvironment(variables);
        SCOPED_TRACE(value);
        EXPECT_EQ(dataHome(env), fs::path("/home/ann/.local/share/com.ketro.convert"));
        EXPECT_EQ(configHome(env), fs::path("/home/ann/.config/com.ketro.convert"));
        EXPECT_EQ(cacheHome(env), fs::path("/home/ann/.cache/com.ketro.convert"));
        // xdgDataHome is the bare data folder without the application subfolder. Its icc folder is
        // the third entry of the ICC list.
        EXPECT_EQ(xdgDataHome(env), fs::path("/home/ann/.local/share"));
        // An unusable TMPDIR falls back to /tmp, not to a folder under the home.
        EXPECT_EQ(temporaryFolder(env), fs::path("/tmp"));
        EXPECT_EQ(iccProfileFolders(env), (Paths{"/usr/share/color/icc", "/usr/local/share/color/icc",
                                                 "/home/ann/.local/share/icc", "/home/ann/.color/icc"}));
    }
}

// With the injected lookup, a missing, empty or relative HOME gives no home at all. Only a folder
// named by an absolute XDG variable is then known, and the ICC list keeps just its two fixed
// entries.
TEST(StandardFolders, WithoutAUsableHomeOnlyExplicitFoldersAreKnown) {
    for (const std::string home : {"<unset>", "", "home/ann"}) {
        std::map<std::string, std::string> variables{{"XDG_CONFIG_HOME", "/config"}};
        if (home != "<unset>") {
            variables["HOME"] = home;
        }
        const EnvironmentLookup env = fakeEnvironment(variables);
        SCOPED_TRACE(home);
        EXPECT_EQ(homeFolder(env), std::nullopt);
        EXPECT_EQ(dataHome(env), std::nullopt);
        EXPECT_EQ(cacheHome(env), std::nullopt);
        EXPECT_EQ(configHome(env), fs::path("/config/com.ketro.convert"));
        EXPECT_EQ(iccProfileFolders(env), (Paths{"/usr/share/color/icc", "/usr/local/share/color/icc"}));
    }
}

/// Sets (or with nullopt unsets) one variable of this process for the object's life.
class EnvironmentOverride final {
  public:
    // The current value, if any, is saved before the variable is set or unset, so the destructor
    // can put back exactly what was there.
    EnvironmentOverride(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = std::string(old);
        }
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // Puts the saved value back, or unsets the variable when it had none at construction.
    ~EnvironmentOverride() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // Copying is deleted because two copies would each restore the variable when destroyed.
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The overloads without a lookup read the real environment. A relative, empty or unset HOME then
// falls back to the password database entry of the current user, which the test first requires to
// be absolute.
TEST(StandardFolders, ARelativeOrMissingHomeOfTheProcessIsTheOneInThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->pw_dir[0], '/');
    const fs::path home = entry->pw_dir;
    for (const std::optional<std::string>& value :
         {std::optional<std::string>("relative/home"), std::optional<std::string>(""),
          std::optional<std::string>()}) {
        SCOPED_TRACE(value.value_or("<unset>"));
        // The guards are destroyed at the end of each pass in reverse order, so every variable is
        // restored before the next HOME value is tried.
        const EnvironmentOverride homeVariable("HOME", value);
        // A relative XDG_CONFIG_HOME and XDG_DATA_HOME, and an unset XDG_CACHE_HOME, must all fall
        // back to folders under that home.
        const EnvironmentOverride config("XDG_CONFIG_HOME", "relative/config");
        const EnvironmentOverride data("XDG_DATA_HOME", "relative/data");
        const EnvironmentOverride cache("XDG_CACHE_HOME", std::nullopt);
        EXPECT_EQ(homeFolder(), home);
        EXPECT_EQ(configHome(), home / ".config/com.ketro.convert");
        EXPECT_EQ(dataHome(), home / ".local/share/com.ketro.convert");
        EXPECT_EQ(cacheHome(), home / ".cache/com.ketro.convert");
    }
}

}  // namespace
}  // namespace ketro
