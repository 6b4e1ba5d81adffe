/*
 * Keeps a per-thread chain of fault injections: each object remembers the one it replaced, and
 * faultAt asks only the innermost.
 */
#include "platform/write_fault_injection.h"

#include <utility>

namespace ketro {

namespace {

/// The innermost injection of this thread; null outside tests.
thread_local WriteFaultInjection* current = nullptr;

}  // namespace

WriteFaultInjection::WriteFaultInjection(Decide decide) noexcept
    : decide_(std::move(decide)), previous_(std::exchange(current, this)) {}

// Restores the outer injection, so objects on one thread must be destroyed in reverse order of
// creation.
WriteFaultInjection::~WriteFaultInjection() {
    current = previous_;
}

int WriteFaultInjection::faultAt(WriteStep step) noexcept {
    if (current == nullptr || !current->decide_) {
        return 0;
    }
    // A decide that throws counts as no fault, which keeps faultAt noexcept.
    try {
        return current->decide_(step);
    } catch (...) {
        return 0;
    }
}

}  // namespace ketro
