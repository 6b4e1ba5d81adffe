#include "processing/claim_sequencer.h"

namespace ketro {

void ClaimSequencer::waitForTurn(std::int64_t position) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return firstOpen_ >= position; });
}

void ClaimSequencer::finish(std::int64_t position) {
    {
        const std::lock_guard lock(mutex_);
        if (position < firstOpen_) {
            return;
        }
        finishedAhead_.insert(position);
        while (!finishedAhead_.empty() && *finishedAhead_.begin() == firstOpen_) {
            finishedAhead_.erase(finishedAhead_.begin());
            ++firstOpen_;
        }
    }
    changed_.notify_all();
}

ClaimTurn ClaimSequencer::turnFor(std::int64_t position) {
    return ClaimTurn{[this, position] { waitForTurn(position); }, [this, position] { finish(position); }};
}

}  // namespace ketro
