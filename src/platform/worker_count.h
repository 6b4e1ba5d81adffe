#pragma once

#include <cstdint>

#include "platform/system_topology.h"

namespace ketro {

/// How many files a batch run converts at once, at least 1.
///
/// The memory cap is 6 from 32 GiB of physical memory, 4 from 16 GiB, 3 from 8 GiB and 2 below
/// (there is no cap of 5). The result is the smaller of `performanceCores` and that cap, or 1 when
/// `performanceCores` is 0 or negative. Pure; any thread.
[[nodiscard]] int workerCount(std::int64_t performanceCores, std::uint64_t physicalMemoryBytes) noexcept;

/// The worker count of this machine: performanceCoreCount(), or onlineCpuCount() when that is
/// unknown or not positive, with physicalMemoryBytes() (cgroup limit included). Any thread.
[[nodiscard]] int workerCount(const SystemRoots& roots = {});

}  // namespace ketro
