/*
 * Pins down the searches that pick an encoder quality for a target file size. A callback encodes
 * at a trial quality and returns the size, or nothing on failure. The real-valued search starts at
 * 50.5 and halves its interval eight times, returning the last fitting trial, or 1 when no trial
 * fits. The integer search tries whole qualities. A failed or throwing trial ends either search
 * with the best fit so far, but std::bad_alloc escapes.
 */
#include "codecs/encoding/target_size_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ketro {
namespace {

// Every trial fits, so each step moves up. 50.5 is the middle of 1 and 100, and 75.25 the middle
// of 50.5 and 100. The eighth trial, 99.61328125 = 100 − 99/256, is returned.
TEST(TargetSizeSearch, EveryTrialFittingEndsBelowOneHundred) {
    std::vector<double> trials;
    const double quality = findQualityForTargetSize(1000, [&](double q) -> std::optional<std::uint64_t> {
        trials.push_back(q);
        return 10;
    });
    EXPECT_DOUBLE_EQ(quality, 99.61328125);
    ASSERT_EQ(trials.size(), 8u);
    EXPECT_DOUBLE_EQ(trials.front(), 50.5);
    EXPECT_DOUBLE_EQ(trials[1], 75.25);
}

// Nothing fits, so the search moves down, first to 25.75 between 1 and 50.5. It ends at the floor
// of 1, a value none of the eight trials used.
TEST(TargetSizeSearch, NoTrialFittingGivesOne) {
    std::vector<double> trials;
    const double quality = findQualityForTargetSize(5, [&](double q) -> std::optional<std::uint64_t> {
        trials.push_back(q);
        return 10;
    });
    EXPECT_DOUBLE_EQ(quality, 1.0);
    ASSERT_EQ(trials.size(), 8u);
    EXPECT_DOUBLE_EQ(trials[1], 25.75);
}

// After eight halvings the interval is 99/256 wide, so the result lands within that distance below
// the exact answer 40.
TEST(TargetSizeSearch, SizeGrowingWithQualityConvergesOnTheTarget) {
    // Size = 100 x quality bytes; a target of 4000 bytes fits every quality up to 40.
    const double quality = findQualityForTargetSize(
        4000, [](double q) -> std::optional<std::uint64_t> { return static_cast<std::uint64_t>(q * 100.0); });
    EXPECT_LE(quality, 40.0);
    EXPECT_GT(quality, 40.0 - 99.0 / 256.0);
}

// A failed first trial stops the search at once: one call, result 1.
TEST(TargetSizeSearch, FailingFirstTrialGivesOne) {
    int calls = 0;
    const double quality = findQualityForTargetSize(1'000'000, [&](double) -> std::optional<std::uint64_t> {
        ++calls;
        return std::nullopt;
    });
    EXPECT_DOUBLE_EQ(quality, 1.0);
    EXPECT_EQ(calls, 1);
}

// Trials 1 and 2 (50.5 and 75.25) fit at one byte. The third throws, which ends the search at
// 75.25 with no fourth call.
TEST(TargetSizeSearch, ThrowingTrialCountsAsFailed) {
    int calls = 0;
    const double quality = findQualityForTargetSize(1'000'000, [&](double) -> std::optional<std::uint64_t> {
        if (++calls == 3) {
            throw std::runtime_error("codec failure");
        }
        return 1;
    });
    EXPECT_DOUBLE_EQ(quality, 75.25);
    EXPECT_EQ(calls, 3);
}

// Running out of memory is not swallowed as a failed trial: both searches let std::bad_alloc
// escape.
TEST(TargetSizeSearch, RunningOutOfMemoryIsNotAFailedTrial) {
    EXPECT_THROW((void)findQualityForTargetSize(
                     1000, [](double) -> std::optional<std::uint64_t> { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_THROW((void)findIntegerQualityForTargetSize(
                     1000, [](int) -> std::optional<std::uint64_t> { throw std::bad_alloc(); }),
                 std::bad_alloc);
}

// A size equal to the target fits, so size 0 against target 0 climbs to the top. No size is at
// most −1, so that search ends at 1.
TEST(TargetSizeSearch, ATrialOfExactlyTheTargetFitsAndNegativeTargetsFitNothing) {
    EXPECT_DOUBLE_EQ(findQualityForTargetSize(0, [](double) -> std::optional<std::uint64_t> { return 0; }),
                     99.61328125);
    EXPECT_DOUBLE_EQ(findQualityForTargetSize(-1, [](double) -> std::optional<std::uint64_t> { return 0; }),
                     1.0);
}

// The integer search's seven trials reach 100 itself and return it, unlike the real-valued search,
// which stops short of 100.
TEST(IntegerTargetSizeSearch, EveryTrialFittingGivesOneHundred) {
    std::vector<int> trials;
    const int quality = findIntegerQualityForTargetSize(1000, [&](int q) -> std::optional<std::uint64_t> {
        trials.push_back(q);
        return 10;
    });
    EXPECT_EQ(quality, 100);
    EXPECT_EQ(trials, (std::vector<int>{50, 75, 88, 94, 97, 99, 100}));
}

// Falling all the way, the search even tries 0 but still returns 1.
TEST(IntegerTargetSizeSearch, NoTrialFittingGivesOneAfterSevenTrials) {
    std::vector<int> trials;
    const int quality = findIntegerQualityForTargetSize(5, [&](int q) -> std::optional<std::uint64_t> {
        trials.push_back(q);
        return 10;
    });
    EXPECT_EQ(quality, 1);
    EXPECT_EQ(trials, (std::vector<int>{50, 25, 12, 6, 3, 1, 0}));
}

TEST(IntegerTargetSizeSearch, ATrialOfExactlyTheTargetSizeFits) {
    // Size = 100 x quality bytes: quality 40 makes exactly the 4000 bytes asked for.
    std::vector<int> trials;
    // Size rises 100 bytes per quality step, so 40 fits exactly and 41 does not. 40 must be both a
    // trial and the answer.
    const int quality = findIntegerQualityForTargetSize(4000, [&](int q) -> std::optional<std::uint64_t> {
        trials.push_back(q);
        return static_cast<std::uint64_t>(q) * 100;
    });
    EXPECT_EQ(quality, 40);
    EXPECT_NE(std::find(trials.begin(), trials.end(), 40), trials.end());
}

// Trials 50 and 75 fit. The third returns nothing, so the search stops and keeps 75.
TEST(IntegerTargetSizeSearch, FailingTrialKeepsTheBestSoFar) {
    int calls = 0;
    const int quality = findIntegerQualityForTargetSize(1000, [&](int) -> std::optional<std::uint64_t> {
        if (++calls == 3) {
            return std::nullopt;
        }
        return 10;
    });
    EXPECT_EQ(quality, 75);
}

}  // namespace
}  // namespace ketro
