#include "platform/thread_budget.h"

#include <algorithm>
#include <cstdint>

#include "platform/system_topology.h"

namespace ketro {

namespace {

/// 0: no budget set on this thread, the machine's count applies.
thread_local unsigned currentBudget = 0;

}  // namespace

unsigned machineThreads() noexcept {
    static const unsigned threads = [] {
        std::int64_t count = 1;
        try {
            count = usableCpuCount({}, affinityCpus());
        } catch (...) {
            count = 1;
        }
        return static_cast<unsigned>(std::clamp<std::int64_t>(count, 1, 1024));
    }();
    return threads;
}

unsigned threadBudget() noexcept {
    return currentBudget == 0 ? machineThreads() : currentBudget;
}

unsigned sharedThreadBudget(unsigned machine, int running) noexcept {
    return std::max(1u, machine / static_cast<unsigned>(std::max(1, running)));
}

ScopedThreadBudget::ScopedThreadBudget(unsigned threads) noexcept : previous_(currentBudget) {
    currentBudget = std::max(1u, threads);
}

ScopedThreadBudget::~ScopedThreadBudget() {
    currentBudget = previous_;
}

}  // namespace ketro
