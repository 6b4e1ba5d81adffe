/*
 * Checks joinInside. It appends components to a normalised root, and it returns nothing when the
 * root is empty or any component is empty, "." or "..", contains a slash, or contains a control
 * byte. A parameterised test runs the table; a separate test covers the root's normalisation.
 */
#include "platform/path_safety.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ketro {
namespace {

namespace fs = std::filesystem;

// An expected nullopt means the join is refused.
struct JoinCase {
    std::vector<std::string> components;
    std::optional<fs::path> expected;
};

class JoinInsideTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinInsideTest, JoinsOnlySafeComponents) {
    EXPECT_EQ(joinInside("/out", GetParam().components), GetParam().expected);
}

// Names that contain dots but are not exactly "." or ".." are allowed. A trailing slash fails like
// any other slash, and newline, tab, DEL, ESC and NUL each fail as control bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, JoinInsideTest,
    ::testing::Values(JoinCase{{}, fs::path("/out")}, JoinCase{{"a.jpg"}, fs::path("/out/a.jpg")},
                      JoinCase{{"trip", "day 1", "IMG_0001.heic"}, fs::path("/out/trip/day 1/IMG_0001.heic")},
                      JoinCase{{"..hidden", "a..b", "...", ".x"}, fs::path("/out/..hidden/a..b/.../.x")},
                      JoinCase{{"fotos", "\xc3\xa9t\xc3\xa9"}, fs::path("/out/fotos/\xc3\xa9t\xc3\xa9")},
                      JoinCase{{""}, std::nullopt}, JoinCase{{"."}, std::nullopt},
                      JoinCase{{".."}, std::nullopt}, JoinCase{{"a", ".."}, std::nullopt},
                      JoinCase{{"/etc"}, std::nullopt}, JoinCase{{"a/b"}, std::nullopt},
                      JoinCase{{"../x"}, std::nullopt}, JoinCase{{"a", "b/"}, std::nullopt},
                      JoinCase{{"line\nbreak"}, std::nullopt}, JoinCase{{"tab\t"}, std::nullopt},
                      JoinCase{{"del\x7f"}, std::nullopt}, JoinCase{{"esc\x1b[31m"}, std::nullopt},
                      JoinCase{{std::string("nul\0x", 5)}, std::nullopt}));

// "/out/./sub/../" is normalised lexically to "/out/"; a relative root stays relative.
TEST(JoinInside, RootIsNormalisedAndMustNotBeEmpty) {
    EXPECT_EQ(joinInside("/out/./sub/../", {"a.png"}), fs::path("/out/a.png"));
    EXPECT_EQ(joinInside("relative/root", {"a.png"}), fs::path("relative/root/a.png"));
    EXPECT_EQ(joinInside("", {"a.png"}), std::nullopt);
}

}  // namespace
}  // namespace ketro
