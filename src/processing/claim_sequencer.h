#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace ketro {

/// The claim-order hook of one file's conversion (FileConversionJob::claimTurn). Both members are
/// optional; a job without them claims its output name as soon as its file is written.
struct ClaimTurn {
    /// Blocks until every earlier file of the run has claimed its output name or failed. Called
    /// right before the file's output takes its final name; may be called more than once.
    std::function<void()> waitForTurn;
    /// The file has claimed its name, failed or stopped: later files may claim. Called exactly once
    /// on every path, also when `waitForTurn` was never called.
    std::function<void()> done;
};

/// Lets the files of one run take their output names in run order while they are converted side
/// by side, so that colliding names ("a.jpg", "a_2.jpg") go to the same files as in a
/// one-at-a-time run. Positions count from 0; position p may claim once every position below p
/// is finished. Every position that is started must be finished (ClaimTurn::done does it), and
/// positions must be started in order, or later ones wait for ever. Any thread.
class ClaimSequencer final {
  public:
    ClaimSequencer() = default;
    ClaimSequencer(const ClaimSequencer&) = delete;
    ClaimSequencer& operator=(const ClaimSequencer&) = delete;

    /// Blocks until every position below `position` is finished.
    void waitForTurn(std::int64_t position);

    /// Marks `position` finished (claimed, failed or stopped). Finishing a position twice is
    /// harmless.
    void finish(std::int64_t position);

    /// The hook for the file at `position`; the sequencer must outlive every call through it.
    [[nodiscard]] ClaimTurn turnFor(std::int64_t position);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    /// Every position below this one is finished.
    std::int64_t firstOpen_ = 0;
    /// Finished positions at or above firstOpen_.
    std::set<std::int64_t> finishedAhead_;
};

}  // namespace ketro
