#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ketro {

/// Where the kernel's sysfs and procfs trees are; tests point these at a fake tree.
struct SystemRoots {
    std::filesystem::path sys{"/sys"};
    std::filesystem::path proc{"/proc"};
};

// Readers of the machine's processor topology and memory. They never throw except std::bad_alloc
// and may be called from any thread.

/// Parses a kernel CPU list such as "0-3,8,10-11" (trailing newline allowed) into CPU numbers in
/// ascending order without duplicates. Nothing for malformed text or absurdly large numbers.
[[nodiscard]] std::optional<std::vector<int>> parseCpuList(std::string_view text);

/// The CPUs the calling thread may run on (its affinity mask, which taskset and container cpusets
/// narrow), in ascending order. Nothing when the mask cannot be read.
[[nodiscard]] std::optional<std::vector<int>> affinityCpus();

/// Physical performance cores: the distinct (package, die, core) triples of the online CPUs that
/// are in `allowed` (every online CPU when nothing is given), so hyper-threaded siblings count once.
/// On hybrid processors that list their performance cores in devices/cpu_core/cpus only those CPUs
/// are counted (unless none of them is allowed). Nothing when the topology cannot be read.
[[nodiscard]] std::optional<std::int64_t> performanceCoreCount(
    const SystemRoots& roots = {}, const std::optional<std::vector<int>>& allowed = std::nullopt);

/// Online logical CPUs from devices/system/cpu/online, else sysconf(_SC_NPROCESSORS_ONLN); 0 when
/// neither is known.
[[nodiscard]] std::int64_t onlineCpuCount(const SystemRoots& roots = {});

/// The CPU time the control groups of this process allow, in whole CPUs rounded up (at least 1):
/// the smallest quota over period of cgroup v2 cpu.max and of cgroup v1 cpu.cfs_quota_us over
/// cpu.cfs_period_us, in the process's group and its ancestors. Nothing when no quota is set or
/// none is readable.
[[nodiscard]] std::optional<std::int64_t> cgroupCpuLimit(const SystemRoots& roots = {});

/// How many CPUs this process can keep busy at once: the online CPUs that are in `allowed` (every
/// online CPU when nothing is given, or when none of them is allowed), lowered to cgroupCpuLimit().
/// At least 1.
[[nodiscard]] std::int64_t usableCpuCount(const SystemRoots& roots = {},
                                          const std::optional<std::vector<int>>& allowed = std::nullopt);

/// The smallest memory limit of this process's control groups and their ancestors (cgroup v2
/// memory.max, cgroup v1 memory.limit_in_bytes). Nothing when no limit is set or none is readable.
[[nodiscard]] std::optional<std::uint64_t> cgroupMemoryLimit(const SystemRoots& roots = {});

/// Physical memory in bytes (sysconf), lowered to cgroupMemoryLimit() when that is smaller.
/// 0 when unknown.
[[nodiscard]] std::uint64_t physicalMemoryBytes(const SystemRoots& roots = {});

}  // namespace ketro
