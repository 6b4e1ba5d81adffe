/*
 * Tells each thread how many worker threads its work may use. threadBudget checks three things in
 * turn: a ThreadShare installed on this thread, then a fixed budget, then machineThreads.
 * ScopedThreadBudget installs one of the first two and restores the previous pair when destroyed.
 * Scopes on one thread therefore nest and must end in reverse order.
 */
#include "platform/thread_budget.h"

#include <algorithm>
#include <cstdint>

#include "platform/system_topology.h"

namespace ketro {

namespace {

/// 0: no budget set on this thread, the machine's count applies.
thread_local unsigned currentBudget = 0;
/// The share this thread's budget follows, if any; it comes before currentBudget.
thread_local const ThreadShare* currentShare = nullptr;

}  // namespace

unsigned machineThreads() noexcept {
    // Worked out once per process. Any exception gives 1, and the result is clamped to 1..1024.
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
    if (currentShare != nullptr) {
        return currentShare->current();
    }
    return currentBudget == 0 ? machineThreads() : currentBudget;
}

unsigned ThreadShare::current() const noexcept {
    // expected is capped at places_, and the larger of that and running_ divides the machine:
    // machine 16, running 2, expected 4 and places 3 give 16 / 3 = 5.
    const std::int64_t expected = std::min<std::int64_t>(expected_.load(std::memory_order_relaxed), places_);
    const auto sideBySide =
        static_cast<int>(std::max<std::int64_t>(running_.load(std::memory_order_relaxed), expected));
    return sharedThreadBudget(machine_, sideBySide);
}

unsigned sharedThreadBudget(unsigned machine, int running) noexcept {
    // Rounds down but never below 1: 16 over 3 gives 5, 4 over 8 gives 1. A running count of 0 or
    // less counts as 1.
    return std::max(1u, machine / static_cast<unsigned>(std::max(1, running)));
}

ScopedThreadBudget::ScopedThreadBudget(unsigned threads) noexcept
    : previous_(currentBudget), previousShare_(currentShare) {
    // A request for 0 becomes 1. Clearing the share makes this fixed budget the one that applies.
    currentBudget = std::max(1u, threads);
    currentShare = nullptr;
}

ScopedThreadBudget::ScopedThreadBudget(const ThreadShare& share) noexcept
    : previous_(currentBudget), previousShare_(currentShare) {
    // Only the share's address is stored, so the share must outlive this scope. The fixed budget
    // underneath is left as it was and is restored along with the share.
    currentShare = &share;
}

ScopedThreadBudget::~ScopedThreadBudget() {
    currentBudget = previous_;
    currentShare = previousShare_;
}

}  // namespace ketro
