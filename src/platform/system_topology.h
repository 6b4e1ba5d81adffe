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

/// Physical performance cores: the distinct (package, die, core) triples of the online CPUs, so
/// hyper-threaded siblings count once. On hybrid processors that list their performance cores in
/// devices/cpu_core/cpus only those CPUs are counted. Nothing when the topology cannot be read.
[[nodiscard]] std::optional<std::int64_t> performanceCoreCount(const SystemRoots& roots = {});

/// Online logical CPUs from devices/system/cpu/online, else sysconf(_SC_NPROCESSORS_ONLN); 0 when
/// neither is known.
[[nodiscard]] std::int64_t onlineCpuCount(const SystemRoots& roots = {});

/// The smallest memory limit of this process's control groups and their ancestors (cgroup v2
/// memory.max, cgroup v1 memory.limit_in_bytes). Nothing when no limit is set or none is readable.
[[nodiscard]] std::optional<std::uint64_t> cgroupMemoryLimit(const SystemRoots& roots = {});

/// Physical memory in bytes (sysconf), lowered to cgroupMemoryLimit() when that is smaller.
/// 0 when unknown.
[[nodiscard]] std::uint64_t physicalMemoryBytes(const SystemRoots& roots = {});

}  // namespace ketro
