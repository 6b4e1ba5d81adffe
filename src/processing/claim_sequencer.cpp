#include "processing/claim_sequencer.h"

#include <utility>

namespace ketro {

ClaimSequencer::ClaimSequencer(std::int64_t positions, Claim claim)
    : claim_(std::move(claim)), ready_(static_cast<std::size_t>(positions > 0 ? positions : 0), false) {}

void ClaimSequencer::ready(std::int64_t position) noexcept {
    std::unique_lock lock(mutex_);
    if (position < firstOpen_ || position >= static_cast<std::int64_t>(ready_.size()) ||
        ready_[static_cast<std::size_t>(position)]) {
        return;
    }
    ready_[static_cast<std::size_t>(position)] = true;
    if (runningClaims_) {
        return;  // the running thread sees it before it stops
    }
    runningClaims_ = true;
    while (firstOpen_ < static_cast<std::int64_t>(ready_.size()) &&
           ready_[static_cast<std::size_t>(firstOpen_)]) {
        const std::int64_t due = firstOpen_++;
        lock.unlock();
        try {
            if (claim_) {
                claim_(due);
            }
        } catch (...) {
            // The claim reports its own failures; the positions after it must still get theirs.
        }
        lock.lock();
        claimed_ = due + 1;
    }
    runningClaims_ = false;
}

std::int64_t ClaimSequencer::claimed() const noexcept {
    const std::lock_guard lock(mutex_);
    return claimed_;
}

}  // namespace ketro
