#include "processing/ordered_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "processing/claim_sequencer.h"
#include "processing/conversion_pipeline.h"

namespace ketro {

namespace {

/// How often a worker that waits for the reach looks at the stop check again: the check is a
/// question, not a signal.
constexpr std::chrono::milliseconds kStopPoll{50};

constexpr std::size_t kMostWaiting = 4096;
constexpr std::size_t kMostReserve = 64;

}  // namespace

RunReach runReachFor(int workers, std::optional<std::size_t> spare) noexcept {
    const auto wanted = static_cast<std::size_t>(std::max(1, workers));
    if (!spare) {
        return {static_cast<int>(wanted), 4 * wanted};
    }
    const std::size_t usable = *spare - std::min(kMostReserve, *spare / 4);
    const std::size_t converting = std::clamp<std::size_t>(usable / kDescriptorsPerConversion, 1, wanted);
    const std::size_t held = converting * kDescriptorsPerConversion;
    const std::size_t left = usable > held ? usable - held : 0;
    return {static_cast<int>(converting), std::min(kMostWaiting, left / 2)};
}

struct OrderedRun::State {
    State(std::int64_t count, OrderedRunOptions runOptions, OrderedRunSteps runSteps)
        : files(std::max<std::int64_t>(0, count)),
          options(std::move(runOptions)),
          steps(std::move(runSteps)),
          reach(static_cast<std::int64_t>(options.reach.waiting) + std::max(1, options.reach.workers)),
          pending(static_cast<std::size_t>(files)),
          claims(files, [this](std::int64_t position) { name(position); }),
          skippedFrom(files) {
        if (options.pipeline != nullptr) {
            expected.emplace(*options.pipeline, files);
        }
    }

    /// Whether the run stops: stopped, failed, or the stop check says so (which stops it for good).
    bool stopping() noexcept {
        {
            const std::lock_guard lock(mutex);
            if (stopped || failure) {
                return true;
            }
        }
        if (!options.shouldStop) {
            return false;
        }
        try {
            if (!options.shouldStop()) {
                return false;
            }
        } catch (const std::exception& error) {
            noteFailure("The stop check failed: ", error.what());
        } catch (...) {
            noteFailure("The stop check failed: ", "Unknown error");
        }
        const std::lock_guard lock(mutex);
        stopped = true;
        return true;
    }

    /// Keeps the first text that ends the run; without memory for it the run still stops.
    void noteFailure(const char* prefix, const char* text) noexcept {
        const std::lock_guard lock(mutex);
        stopped = true;
        if (!failure) {
            try {
                failure = std::string(prefix) + text;
            } catch (...) {
                // The run stops all the same; only its text is lost.
            }
        }
    }

    /// The next file to start, in input order, waiting while the reach is used up; none when every
    /// file is started or the run stops (the files never started are then reported as skipped).
    std::optional<std::int64_t> next() {
        for (;;) {
            const bool stop = stopping();
            std::unique_lock lock(mutex);
            if (nextFile >= files) {
                return std::nullopt;
            }
            if (stop || stopped || failure) {
                skipUnstarted(lock);
                return std::nullopt;
            }
            if (nextFile < named + reach) {
                return nextFile++;
            }
            changed.wait_for(lock, kStopPoll);
        }
    }

    /// Reports every file not started as skipped in its turn. Called with `lock` held; returns
    /// with it released.
    void skipUnstarted(std::unique_lock<std::mutex>& lock) noexcept {
        const std::int64_t first = nextFile;
        skippedFrom = first;
        nextFile = files;
        lock.unlock();
        for (std::int64_t position = first; position < files; ++position) {
            if (expected) {
                expected->fileDone();
            }
            claims.ready(position);
        }
    }

    /// Reports the file at `position`, whose turn has come (ClaimSequencer), and lets the next file
    /// name.
    void name(std::int64_t position) noexcept {
        bool skipped = false;
        {
            const std::lock_guard lock(mutex);
            skipped = position >= skippedFrom;
        }
        if (skipped) {
            reportSkipped(position);
        } else {
            NamingStep step = std::move(pending[static_cast<std::size_t>(position)]);
            const bool stop = stopping();
            try {
                step(stop);
            } catch (const std::exception& error) {
                fail(position, error.what());
            } catch (...) {
                fail(position, "Unknown error");
            }
            step = nullptr;  // what it holds (an unnamed output) goes now
        }
        {
            const std::lock_guard lock(mutex);
            named = position + 1;
        }
        changed.notify_all();
    }

    void reportSkipped(std::int64_t position) noexcept {
        if (!steps.skipped) {
            return;
        }
        try {
            steps.skipped(position);
        } catch (const std::exception& error) {
            noteFailure("", error.what());  // reported all the same: never a second report
        } catch (...) {
            noteFailure("", "Unknown error");
        }
    }

    void fail(std::int64_t position, const char* message) noexcept {
        noteFailure("", message);
        try {
            if (steps.failed) {
                steps.failed(position, message);
            }
        } catch (...) {
            // Nothing more can be said of this file; the files after it still get their turns.
        }
    }

    /// Converts the next file within reach and hands its naming step over; false when no file is
    /// left to start.
    bool workOnce() {
        const std::optional<std::int64_t> position = next();
        if (!position) {
            return false;
        }
        NamingStep step;
        try {
            step = steps.convert(*position);
        } catch (const std::exception& error) {
            step = failingStep(error.what());
        } catch (...) {
            step = failingStep("Unknown error");
        }
        if (expected) {
            expected->fileDone();
        }
        // The slot was made with the run: the hand-over needs no memory.
        pending[static_cast<std::size_t>(*position)] = std::move(step);
        claims.ready(*position);
        return true;
    }

    /// A naming step that fails with `text`; without memory for the text, with std::bad_alloc.
    static NamingStep failingStep(const char* text) noexcept {
        try {
            return [message = std::string(text)](bool) { throw std::runtime_error(message); };
        } catch (...) {
            return [](bool) { throw std::bad_alloc(); };
        }
    }

    void work() {
        while (workOnce()) {
        }
    }

    const std::int64_t files;
    OrderedRunOptions options;
    OrderedRunSteps steps;
    /// How many files past the last one named may be started.
    const std::int64_t reach;
    std::optional<ConversionPipeline::ExpectedConversions> expected;
    /// Each converted file's naming step, from its hand-over to its turn.
    std::vector<NamingStep> pending;
    ClaimSequencer claims;

    std::mutex mutex;
    std::condition_variable changed;
    /// Every file before this one is started.
    std::int64_t nextFile = 0;
    /// The files from this one on were never started and are reported as skipped.
    std::int64_t skippedFrom;
    /// Every file before this one is reported.
    std::int64_t named = 0;
    bool stopped = false;
    std::optional<std::string> failure;
};

OrderedRun::OrderedRun(std::int64_t files, OrderedRunOptions options, OrderedRunSteps steps)
    : state_(std::make_shared<State>(files, std::move(options), std::move(steps))) {
    const int workers = static_cast<int>(
        std::min<std::int64_t>(std::max(1, state_->options.reach.workers), std::max<std::int64_t>(1, files)));
    if (files == 0 || (workers == 1 && !state_->options.startThread)) {
        return;  // one worker of its own would only take each file from the caller and hand it back
    }
    if (!state_->options.startThread) {
        threads_.reserve(static_cast<std::size_t>(workers));
    }
    for (int i = 0; i < workers; ++i) {
        // Whatever fails here, the workers started so far are the run's: they convert its files
        // (with none, wait() converts them on the caller's thread), and nothing escapes while they
        // use the caller's steps.
        try {
            if (state_->options.startThread) {
                if (!state_->options.startThread([state = state_] { state->work(); })) {
                    break;
                }
            } else {
                threads_.emplace_back([state = state_] { state->work(); });
            }
            ++started_;
        } catch (...) {
            break;
        }
    }
}

OrderedRun::~OrderedRun() {
    if (started_ == 0 || !state_->options.startThread) {
        stop();
    }
    if (started_ == 0) {
        state_->work();  // reports the files nobody asked for as skipped
    }
    threads_.clear();  // joins
}

void OrderedRun::stop() noexcept {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopped = true;
    }
    state_->changed.notify_all();
}

bool OrderedRun::convertNext() {
    return started_ == 0 && state_->workOnce();
}

void OrderedRun::wait() {
    if (started_ == 0) {
        state_->work();
    }
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->named >= state_->files; });
}

std::optional<std::string> OrderedRun::failure() const {
    const std::lock_guard lock(state_->mutex);
    return state_->failure;
}

}  // namespace ketro
