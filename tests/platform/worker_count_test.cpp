/*
 * Checks how many workers are used, by pointing workerCount at a fake sys and proc tree in a
 * scratch folder and at an explicit list of allowed CPUs. Tests add cgroup files or pass CPU lists
 * to see each limit take effect, and one pins a child process to a single real CPU.
 */
#include "platform/worker_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

/// A fake /sys and /proc tree with `online` CPUs, each its own core unless `siblings`, where cpu
/// n and n + count/2 share one.
SystemRoots fakeMachine(const testing::ScratchFolder& root, int count, bool siblings) {
    testing::writeText(root / "sys/devices/system/cpu/online", "0-" + std::to_string(count - 1) + "\n");
    for (int cpu = 0; cpu < count; ++cpu) {
        const auto topology = root / ("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology");
        testing::writeText(topology / "physical_package_id", "0\n");
        // With siblings, core_id is cpu modulo count/2: for 8 CPUs, cpu 5 gets core 1 like cpu 1,
        // so 8 logical CPUs map to 4 cores.
        testing::writeText(topology / "core_id", std::to_string(siblings ? cpu % (count / 2) : cpu) + "\n");
    }
    return SystemRoots{root / "sys", root / "proc"};
}

TEST(MachineWorkerCount, UsesPhysicalCoresNotLogicalCpus) {
    testing::ScratchFolder root;
    EXPECT_EQ(workerCount(fakeMachine(root, 8, true), std::nullopt), 4);
}

TEST(MachineWorkerCount, FollowsTheCpusTheProcessMayUse) {
    testing::ScratchFolder root;
    const SystemRoots roots = fakeMachine(root, 8, false);
    EXPECT_EQ(workerCount(roots, std::nullopt), 8) << "memory no longer caps the count";
    EXPECT_EQ(workerCount(roots, std::vector<int>{6, 7}), 2) << "taskset -c 6,7";
    // A cgroup line with no controllers and the root path, so the quota below is looked up at the
    // root: 300000 over a period of 100000 is three CPUs.
    testing::writeText(root / "proc/self/cgroup", "0::/\n");
    testing::writeText(root / "sys/fs/cgroup/cpu.max", "300000 100000\n");
    EXPECT_EQ(workerCount(roots, std::nullopt), 3) << "a quota of three CPUs";
}

TEST(MachineWorkerCount, FallsBackToUsableCpusWithoutTopology) {
    testing::ScratchFolder root;
    testing::writeText(root / "sys/devices/system/cpu/online", "0-7\n");
    EXPECT_EQ(workerCount(SystemRoots{root / "sys", root / "proc"}, std::nullopt), 8);
    EXPECT_EQ(workerCount(SystemRoots{root / "sys", root / "proc"}, std::vector<int>{2, 3, 4}), 3);
}

// Reads the real machine, so only a lower bound can be checked.
TEST(MachineWorkerCount, IsAtLeastOneOnThisMachine) {
    EXPECT_GE(workerCount(), 1);
}

// A process pinned to one CPU converts one file at a time and gives each one thread, whatever the
// machine has.
TEST(MachineWorkerCount, AProcessPinnedToOneCpuCountsOne) {
    // Runs in a child so changing affinity leaves the test process alone; exit code 2 means no
    // affinity list, 3 a refused pin, 1 a count other than one.
    const testing::ChildEnd end = testing::runInChildProcess([] {
        const auto allowed = affinityCpus();
        if (!allowed) {
            return 2;
        }
        cpu_set_t one{};
        // Takes the last allowed CPU, which the current mask already permits.
        CPU_SET(allowed->back(), &one);
        if (::sched_setaffinity(0, sizeof(one), &one) != 0) {
            return 3;
        }
        return workerCount() == 1 && usableCpuCount({}, affinityCpus()) == 1 ? 0 : 1;
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
}

}  // namespace
}  // namespace ketro
