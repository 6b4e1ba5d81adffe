/*
 * Sizes a batch run by the CPU topology.
 */
#include "platform/worker_count.h"

#include <algorithm>

namespace ketro {

int workerCount(const SystemRoots& roots, const std::optional<std::vector<int>>& allowed) {
    const std::int64_t usable = usableCpuCount(roots, allowed);
    const std::int64_t cores = performanceCoreCount(roots, allowed).value_or(usable);
    // For example, 8 performance cores under a 4-CPU quota give 4; the clamp keeps 1 to 1024.
    return static_cast<int>(std::clamp<std::int64_t>(std::min(cores, usable), 1, 1024));
}

}  // namespace ketro
