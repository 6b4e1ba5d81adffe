#include "codecs/encoding/target_size_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_folder.h"

namespace ketro {
namespace {

/// Writes `bytes` bytes to `path`.
bool writeBytes(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    const std::string data(bytes, 'x');
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

TEST(TargetSizeSearch, EveryTrialFittingEndsBelowOneHundred) {
    TestFolder folder;
    std::vector<double> trials;
    const double quality = findQualityForTargetSize(
        1000, ".jpg",
        [&](const std::filesystem::path& path, double q) {
            trials.push_back(q);
            return writeBytes(path, 10);
        },
        folder.path());
    EXPECT_DOUBLE_EQ(quality, 99.61328125);
    ASSERT_EQ(trials.size(), 8u);
    EXPECT_DOUBLE_EQ(trials.front(), 50.5);
    EXPECT_DOUBLE_EQ(trials[1], 75.25);
    EXPECT_TRUE(folder.isEmpty());
}

TEST(TargetSizeSearch, NoTrialFittingGivesOne) {
    TestFolder folder;
    std::vector<double> trials;
    const double quality = findQualityForTargetSize(
        5, ".webp",
        [&](const std::filesystem::path& path, double q) {
            trials.push_back(q);
            return writeBytes(path, 10);
        },
        folder.path());
    EXPECT_DOUBLE_EQ(quality, 1.0);
    ASSERT_EQ(trials.size(), 8u);
    EXPECT_DOUBLE_EQ(trials[1], 25.75);
    EXPECT_TRUE(folder.isEmpty());
}

TEST(TargetSizeSearch, SizeGrowingWithQualityConvergesOnTheTarget) {
    TestFolder folder;
    // Size = 100 x quality bytes; a target of 4000 bytes fits every quality up to 40.
    const double quality = findQualityForTargetSize(
        4000, ".jpg",
        [&](const std::filesystem::path& path, double q) {
            return writeBytes(path, static_cast<std::size_t>(q * 100.0));
        },
        folder.path());
    EXPECT_LE(quality, 40.0);
    EXPECT_GT(quality, 40.0 - 99.0 / 256.0);
    EXPECT_TRUE(folder.isEmpty());
}

TEST(TargetSizeSearch, FailingFirstTrialGivesOneAndLeavesNothing) {
    TestFolder folder;
    int calls = 0;
    const double quality = findQualityForTargetSize(
        1'000'000, ".heic",
        [&](const std::filesystem::path& path, double) {
            ++calls;
            writeBytes(path, 3);  // a partial file the failed trial leaves behind
            return false;
        },
        folder.path());
    EXPECT_DOUBLE_EQ(quality, 1.0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(folder.isEmpty());
}

TEST(TargetSizeSearch, ThrowingTrialCountsAsFailed) {
    TestFolder folder;
    int calls = 0;
    const double quality = findQualityForTargetSize(
        1'000'000, ".jpg",
        [&](const std::filesystem::path& path, double) -> bool {
            if (++calls == 3) {
                throw std::runtime_error("codec failure");
            }
            return writeBytes(path, 1);
        },
        folder.path());
    EXPECT_DOUBLE_EQ(quality, 75.25);
    EXPECT_TRUE(folder.isEmpty());
}

TEST(TargetSizeSearch, UnreadableSizeCountsAsFitting) {
    TestFolder folder;
    // The writer reports success without leaving a file: the size reads as 0, which fits.
    const double quality = findQualityForTargetSize(
        0, ".jpg", [](const std::filesystem::path&, double) { return true; }, folder.path());
    EXPECT_DOUBLE_EQ(quality, 99.61328125);
}

TEST(TargetSizeSearch, TrialsAreNamedByAUUIDAndTheExtension) {
    TestFolder folder;
    std::vector<std::filesystem::path> paths;
    (void)findQualityForTargetSize(
        10, ".avif",
        [&](const std::filesystem::path& path, double) {
            paths.push_back(path);
            return writeBytes(path, 1);
        },
        folder.path());
    ASSERT_EQ(paths.size(), 8u);
    const std::regex uuid(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.avif");
    for (const auto& path : paths) {
        EXPECT_EQ(path.parent_path(), folder.path());
        EXPECT_TRUE(std::regex_match(path.filename().string(), uuid)) << path;
    }
    EXPECT_NE(paths[0], paths[1]);
}

TEST(IntegerTargetSizeSearch, EveryTrialFittingGivesOneHundred) {
    TestFolder folder;
    std::vector<int> trials;
    const int quality = findIntegerQualityForTargetSize(
        1000, ".jpg",
        [&](const std::filesystem::path& path, int q) {
            trials.push_back(q);
            return writeBytes(path, 10);
        },
        folder.path());
    EXPECT_EQ(quality, 100);
    EXPECT_EQ(trials, (std::vector<int>{50, 75, 88, 94, 97, 99, 100}));
    EXPECT_TRUE(folder.isEmpty());
}

TEST(IntegerTargetSizeSearch, NoTrialFittingGivesOneAfterSevenTrials) {
    TestFolder folder;
    std::vector<int> trials;
    const int quality = findIntegerQualityForTargetSize(
        5, ".jpg",
        [&](const std::filesystem::path& path, int q) {
            trials.push_back(q);
            return writeBytes(path, 10);
        },
        folder.path());
    EXPECT_EQ(quality, 1);
    EXPECT_EQ(trials, (std::vector<int>{50, 25, 12, 6, 3, 1, 0}));
    EXPECT_TRUE(folder.isEmpty());
}

TEST(IntegerTargetSizeSearch, ATrialOfExactlyTheTargetSizeFits) {
    TestFolder folder;
    // Size = 100 x quality bytes: quality 40 makes exactly the 4000 bytes asked for.
    std::vector<int> trials;
    const int quality = findIntegerQualityForTargetSize(
        4000, ".jpg",
        [&](const std::filesystem::path& path, int q) {
            trials.push_back(q);
            return writeBytes(path, static_cast<std::size_t>(q) * 100);
        },
        folder.path());
    EXPECT_EQ(quality, 40);
    EXPECT_NE(std::find(trials.begin(), trials.end(), 40), trials.end());
    EXPECT_TRUE(folder.isEmpty());
}

TEST(IntegerTargetSizeSearch, FailingTrialKeepsTheBestSoFar) {
    TestFolder folder;
    int calls = 0;
    const int quality = findIntegerQualityForTargetSize(
        1000, ".jpg",
        [&](const std::filesystem::path& path, int) {
            if (++calls == 3) {
                return false;
            }
            return writeBytes(path, 10);
        },
        folder.path());
    EXPECT_EQ(quality, 75);
    EXPECT_TRUE(folder.isEmpty());
}

}  // namespace
}  // namespace ketro
