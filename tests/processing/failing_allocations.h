#pragma once

// Allocation failures on demand, for the fault tests of this suite: the suite's executable stands
// in for malloc and its relatives (forwarding to the C library's own), so an allocation made by
// our code or by a codec library on the test's thread can be made to fail.

#include <cstdint>

namespace ketro::testing {

/// Whether this build can fail allocations: not under the sanitizers, which own malloc.
[[nodiscard]] bool canFailAllocations() noexcept;

/// Heap bytes allocated and not yet freed by all threads (0 where allocations are not counted).
[[nodiscard]] std::int64_t liveHeapBytes() noexcept;

/// Whether the threads an armed thread starts count their allocations against its plan.
enum class StartedThreads {
    leftOut,
    /// Work handed to a thread of its own and waited for stays in the count: each thread the armed
    /// thread starts while armed counts with it (not the threads those start). Its allocations
    /// may then run alongside the armed thread's, and the order of the count with them.
    countToo,
};

/// While an object lives, counts the calling thread's allocations and makes the one numbered
/// `failAt` (from 1; 0 fails none) return null, as a system out of memory does. One at a time;
/// the calling thread must outlive the threads that `started` lets count with it.
class FailingAllocations final {
  public:
    explicit FailingAllocations(std::uint64_t failAt,
                                StartedThreads started = StartedThreads::leftOut) noexcept;
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    /// Allocations counted so far.
    [[nodiscard]] std::uint64_t count() const noexcept;
    /// Whether the chosen allocation was reached and failed.
    [[nodiscard]] bool failed() const noexcept;
};

}  // namespace ketro::testing
