#include "platform/worker_count.h"

#include <algorithm>

namespace ketro {

namespace {

int memoryCap(std::uint64_t physicalMemoryBytes) noexcept {
    const double gib = static_cast<double>(physicalMemoryBytes) / static_cast<double>(1ULL << 30U);
    if (gib >= 32.0) {
        return 6;
    }
    if (gib >= 16.0) {
        return 4;
    }
    if (gib >= 8.0) {
        return 3;
    }
    return 2;
}

}  // namespace

int workerCount(std::int64_t performanceCores, std::uint64_t physicalMemoryBytes) noexcept {
    if (performanceCores <= 0) {
        return 1;
    }
    return static_cast<int>(std::min<std::int64_t>(performanceCores, memoryCap(physicalMemoryBytes)));
}

int workerCount(const SystemRoots& roots) {
    std::int64_t cores = performanceCoreCount(roots).value_or(0);
    if (cores <= 0) {
        cores = onlineCpuCount(roots);
    }
    return workerCount(cores, physicalMemoryBytes(roots));
}

}  // namespace ketro
