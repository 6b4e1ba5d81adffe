#pragma once

#include <atomic>

namespace ketro {

/// The stop request of one batch run, shared by the run and all of its workers.
///
/// The run sets it when the user stops the run or clears the list; workers read it before they touch
/// their file and again at the points where a conversion can stop early (after decoding and after
/// the image steps). Each store and load is one atomic operation; no further ordering is implied.
/// Any thread. Free of Qt so that the conversion code below the engine can take it.
struct CancelFlag {
    std::atomic<bool> value{false};

    /// Whether a stop was requested.
    [[nodiscard]] bool isSet() const noexcept { return value.load(std::memory_order_relaxed); }
    void set(bool requested) noexcept { value.store(requested, std::memory_order_relaxed); }
};

}  // namespace ketro
