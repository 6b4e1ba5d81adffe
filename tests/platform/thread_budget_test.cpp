#include "platform/thread_budget.h"

#include <gtest/gtest.h>

namespace ketro {
namespace {

struct ShareCase {
    unsigned machine;
    int running;
    unsigned expected;
};

TEST(SharedThreadBudget, SharesTheMachineAmongTheRunningConversions) {
    const ShareCase cases[] = {
        {8, 1, 8},   // alone: the whole machine
        {8, 2, 4},   //
        {8, 3, 2},   // rounded down, never more than the machine in total
        {8, 4, 2},   // four side by side: a quarter each
        {8, 8, 1},   //
        {8, 16, 1},  // more conversions than threads: still one each
        {1, 1, 1},   //
        {12, 5, 2},  //
        {8, 0, 8},   // nothing counted yet means alone
        {8, -3, 8},  //
    };
    for (const ShareCase& c : cases) {
        EXPECT_EQ(sharedThreadBudget(c.machine, c.running), c.expected)
            << c.machine << " threads, " << c.running << " running";
    }
}

TEST(SharedThreadBudget, ScopedBudgetNestsAndRestores) {
    const unsigned outside = threadBudget();
    {
        const ScopedThreadBudget outer(3);
        EXPECT_EQ(threadBudget(), 3u);
        {
            const ScopedThreadBudget inner(0);
            EXPECT_EQ(threadBudget(), 1u) << "at least one thread";
        }
        EXPECT_EQ(threadBudget(), 3u);
    }
    EXPECT_EQ(threadBudget(), outside);
}

}  // namespace
}  // namespace ketro
