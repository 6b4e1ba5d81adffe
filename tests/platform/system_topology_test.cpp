/*
 * Tests the readers of CPU and memory limits against a fake sys and proc tree in a scratch folder,
 * passed in as SystemRoots so the results do not depend on the machine. The CPU list parser is
 * used for the online list and for the hybrid core lists. Performance cores are counted by
 * grouping CPUs on package, die and core id. The control group tests cover both the v1 and the v2
 * layout, for memory and for CPU quotas. A few tests read this process's real affinity mask and
 * memory.
 */
#include "platform/system_topology.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace ketro {
namespace {

// expected is nullopt for text that must be rejected, and an empty vector for a list with no CPUs.
struct CpuListCase {
    std::string text;
    std::optional<std::vector<int>> expected;
};

class CpuListTest : public ::testing::TestWithParam<CpuListCase> {};

TEST_P(CpuListTest, Parses) {
    EXPECT_EQ(parseCpuList(GetParam().text), GetParam().expected);
}

// Ranges are inclusive, and overlaps collapse into one sorted list, so "2,0-2" gives 0,1,2. A
// trailing newline is accepted. A reversed range, a non-number, an empty item, a leading dash or
// an oversized range each reject the whole text.
INSTANTIATE_TEST_SUITE_P(
    Table, CpuListTest,
    ::testing::Values(CpuListCase{"0-3,8,10-11\n", std::vector<int>{0, 1, 2, 3, 8, 10, 11}},
                      CpuListCase{"5", std::vector<int>{5}}, CpuListCase{"2,0-2", std::vector<int>{0, 1, 2}},
                      CpuListCase{"\n", std::vector<int>{}}, CpuListCase{"3-1", std::nullopt},
                      CpuListCase{"a", std::nullopt}, CpuListCase{"1,,2", std::nullopt},
                      CpuListCase{"-1", std::nullopt}, CpuListCase{"0-99999999", std::nullopt}));

/// A fake /sys and /proc tree.
class FakeSystem {
  public:
    // The first root is the sys tree and the second the proc tree, both inside the scratch folder
    // that goes away with the FakeSystem.
    [[nodiscard]] SystemRoots roots() const { return {folder_ / "sys", folder_ / "proc"}; }

    void online(const std::string& list) {
        testing::writeText(folder_ / "sys/devices/system/cpu/online", list);
    }
    // Writes the package and core id files under cpuN/topology, each with a trailing newline.
    void cpu(int number, int package, int core) {
        const auto topology = folder_ / ("sys/devices/system/cpu/cpu" + std::to_string(number) + "/topology");
        testing::writeText(topology / "physical_package_id", std::to_string(package) + "\n");
        testing::writeText(topology / "core_id", std::to_string(core) + "\n");
    }
    void file(const std::string& relative, const std::string& contents) {
        testing::writeText(folder_ / relative, contents);
    }

  private:
    testing::ScratchFolder folder_;
};

// Eight online CPUs in one package with core ids 0 to 3, each twice. CPUs sharing a package and
// core count once, giving 4.
TEST(PerformanceCoreCount, CountsHyperThreadedSiblingsOnce) {
    FakeSystem fake;
    fake.online("0-7\n");
    for (int cpu = 0; cpu < 8; ++cpu) {
        fake.cpu(cpu, 0, cpu % 4);  // cpu n and n+4 share a core, as the kernel numbers siblings
    }
    EXPECT_EQ(performanceCoreCount(fake.roots()), 4);
}

// Core ids repeat across packages, so the package must be part of the key: two packages of two
// cores each give 4.
TEST(PerformanceCoreCount, SameCoreNumberInTwoPackagesIsTwoCores) {
    FakeSystem fake;
    fake.online("0-3\n");
    fake.cpu(0, 0, 0);
    fake.cpu(1, 0, 1);
    fake.cpu(2, 1, 0);
    fake.cpu(3, 1, 1);
    EXPECT_EQ(performanceCoreCount(fake.roots()), 4);
}

// die_id is optional. When present it is part of the key, so two CPUs with the same package and
// core but different dies are two cores.
TEST(PerformanceCoreCount, SameCoreNumberOnTwoDiesIsTwoCores) {
    FakeSystem fake;
    fake.online("0-1\n");
    fake.cpu(0, 0, 0);
    fake.cpu(1, 0, 0);
    fake.file("sys/devices/system/cpu/cpu0/topology/die_id", "0\n");
    fake.file("sys/devices/system/cpu/cpu1/topology/die_id", "1\n");
    EXPECT_EQ(performanceCoreCount(fake.roots()), 2);
}

// Only CPUs in the online list are read, so the missing topology folder of cpu2 causes no failure
// and three cores are counted.
TEST(PerformanceCoreCount, SkipsOfflineCpus) {
    FakeSystem fake;
    fake.online("0-1,3\n");  // cpu2 is offline and has no topology folder
    fake.cpu(0, 0, 0);
    fake.cpu(1, 0, 1);
    fake.cpu(3, 0, 3);
    EXPECT_EQ(performanceCoreCount(fake.roots()), 3);
}

// Performance CPUs 0 to 7 have core ids 0,0,4,4,8,8,12,12, which is four cores. CPUs 8 to 11, with
// ids 16 to 19, are left out because they appear only in the cpu_atom list.
TEST(PerformanceCoreCount, CountsOnlyPerformanceCoresOnHybridProcessors) {
    FakeSystem fake;
    fake.online("0-11\n");
    // Four hyper-threaded performance cores (cpu 0-7) and four efficiency cores (cpu 8-11).
    for (int cpu = 0; cpu < 8; ++cpu) {
        fake.cpu(cpu, 0, (cpu / 2) * 4);
    }
    for (int cpu = 8; cpu < 12; ++cpu) {
        fake.cpu(cpu, 0, 8 + cpu);
    }
    fake.file("sys/devices/cpu_core/cpus", "0-7\n");
    fake.file("sys/devices/cpu_atom/cpus", "8-11\n");
    EXPECT_EQ(performanceCoreCount(fake.roots()), 4);
}

// Online CPUs without topology files, or no online list at all, give nullopt rather than a guess.
TEST(PerformanceCoreCount, UnknownWithoutTopologyOrOnlineList) {
    FakeSystem noTopology;
    noTopology.online("0-3\n");
    EXPECT_EQ(performanceCoreCount(noTopology.roots()), std::nullopt);

    FakeSystem nothing;
    EXPECT_EQ(performanceCoreCount(nothing.roots()), std::nullopt);
}

// The mask narrows the counted CPUs. {6,7} are cores 2 and 3, giving 2; {1,5} both sit on core 1,
// giving 1. A mask that names no online CPU is ignored, and all 4 cores count.
TEST(PerformanceCoreCount, CountsOnlyTheCoresOfTheAllowedCpus) {
    FakeSystem fake;
    fake.online("0-7\n");
    for (int cpu = 0; cpu < 8; ++cpu) {
        fake.cpu(cpu, 0, cpu % 4);  // cpu n and n+4 share a core
    }
    EXPECT_EQ(performanceCoreCount(fake.roots(), std::vector<int>{6, 7}), 2);
    EXPECT_EQ(performanceCoreCount(fake.roots(), std::vector<int>{1, 5}), 1) << "two siblings of one core";
    EXPECT_EQ(performanceCoreCount(fake.roots(), std::vector<int>{40, 41}), 4)
        << "a mask naming no online CPU restricts nothing";
}

// The range 0-5 is six CPUs; with cpu 8 that makes seven.
TEST(OnlineCpuCount, ReadsTheOnlineList) {
    FakeSystem fake;
    fake.online("0-5,8\n");
    EXPECT_EQ(onlineCpuCount(fake.roots()), 7);
}

// In v2 the "0::path" line names the group under sys/fs/cgroup. "max" at the leaf sets no limit,
// so the parent's 1073741824 is the smallest found, and physicalMemoryBytes reports that limit as
// well.
TEST(CgroupMemoryLimit, V2TakesTheSmallestLimitUpTheHierarchy) {
    FakeSystem fake;
    fake.file("proc/self/cgroup", "0::/user.slice/app.scope\n");
    fake.file("sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n");
    fake.file("sys/fs/cgroup/user.slice/memory.max", "1073741824\n");
    EXPECT_EQ(cgroupMemoryLimit(fake.roots()), 1073741824U);
    EXPECT_EQ(physicalMemoryBytes(fake.roots()), 1073741824U);
}

TEST(CgroupMemoryLimit, V2WithoutLimitIsNothing) {
    FakeSystem fake;
    fake.file("proc/self/cgroup", "0::/app.scope\n");
    fake.file("sys/fs/cgroup/app.scope/memory.max", "max\n");
    EXPECT_EQ(cgroupMemoryLimit(fake.roots()), std::nullopt);
}

// A group path that climbs out with ".." is not followed; only the memory.max at the visible root
// is read.
TEST(CgroupMemoryLimit, V2GroupOutsideTheNamespaceReadsOnlyTheVisibleRoot) {
    FakeSystem fake;
    fake.file("proc/self/cgroup", "0::/../../elsewhere\n");
    fake.file("sys/fs/cgroup/memory.max", "536870912\n");
    EXPECT_EQ(cgroupMemoryLimit(fake.roots()), 536870912U);
}

// In v1 only the hierarchy whose controller list includes memory counts. Its limit file is read at
// the mount root, not under the group path, and the 1024 in the cpu,cpuacct mount is ignored.
TEST(CgroupMemoryLimit, V1ReadsTheMemoryHierarchyOnly) {
    FakeSystem fake;
    // Inside a container the group path names the host's group, but the mount shows it as the root.
    fake.file("proc/self/cgroup", "5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n");
    fake.file("sys/fs/cgroup/memory/memory.limit_in_bytes", "2147483648\n");
    fake.file("sys/fs/cgroup/cpu,cpuacct/memory.limit_in_bytes", "1024\n");
    EXPECT_EQ(cgroupMemoryLimit(fake.roots()), 2147483648U);
}

// files pairs paths relative to the fake root with their contents; expected is the whole-CPU
// count, or nullopt for no limit.
struct CpuLimitCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::int64_t> expected;
};

TEST(CgroupCpuLimit, IsTheSmallestQuotaUpTheHierarchyInWholeCpusRoundedUp) {
    // In v2, cpu.max holds "quota period": 150000/100000 is 1.5, which rounds up to 2. "max" sets
    // no quota at that level, but a parent's 100000/100000 still gives 1. 5000/100000 rounds up to
    // 1, never 0, and malformed text means no limit. In v1 the quota and period are read only in
    // the cpu hierarchy: 300000/100000 gives 3, and a quota of -1 means none.
    const CpuLimitCase cases[] = {
        {"v2 quota of one and a half CPUs",
         {{"proc/self/cgroup", "0::/app.slice/run.scope\n"},
          {"sys/fs/cgroup/app.slice/run.scope/cpu.max", "150000 100000\n"}},
         2},
        {"v2 parent lower than the group",
         {{"proc/self/cgroup", "0::/app.slice/run.scope\n"},
          {"sys/fs/cgroup/app.slice/run.scope/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/app.slice/cpu.max", "100000 100000\n"}},
         1},
        {"v2 without quota",
         {{"proc/self/cgroup", "0::/a\n"}, {"sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2 quota below one CPU",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "5000 100000\n"}},
         1},
        {"v2 malformed", {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "lots\n"}}, std::nullopt},
        {"v1 cpu hierarchy",
         {{"proc/self/cgroup", "5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/memory/cpu.cfs_quota_us", "100000\n"}},
         3},
        {"v1 without quota",
         {{"proc/self/cgroup", "1:cpu:/\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"no control groups", {}, std::nullopt},
    };
    for (const CpuLimitCase& c : cases) {
        // A fresh tree for each case, so no file from one case leaks into the next.
        FakeSystem fake;
        for (const auto& [path, text] : c.files) {
            fake.file(path, text);
        }
        EXPECT_EQ(cgroupCpuLimit(fake.roots()), c.expected) << c.what;
    }
}

// Eight online CPUs give 8, and a two-CPU mask gives 2. A quota of three CPUs caps the 8 at 3, and
// with the mask as well the smaller value, 2, wins.
TEST(UsableCpuCount, IsTheAllowedOnlineCpusWithinTheQuota) {
    FakeSystem fake;
    fake.online("0-7\n");
    EXPECT_EQ(usableCpuCount(fake.roots()), 8);
    EXPECT_EQ(usableCpuCount(fake.roots(), std::vector<int>{6, 7}), 2);
    fake.file("proc/self/cgroup", "0::/\n");
    fake.file("sys/fs/cgroup/cpu.max", "300000 100000\n");
    EXPECT_EQ(usableCpuCount(fake.roots()), 3);
    EXPECT_EQ(usableCpuCount(fake.roots(), std::vector<int>{6, 7}), 2);

    // Without an online list the count falls back to the machine's own, which is at least 1, and a
    // one-CPU mask still narrows it to 1.
    FakeSystem unknown;  // no online list: the machine's count, narrowed by the mask
    EXPECT_GE(usableCpuCount(unknown.roots()), 1);
    EXPECT_EQ(usableCpuCount(unknown.roots(), std::vector<int>{0}), 1);
}

// Empty roots and the real affinity mask: a mask of one allowed CPU gives 1, and the full mask
// gives no more than its own size.
TEST(UsableCpuCount, FollowsThisProcesssAffinityMask) {
    const auto allowed = affinityCpus();
    ASSERT_TRUE(allowed);
    EXPECT_EQ(usableCpuCount({}, std::vector<int>{allowed->front()}), 1);
    EXPECT_LE(usableCpuCount({}, allowed), static_cast<std::int64_t>(allowed->size()));
}

// A v1 memory limit far above any machine's memory must leave the result at the machine's own
// figure.
TEST(PhysicalMemoryBytes, ALimitAboveTheMachinesMemoryChangesNothing) {
    FakeSystem unlimited;
    unlimited.file("proc/self/cgroup", "4:memory:/\n");
    unlimited.file("sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    FakeSystem none;

    // This tree has no control group files, so the result is the machine's memory alone.
    const std::uint64_t machine = physicalMemoryBytes(none.roots());
    EXPECT_GT(machine, 0U);
    EXPECT_EQ(physicalMemoryBytes(unlimited.roots()), machine);
}

}  // namespace
}  // namespace ketro
