#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "processing/file_conversion.h"

namespace ketro {

class ConversionPipeline;

/// How far one run may reach ahead of its last named file: how many files convert at once and how
/// many converted files may wait for an earlier one's name. Each file converting holds a few open
/// files (its source, its output, what a codec library opens) and each waiting one holds its
/// unnamed output, so both come out of the descriptors the process has spare.
struct RunReach {
    int workers = 1;
    std::size_t waiting = 0;
};

/// The open files one converting file may hold at once.
inline constexpr std::size_t kDescriptorsPerConversion = 4;

/// The reach of a run with `workers` workers (at least 1) when `spare` descriptors are free
/// (spareFileDescriptors()): a quarter of them (at most 64) is left to the rest of the process,
/// the files converting at once take kDescriptorsPerConversion each (fewer workers when they are
/// scarce, never none), and half of what is then left may hold waiting files (at most 4096; none
/// when nothing is left: each converted file then waits for its turn). Unknown spare descriptors
/// give `workers` and 4 waiting files per worker.
[[nodiscard]] RunReach runReachFor(int workers, std::optional<std::size_t> spare) noexcept;

/// What a worker made of one file: names its output, or drops it (and removes its temporary) when
/// `stopped`, and reports the file. Called once, in input order, on whichever thread completed the
/// files before it. Throwing ends the run with the exception's text.
using NamingStep = std::function<void(bool stopped)>;

/// What the surface that runs the files does for each of them.
struct OrderedRunSteps {
    /// Converts the file at `position` (0-based) on a worker thread, without naming its output, and
    /// returns its naming step. A throw counts as a failing naming step with its text.
    std::function<NamingStep(std::int64_t position)> convert;
    /// Reports a file the run never started (it was stopped or had failed first), in input order.
    /// A throw is taken as the file's report all the same (it is never reported again) and ends the
    /// run with its text.
    std::function<void(std::int64_t position)> skipped;
    /// Reports a file whose naming step threw `message`, in input order; the run ends with it.
    std::function<void(std::int64_t position, const std::string& message)> failed;
};

/// Starts `body` on a thread that is not the caller's; false when no thread can be had. A throw
/// counts as false (the thread must then not have been started).
using ThreadStarter = std::function<bool(std::function<void()> body)>;

struct OrderedRunOptions {
    RunReach reach;
    /// Counts the run's files in the threads' share of every conversion; may be null.
    ConversionPipeline* pipeline = nullptr;
    /// Asked before each file starts and at each file's naming: once it answers true no further
    /// file starts and every later output is dropped unnamed. Must not throw; one that does stops
    /// the run as a failing naming step does, with "The stop check failed: " and its text.
    StopCheck shouldStop;
    /// Where the workers run; empty: threads of the run's own, joined by its destructor.
    ThreadStarter startThread;
};

/// Converts the files of one run side by side and names their outputs in input order, the one way
/// every surface (the window, the automation actions, the command-line program) runs a batch.
///
/// `reach.workers` long-lived workers each loop over the files: a worker takes the first file not
/// started yet, if it is within reach (no further than reach.workers + reach.waiting files past the
/// last one named), converts it and hands its naming step over, then takes another. Files start in
/// input order and nothing is reordered: the first file is always among those converting, so its
/// report comes as soon as it is converted, and each later one as soon as it and every file before
/// it are. The naming steps run one at a time in input order (ClaimSequencer), each on the thread
/// that completes the files before it. A worker never waits for an earlier file's name unless the
/// reach is used up, so one slow file holds up only the files within reach behind it, and the open
/// files a run holds stay bounded. Handing a step over allocates nothing.
///
/// Every file is reported exactly once and in input order: by its naming step, by `skipped` or by
/// `failed`. A stop (stop() or `shouldStop`) lets no further file start and makes every later naming
/// step drop its output: nothing is written after a stop, and every file named before it stays. A
/// naming step that throws ends the run the same way, with its text as failure().
///
/// The steps and the options are used on the workers until the last file is reported; with a
/// ThreadStarter the workers keep the run's state alive and the object may go before them. Any
/// thread.
class OrderedRun final {
  public:
    /// Fails only when its state cannot be allocated (std::bad_alloc), before any worker starts. A
    /// worker that cannot be started (no thread, an exception, a ThreadStarter that says false)
    /// leaves the run to those started; with none, to the caller's thread.
    OrderedRun(std::int64_t files, OrderedRunOptions options, OrderedRunSteps steps);
    /// Stops a run of workers of its own and waits for them; with a ThreadStarter whose workers
    /// started, lets them go on. A run without workers reports the files it never started as
    /// skipped here.
    ~OrderedRun();
    OrderedRun(const OrderedRun&) = delete;
    OrderedRun& operator=(const OrderedRun&) = delete;

    /// No further file starts; every output not named yet is dropped.
    void stop() noexcept;

    /// Blocks until every file is reported. Without workers, converts the files on the calling
    /// thread.
    void wait();

    /// Without workers, converts the next file on the calling thread and runs the naming steps that
    /// are then due; false when no file is left to start (and always with workers). Lets a caller
    /// that reports each file as it comes convert them one by one between its reports.
    bool convertNext();

    /// How many workers were started. 0 when none could be, and for a run of one worker without a
    /// ThreadStarter, whose files convert on the caller's thread (wait(), convertNext(); the
    /// destructor reports the files left as skipped): a thread of its own would only take each file
    /// from the caller and hand it back.
    [[nodiscard]] int workers() const noexcept { return started_; }

    /// The text of what ended the run (a naming step, a `skipped` report or the stop check that
    /// threw); none while nothing has thrown.
    [[nodiscard]] std::optional<std::string> failure() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
    /// Workers started, of the run's own or by the ThreadStarter.
    int started_ = 0;
    /// Workers of the run's own; declared last, joined first.
    std::vector<std::jthread> threads_;
};

}  // namespace ketro
