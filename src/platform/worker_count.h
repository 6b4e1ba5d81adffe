#pragma once

#include <optional>
#include <vector>

#include "platform/system_topology.h"

namespace ketro {

/// How many files a batch run converts at once: the performance cores among the CPUs in `allowed`
/// (performanceCoreCount; hyper-threaded siblings count once), or the usable CPUs when the topology
/// cannot be read, and never more than the usable CPUs (usableCpuCount: the affinity mask and the
/// cgroup CPU quota). At least 1. Memory does not cap it: the conversion pipeline admits each file
/// by its estimated bytes within the memory budget, so that small files run side by side on every
/// CPU while large ones wait for memory. Any thread.
[[nodiscard]] int workerCount(const SystemRoots& roots = {},
                              const std::optional<std::vector<int>>& allowed = affinityCpus());

}  // namespace ketro
