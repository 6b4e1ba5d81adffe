// The package's dependencies on the libraries the programs open while running, as the build
// configured them for CPack: the package must install on a Debian 12 as released, before any of
// its stable or security updates.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// The value CPackConfig.cmake sets for `variable`.
std::string cpackSetting(const std::string& variable) {
    std::ifstream in(KETRO_CPACK_CONFIG, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::smatch match;
    const std::string config = text.str();
    if (!std::regex_search(config, match, std::regex("set\\(" + variable + " \"([^\"]*)\"\\)"))) {
        return {};
    }
    return match[1];
}

/// Whether Debian version `a` sorts at or before `b` (dpkg's own comparison).
bool versionAtMost(const std::string& a, const std::string& b) {
    const std::string command = "dpkg --compare-versions '" + a + "' le '" + b + "'";
    return std::system(command.c_str()) == 0;
}

TEST(PackageDependencies, RunTimeLibrariesAskNoMoreThanDebian12AsReleased) {
    // The versions of the first Debian 12 release (12.0), before any stable or security update.
    const std::map<std::string, std::string> released = {
        {"libtiff6", "4.5.0-6"},
        {"libheif1", "1.15.1-1"},
        {"libwebp7", "1.2.4-0.2"},
        {"libwebpmux3", "1.2.4-0.2"},
        {"libwebpdemux2", "1.2.4-0.2"},
        {"libavif15", "0.11.1-1"},
        {"libraw20", "0.20.2-2.1"},
        {"libfreetype6", "2.12.1+dfsg-5"},
        {"libharfbuzz0b", "6.0.0+dfsg-3"},
        {"libfontconfig1", "2.14.1-4"},
        {"libicu72", "72.1-3"},
    };
    const std::string depends = cpackSetting("CPACK_DEBIAN_PACKAGE_DEPENDS");
    ASSERT_FALSE(depends.empty()) << "no CPACK_DEBIAN_PACKAGE_DEPENDS in " << KETRO_CPACK_CONFIG;
    // A stable or security update's revision ("+deb12u5") is never a floor.
    EXPECT_EQ(depends.find("+deb"), std::string::npos) << depends;

    std::map<std::string, int> seen;
    const std::regex entry(R"(\s*([a-z0-9][a-z0-9+.-]+)(?:\s*\(>=\s*([^)\s]+)\s*\))?\s*)");
    std::istringstream entries(depends);
    for (std::string item; std::getline(entries, item, ',');) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(item, match, entry)) << "not a dependency: \"" << item << "\"";
        const std::string package = match[1];
        ++seen[package];
        const auto release = released.find(package);
        // A library opened while running that is new here needs its Debian 12.0 version above.
        ASSERT_NE(release, released.end()) << package << " is not in the table of Debian 12.0 versions";
        ASSERT_TRUE(match[2].matched) << package << " has no least version";
        EXPECT_TRUE(versionAtMost(match[2], release->second))
            << package << " (>= " << match[2] << ") is newer than Debian 12.0's " << release->second;
    }
    // Each library the programs open has its package among the dependencies, once.
    for (const auto& [package, version] : released) {
        EXPECT_EQ(seen[package], 1) << package;
    }
}

}  // namespace
