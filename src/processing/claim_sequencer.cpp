#include "processing/claim_sequencer.h"

namespace ketro {

void ClaimSequencer::waitForTurn(std::int64_t position) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return firstOpen_ >= position; });
}

void ClaimSequencer::markFinished(std::int64_t position) {
    if (position < firstOpen_) {
        return;
    }
    finishedAhead_.insert(position);
    while (!finishedAhead_.empty() && *finishedAhead_.begin() == firstOpen_) {
        finishedAhead_.erase(finishedAhead_.begin());
        ++firstOpen_;
    }
}

void ClaimSequencer::finish(std::int64_t position) {
    std::unique_lock lock(mutex_);
    markFinished(position);
    runDueClaims(lock);
}

void ClaimSequencer::claimInTurn(std::int64_t position, std::function<void()> claim) {
    std::unique_lock lock(mutex_);
    if (position < firstOpen_ || finishedAhead_.contains(position)) {
        return;  // finished already: its turn has passed
    }
    waitingClaims_.insert_or_assign(position, std::move(claim));
    runDueClaims(lock);
}

void ClaimSequencer::runDueClaims(std::unique_lock<std::mutex>& lock) {
    if (!runningClaims_) {
        runningClaims_ = true;
        for (auto due = waitingClaims_.find(firstOpen_); due != waitingClaims_.end();
             due = waitingClaims_.find(firstOpen_)) {
            const std::int64_t position = due->first;
            std::function<void()> claim = std::move(due->second);
            waitingClaims_.erase(due);
            lock.unlock();
            try {
                claim();
            } catch (...) {
                // The claim reports its own failures; the positions after it must still get theirs.
            }
            claim = nullptr;
            lock.lock();
            markFinished(position);
        }
        runningClaims_ = false;
    }
    lock.unlock();
    changed_.notify_all();
}

ClaimTurn ClaimSequencer::turnFor(std::int64_t position) {
    return ClaimTurn{[this, position] { waitForTurn(position); }, [this, position] { finish(position); }};
}

}  // namespace ketro
