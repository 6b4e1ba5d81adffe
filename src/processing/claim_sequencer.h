#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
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
/// is finished. Every position that is started must be finished (ClaimTurn::done, finish() or a
/// claim handed to claimInTurn() does it), or later ones wait for ever. Any thread.
///
/// A file either waits for its turn on its own thread (waitForTurn) or hands its claim over
/// (claimInTurn), so that the thread that converted it goes on with the next file at once: the
/// claims then run one at a time in run order, each on the thread that finishes the last position
/// before it.
class ClaimSequencer final {
  public:
    ClaimSequencer() = default;
    ClaimSequencer(const ClaimSequencer&) = delete;
    ClaimSequencer& operator=(const ClaimSequencer&) = delete;

    /// Blocks until every position below `position` is finished.
    void waitForTurn(std::int64_t position);

    /// Marks `position` finished (claimed, failed or stopped), and runs the claims handed over for
    /// the positions after it that this makes due. Finishing a position twice is harmless.
    void finish(std::int64_t position);

    /// Runs `claim` once every position below `position` is finished, then finishes `position`:
    /// at once on the calling thread when they are, else later on the thread whose finish() or
    /// claim completes them. Never waits for earlier positions. Claims run one at a time, in
    /// position order, outside the sequencer's lock; an exception from one is dropped. `claim`
    /// must not wait for a later position.
    void claimInTurn(std::int64_t position, std::function<void()> claim);

    /// The hook for the file at `position`; the sequencer must outlive every call through it.
    [[nodiscard]] ClaimTurn turnFor(std::int64_t position);

  private:
    /// Runs the claims that are due, one after another, unless another thread does so already.
    /// Called with `lock` held; returns with it released.
    void runDueClaims(std::unique_lock<std::mutex>& lock);
    /// Marks `position` finished; the lock is held.
    void markFinished(std::int64_t position);

    std::mutex mutex_;
    std::condition_variable changed_;
    /// Every position below this one is finished.
    std::int64_t firstOpen_ = 0;
    /// Finished positions at or above firstOpen_.
    std::set<std::int64_t> finishedAhead_;
    /// Claims handed over and not yet due, by position.
    std::map<std::int64_t, std::function<void()>> waitingClaims_;
    /// A thread is running due claims; others leave theirs to it.
    bool runningClaims_ = false;
};

}  // namespace ketro
