// The process's one descriptor budget: runs started together lease parts of it that never add up to
// more than it holds, and each part comes back when its run is over.

#include "processing/descriptor_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ketro {
namespace {

TEST(DescriptorBudget, RunsStartedTogetherNeverLeaseMoreThanTheBudget) {
    DescriptorBudget budget(1000);
    std::vector<DescriptorBudget::Lease> leases;
    std::size_t leased = 0;
    // Each run wants far more than there is, as the runs of three windows with 600 files each do.
    for (int run = 0; run < 6; ++run) {
        leases.push_back(budget.lease(kDescriptorsPerConversion, 5000));
        ASSERT_TRUE(leases.back().size());
        leased += *leases.back().size();
        EXPECT_LE(leased, 1000U) << "after run " << run + 1;
        // Each later run still finds room for more than its first file.
        EXPECT_GT(*leases.back().size(), kDescriptorsPerConversion) << "run " << run + 1;
    }
    EXPECT_EQ(budget.available(), std::optional<std::size_t>(1000 - leased));
    leases.clear();
    EXPECT_EQ(budget.available(), std::optional<std::size_t>(1000));
}

TEST(DescriptorBudget, LeasesComeBackWhenTheyGoEvenAfterTheBudget) {
    std::optional<DescriptorBudget> budget(std::in_place, 100);
    DescriptorBudget::Lease first = budget->lease(4, 30);
    EXPECT_EQ(first.size(), std::optional<std::size_t>(30));  // wanted less than half of what is free
    {
        DescriptorBudget::Lease moved = budget->lease(4, 1000);
        EXPECT_EQ(moved.size(), std::optional<std::size_t>(35));  // half of the 70 free
        DescriptorBudget::Lease target = std::move(moved);
        EXPECT_EQ(budget->available(), std::optional<std::size_t>(35));
    }
    EXPECT_EQ(budget->available(), std::optional<std::size_t>(70));  // given back once, by the move's target
    first = DescriptorBudget::Lease();
    EXPECT_EQ(budget->available(), std::optional<std::size_t>(100));
    DescriptorBudget::Lease outliving = budget->lease(4, 10);
    budget.reset();  // a run may end after its budget's owner
}

TEST(DescriptorBudget, ASpentBudgetStillGivesEachRunItsFirstFile) {
    DescriptorBudget budget(6);
    const DescriptorBudget::Lease first = budget.lease(4, 100);
    EXPECT_EQ(first.size(), std::optional<std::size_t>(4));
    const DescriptorBudget::Lease second = budget.lease(4, 100);
    EXPECT_EQ(second.size(), std::optional<std::size_t>(4));
    EXPECT_EQ(budget.available(), std::optional<std::size_t>(0));
    const RunReach reach = runReachWithin(8, second.size());
    EXPECT_EQ(reach.workers, 1);
    EXPECT_EQ(reach.waiting, 0U);
}

TEST(DescriptorBudget, AnUnknownBudgetLeasesUnknownParts) {
    DescriptorBudget budget = DescriptorBudget::ofSpare(std::nullopt);
    EXPECT_FALSE(budget.available());
    EXPECT_FALSE(budget.lease(4, 100).size());
    const RunReach reach = runReachWithin(3, std::nullopt);
    EXPECT_EQ(reach.workers, 3);
    EXPECT_EQ(reach.waiting, 12U);
}

TEST(DescriptorBudget, KeepsAReserveForTheRestOfTheProcess) {
    EXPECT_EQ(DescriptorBudget::ofSpare(1000).available(), std::optional<std::size_t>(936));
    EXPECT_EQ(DescriptorBudget::ofSpare(100).available(), std::optional<std::size_t>(75));
    EXPECT_EQ(DescriptorBudget::ofSpare(0).available(), std::optional<std::size_t>(0));
}

TEST(DescriptorBudget, ARunWantsRoomForItsConversionsAndItsWaitingFiles) {
    struct Case {
        int workers;
        std::int64_t files;
        std::size_t wanted;
    };
    const Case cases[] = {
        {6, 600, 6 * 4 + 594},
        {6, 3, 6 * 4},  // fewer files than workers: none waits
        {1, 100000, 4 + 4096},
        {0, 1, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(descriptorsWanted(c.workers, c.files), c.wanted) << c.workers << " workers, " << c.files;
    }
}

TEST(DescriptorBudget, ALeaseBoundsTheRunsReach) {
    struct Case {
        int workers;
        std::size_t leased;
        int converting;
        std::size_t waiting;
    };
    const Case cases[] = {
        {6, 460, 6, 436},
        {6, 10, 2, 2},
        {6, 3, 1, 0},
        {2, 100000, 2, 4096},
    };
    for (const Case& c : cases) {
        const RunReach reach = runReachWithin(c.workers, c.leased);
        EXPECT_EQ(reach.workers, c.converting) << c.workers << " workers, " << c.leased << " leased";
        EXPECT_EQ(reach.waiting, c.waiting) << c.workers << " workers, " << c.leased << " leased";
        // What the run may hold stays within its lease whenever the lease holds its first file.
        if (c.leased >= kDescriptorsPerConversion) {
            EXPECT_LE(static_cast<std::size_t>(reach.workers) * kDescriptorsPerConversion + reach.waiting,
                      c.leased);
        }
    }
}

}  // namespace
}  // namespace ketro
