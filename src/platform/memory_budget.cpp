/*
 * Derives the memory budget from physical memory and lets a thread override it for a scope through
 * a thread_local, where 0 means no override and machineMemoryBudget applies.
 */
#include "platform/memory_budget.h"

#include <algorithm>

#include "platform/system_topology.h"

namespace ketro {

namespace {

constexpr std::uint64_t kMinimumBudget = std::uint64_t{256} << 20U;
constexpr std::uint64_t kUnknownMemoryBudget = std::uint64_t{4} << 30U;

/// 0: no budget set on this thread, the machine's applies.
thread_local std::uint64_t currentBudget = 0;

}  // namespace

std::uint64_t memoryBudgetFor(std::uint64_t physicalMemoryBytes) noexcept {
    if (physicalMemoryBytes == 0) {
        return kUnknownMemoryBudget;
    }
    // E.g. 16 GiB gives 8 GiB, while 300 MiB gives 150 MiB and is raised to 256 MiB.
    return std::max(kMinimumBudget, physicalMemoryBytes / 2);
}

std::uint64_t machineMemoryBudget() noexcept {
    static const std::uint64_t budget = [] {
        try {
            return memoryBudgetFor(physicalMemoryBytes());
        } catch (...) {
            return memoryBudgetFor(0);
        }
    }();
    return budget;
}

std::uint64_t memoryBudget() noexcept {
    return currentBudget == 0 ? machineMemoryBudget() : currentBudget;
}

ScopedMemoryBudget::ScopedMemoryBudget(std::uint64_t bytes) noexcept : previous_(currentBudget) {
    // Raised to 1 so that a requested 0 does not read back as no budget set.
    currentBudget = std::max<std::uint64_t>(1, bytes);
}

ScopedMemoryBudget::~ScopedMemoryBudget() {
    currentBudget = previous_;
}

}  // namespace ketro
