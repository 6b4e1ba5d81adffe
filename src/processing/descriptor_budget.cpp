/*
 * Keeps one shared counter of leased descriptors that a budget and all its leases point to through
 * a shared State, so a lease that outlives its budget still gives back to the same counter under
 * the same mutex. lease() takes half of what is free, bounded by `wanted` above and `least` below;
 * giveBack() subtracts, never below zero. descriptorsWanted() and runReachWithin() convert worker
 * and file counts to descriptors and back.
 */
#include "processing/descriptor_budget.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ketro {

namespace {

// The reserve ofSpare keeps back is a quarter of the spare, capped here.
constexpr std::size_t kMostReserve = 64;
/// Converted files one run may keep waiting for an earlier one's name.
constexpr std::size_t kMostWaitingFiles = 4096;

}  // namespace

struct DescriptorBudget::State {
    explicit State(std::optional<std::size_t> descriptors) : total(descriptors) {}

    const std::optional<std::size_t> total;
    mutable std::mutex mutex;
    /// Descriptors the leases hold; may pass `total` by the least leases given once it is spent.
    std::size_t leased = 0;
};

DescriptorBudget::DescriptorBudget(std::optional<std::size_t> descriptors)
    : state_(std::make_shared<State>(descriptors)) {}

DescriptorBudget::~DescriptorBudget() = default;
DescriptorBudget::DescriptorBudget(DescriptorBudget&&) noexcept = default;
DescriptorBudget& DescriptorBudget::operator=(DescriptorBudget&&) noexcept = default;

DescriptorBudget DescriptorBudget::ofSpare(std::optional<std::size_t> spare) {
    if (!spare) {
        return DescriptorBudget(std::nullopt);
    }
    // Spare 1000 keeps min(64, 250) back and gives 936; spare 100 keeps 25 and gives 75.
    return DescriptorBudget(*spare - std::min(kMostReserve, *spare / 4));
}

DescriptorBudget::Lease DescriptorBudget::lease(std::size_t least, std::size_t wanted) {
    if (!state_->total) {
        return Lease(nullptr, std::nullopt);
    }
    const std::lock_guard lock(state_->mutex);
    // `leased` can pass `total` when `least` outweighs what is free, so free is clamped to 0
    // rather than wrapping.
    const std::size_t free = *state_->total - std::min(*state_->total, state_->leased);
    // With 936 free, wanted 500 and least 10, this grants 468; the next run then sees 468 free and
    // gets at most 234.
    const std::size_t granted = std::max(least, std::min(wanted, free / 2));
    state_->leased += granted;
    return Lease(state_, granted);
}

std::optional<std::size_t> DescriptorBudget::available() const {
    if (!state_->total) {
        return std::nullopt;
    }
    const std::lock_guard lock(state_->mutex);
    return *state_->total - std::min(*state_->total, state_->leased);
}

DescriptorBudget::Lease::Lease(std::shared_ptr<State> state, std::optional<std::size_t> size) noexcept
    : state_(std::move(state)), size_(size) {}

DescriptorBudget::Lease::~Lease() {
    giveBack();
}

// The moved-from lease is left with no state and no size, so its destructor gives nothing back a
// second time.
DescriptorBudget::Lease::Lease(Lease&& other) noexcept
    : state_(std::move(other.state_)), size_(std::exchange(other.size_, std::nullopt)) {}

DescriptorBudget::Lease& DescriptorBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The lease this one held goes back before it takes the other's.
        giveBack();
        state_ = std::move(other.state_);
        size_ = std::exchange(other.size_, std::nullopt);
    }
    return *this;
}

void DescriptorBudget::Lease::giveBack() noexcept {
    if (state_ && size_) {
        const std::lock_guard lock(state_->mutex);
        state_->leased -= std::min(state_->leased, *size_);
    }
    state_.reset();
    size_.reset();
}

std::size_t descriptorsWanted(int workers, std::int64_t files) noexcept {
    const auto converting = static_cast<std::size_t>(std::max(1, workers));
    // Workers below 1 count as 1; with 4 workers and 10 files, 6 files may wait.
    const std::int64_t left = std::max<std::int64_t>(0, files - std::max(1, workers));
    return converting * kDescriptorsPerConversion +
           std::min(kMostWaitingFiles, static_cast<std::size_t>(left));
}

RunReach runReachWithin(int workers, std::optional<std::size_t> leased) noexcept {
    if (!leased) {
        return runReachFor(workers, std::nullopt);
    }
    const auto wanted = static_cast<std::size_t>(std::max(1, workers));
    // A lease smaller than one conversion still gets 1 converting; `left` below is then 0 because
    // held exceeds it.
    const std::size_t converting = std::clamp<std::size_t>(*leased / kDescriptorsPerConversion, 1, wanted);
    const std::size_t held = converting * kDescriptorsPerConversion;
    const std::size_t left = *leased > held ? *leased - held : 0;
    return {static_cast<int>(converting), std::min(kMostWaitingFiles, left)};
}

}  // namespace ketro
