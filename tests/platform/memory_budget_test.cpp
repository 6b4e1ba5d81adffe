/*
 * Checks that memoryBudgetFor gives half the physical memory, with 256 MiB as the least and 4 GiB
 * when the size is unknown. Also checks that ScopedMemoryBudget overrides memoryBudget, nests, and
 * puts back the outer value on leaving.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/memory_budget.h"

namespace ketro {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20U;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30U;

TEST(MemoryBudget, IsHalfOfThePhysicalMemoryWithinSaneBounds) {
    const struct {
        std::uint64_t physical;
        std::uint64_t budget;
    } cases[] = {
        {24 * kGiB, 12 * kGiB},
        {8 * kGiB, 4 * kGiB},
        {3 * kGiB + 1, 3 * kGiB / 2},
        {300 * kMiB, 256 * kMiB},  // a tiny cgroup limit still leaves room for one picture
        {0, 4 * kGiB},             // unknown
    };
    // 3 GiB+1 halves to 3 GiB/2, the odd byte dropped by integer division; 300 MiB halves to 150
    // MiB, which is raised to 256 MiB.
    for (const auto& c : cases) {
        EXPECT_EQ(memoryBudgetFor(c.physical), c.budget) << c.physical;
    }
}

TEST(MemoryBudget, ScopedBudgetBelongsToTheThreadAndIsRestored) {
    const std::uint64_t machine = machineMemoryBudget();
    EXPECT_EQ(memoryBudget(), machine);
    {
        const ScopedMemoryBudget outer(1000);
        EXPECT_EQ(memoryBudget(), 1000u);
        {
            // A budget of zero reads back as 1.
            const ScopedMemoryBudget inner(0);
            EXPECT_EQ(memoryBudget(), 1u) << "never no budget at all";
        }
        EXPECT_EQ(memoryBudget(), 1000u);
    }
    EXPECT_EQ(memoryBudget(), machine);
}

}  // namespace
}  // namespace ketro
