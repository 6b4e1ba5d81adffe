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
          started(static_cast<std::size_t>(files), false) {
        if (options.sizes.size() != static_cast<std::size_t>(files)) {
            options.sizes.clear();
        }
        if (options.pipeline != nullptr) {
            expected.emplace(*options.pipeline, files);
        }
    }

    /// Whether the run stops: stopped, failed, or the stop check says so (which stops it for good).
    bool stopping() {
        {
            const std::lock_guard lock(mutex);
            if (stopped || failure) {
                return true;
            }
        }
        if (options.shouldStop && options.shouldStop()) {
            const std::lock_guard lock(mutex);
            stopped = true;
            return true;
        }
        return false;
    }

    /// The next file to start, waiting while the reach is used up; none when every file is started
    /// or the run stops (the files never started are then reported as skipped).
    std::optional<std::int64_t> next() {
        for (;;) {
            const bool stop = stopping();
            std::unique_lock lock(mutex);
            while (firstUnstarted < files && started[static_cast<std::size_t>(firstUnstarted)]) {
                ++firstUnstarted;
            }
            if (firstUnstarted >= files) {
                return std::nullopt;
            }
            if (stop || stopped || failure) {
                skipUnstarted(lock);
                return std::nullopt;
            }
            const std::int64_t end = std::min(files, named + reach);
            std::optional<std::int64_t> chosen;
            for (std::int64_t i = firstUnstarted; i < end; ++i) {
                if (started[static_cast<std::size_t>(i)]) {
                    continue;
                }
                if (options.sizes.empty()) {
                    chosen = i;
                    break;
                }
                if (!chosen || options.sizes[static_cast<std::size_t>(i)] >
                                   options.sizes[static_cast<std::size_t>(*chosen)]) {
                    chosen = i;
                }
            }
            if (chosen) {
                started[static_cast<std::size_t>(*chosen)] = true;
                return chosen;
            }
            changed.wait_for(lock, kStopPoll);
        }
    }

    /// Marks every file not started as started and reports it as skipped in its turn. Called with
    /// `lock` held; returns with it released.
    void skipUnstarted(std::unique_lock<std::mutex>& lock) {
        std::vector<std::int64_t> skipped;
        for (std::int64_t i = firstUnstarted; i < files; ++i) {
            if (!started[static_cast<std::size_t>(i)]) {
                started[static_cast<std::size_t>(i)] = true;
                skipped.push_back(i);
            }
        }
        firstUnstarted = files;
        lock.unlock();
        for (const std::int64_t position : skipped) {
            if (expected) {
                expected->fileDone();
            }
            handOver(position, [this, position](bool /*stopped*/) {
                if (steps.skipped) {
                    steps.skipped(position);
                }
            });
        }
    }

    /// Runs the naming step of `position` (its turn has come) and lets the next file name.
    void name(std::int64_t position, NamingStep& step) {
        const bool stop = stopping();
        try {
            step(stop);
        } catch (const std::exception& error) {
            fail(position, error.what());
        } catch (...) {
            fail(position, "Unknown error");
        }
        step = nullptr;  // what it holds (an unnamed output) goes now, not with its last copy
        {
            const std::lock_guard lock(mutex);
            named = position + 1;
        }
        changed.notify_all();
    }

    void fail(std::int64_t position, const std::string& message) {
        {
            const std::lock_guard lock(mutex);
            if (!failure) {
                failure = message;
            }
        }
        try {
            if (steps.failed) {
                steps.failed(position, message);
            }
        } catch (...) {
            // Nothing more can be said of this file; the files after it still get their turns.
        }
    }

    /// Hands the naming step of `position` to the claim order; without room for that, waits for the
    /// turn on this thread.
    void handOver(std::int64_t position, NamingStep step) {
        try {
            claims.claimInTurn(position, [this, position, step]() mutable { name(position, step); });
        } catch (const std::bad_alloc&) {
            claims.waitForTurn(position);
            name(position, step);
            claims.finish(position);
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
            step = [text = std::string(error.what())](bool) { throw std::runtime_error(text); };
        } catch (...) {
            step = [](bool) { throw std::runtime_error("Unknown error"); };
        }
        if (expected) {
            expected->fileDone();
        }
        handOver(*position, std::move(step));
        return true;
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
    ClaimSequencer claims;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> started;
    /// Every file before this one is started.
    std::int64_t firstUnstarted = 0;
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
    for (int i = 0; i < workers; ++i) {
        if (state_->options.startThread) {
            if (!state_->options.startThread([state = state_] { state->work(); })) {
                break;
            }
            ++started_;
            continue;
        }
        try {
            threads_.emplace_back([state = state_] { state->work(); });
            ++started_;
        } catch (const std::system_error&) {
            break;  // fewer workers; with none, wait() converts on the caller's thread
        }
    }
}

OrderedRun::~OrderedRun() {
    if (!state_->options.startThread) {
        stop();
        if (started_ == 0) {
            state_->work();  // reports the files nobody asked for as skipped
        }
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
