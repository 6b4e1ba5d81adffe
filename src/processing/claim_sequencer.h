#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace ketro {

/// Runs the claims of a run's positions (0 to positions - 1) one at a time, in position order,
/// while the positions are made ready in any order on any thread: the claim of a position runs
/// once it and every position before it are ready, on the thread whose ready() completes them.
/// A thread that makes a position ready never waits for an earlier one, so the thread that
/// converted a file goes on with the next one at once.
///
/// Everything is allocated by the constructor: ready() allocates nothing and cannot fail, so a
/// file's hand-over never depends on memory being left. Any thread.
class ClaimSequencer final {
  public:
    /// Runs the claim of one position; must not wait for a later position. What it throws is
    /// dropped: a claim reports its own failures.
    using Claim = std::function<void(std::int64_t position)>;

    /// Throws std::bad_alloc when the positions' marks cannot be had.
    ClaimSequencer(std::int64_t positions, Claim claim);
    ClaimSequencer(const ClaimSequencer&) = delete;
    ClaimSequencer& operator=(const ClaimSequencer&) = delete;

    /// Marks `position` ready and runs the claims this makes due, unless another thread runs them
    /// already (it then runs these too). A position made ready twice, or out of range, is ignored.
    void ready(std::int64_t position) noexcept;

    /// Every position below this one has been claimed.
    [[nodiscard]] std::int64_t claimed() const noexcept;

  private:
    const Claim claim_;
    mutable std::mutex mutex_;
    std::vector<bool> ready_;
    /// Every position below this one is claimed, or being claimed by the running thread.
    std::int64_t firstOpen_ = 0;
    std::int64_t claimed_ = 0;
    /// A thread is running due claims; others leave theirs to it.
    bool runningClaims_ = false;
};

}  // namespace ketro
