#include "platform/worker_count.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/scratch_folder.h"

namespace ketro {
namespace {

constexpr std::uint64_t kOneGiB = 1ULL << 30U;

std::uint64_t gib(double amount) {
    return static_cast<std::uint64_t>(amount * static_cast<double>(kOneGiB));
}

struct WorkerCountCase {
    std::int64_t cores;
    std::uint64_t bytes;
    int expected;
};

class WorkerCountTest : public ::testing::TestWithParam<WorkerCountCase> {};

TEST_P(WorkerCountTest, IsTheSmallerOfCoresAndMemoryCap) {
    const WorkerCountCase& c = GetParam();
    EXPECT_EQ(workerCount(c.cores, c.bytes), c.expected) << c.cores << " cores, " << c.bytes << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorkerCountTest,
    ::testing::Values(
        // The documented examples.
        WorkerCountCase{10, 16 * kOneGiB, 4}, WorkerCountCase{4, 8 * kOneGiB, 3},
        WorkerCountCase{8, gib(7.9), 2}, WorkerCountCase{12, 64 * kOneGiB, 6},
        // Cap boundaries: exactly 8/16/32 GiB reach the next cap, one byte less does not; no cap of 5.
        WorkerCountCase{100, 8 * kOneGiB, 3}, WorkerCountCase{100, 8 * kOneGiB - 1, 2},
        WorkerCountCase{100, 16 * kOneGiB, 4}, WorkerCountCase{100, 16 * kOneGiB - 1, 3},
        WorkerCountCase{100, 32 * kOneGiB, 6}, WorkerCountCase{100, gib(31.9), 4},
        WorkerCountCase{100, 24 * kOneGiB, 4}, WorkerCountCase{100, 0, 2},
        // Fewer cores than the cap, including 5 (the count, not a cap).
        WorkerCountCase{5, 64 * kOneGiB, 5}, WorkerCountCase{1, 64 * kOneGiB, 1},
        // No usable core count gives one worker.
        WorkerCountCase{0, 64 * kOneGiB, 1}, WorkerCountCase{-4, 64 * kOneGiB, 1},
        WorkerCountCase{INT64_MAX, UINT64_MAX, 6}));

TEST(MachineWorkerCount, UsesPhysicalCoresNotLogicalCpus) {
    testing::ScratchFolder root;
    // Four logical CPUs that are hyper-threads of one core; memory limited to 64 GiB.
    testing::writeText(root / "sys/devices/system/cpu/online", "0-3\n");
    for (int cpu = 0; cpu < 4; ++cpu) {
        const auto topology = root / ("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology");
        testing::writeText(topology / "physical_package_id", "0\n");
        testing::writeText(topology / "core_id", "0\n");
    }
    EXPECT_EQ(workerCount(SystemRoots{root / "sys", root / "proc"}), 1);
}

TEST(MachineWorkerCount, FallsBackToOnlineCpusWithoutTopology) {
    testing::ScratchFolder root;
    // Eight online CPUs and no topology folders; a 1 GiB memory limit caps the count at 2.
    testing::writeText(root / "sys/devices/system/cpu/online", "0-7\n");
    testing::writeText(root / "proc/self/cgroup", "0::/\n");
    testing::writeText(root / "sys/fs/cgroup/memory.max", "1073741824\n");
    EXPECT_EQ(workerCount(SystemRoots{root / "sys", root / "proc"}), 2);
}

TEST(MachineWorkerCount, IsAtLeastOneOnThisMachine) {
    EXPECT_GE(workerCount(), 1);
}

}  // namespace
}  // namespace ketro
