#pragma once

#include <atomic>
#include <cstdint>

namespace ketro {

/// How many threads the work running on the calling thread may keep busy at once, counting the
/// calling thread itself: codec thread pools, row bands and colour-transform bands size
/// themselves by it, so that several files converted side by side do not oversubscribe the cores.
///
/// The budget belongs to the calling thread. A conversion worker sets it for the duration of one
/// file with ScopedThreadBudget (the conversion pipeline does so for the work it runs); without
/// one it is the number of online CPUs of the machine. At least 1. Any thread.
///
/// The budget is per thread rather than a parameter because every codec library, decoder,
/// processing step and colour transform below a conversion creates its own threads: passing a
/// number through each of their signatures would touch every layer for one integer, while the
/// pools are all created on the conversion's own thread.
[[nodiscard]] unsigned threadBudget() noexcept;

/// The CPUs this process can keep busy (usableCpuCount: the online CPUs in its affinity mask, within
/// its cgroup CPU quota), at least 1, read once.
[[nodiscard]] unsigned machineThreads() noexcept;

/// The budget of one of `running` conversions sharing `machine` threads (the one asking
/// included): an equal share, rounded down, at least 1. A lone conversion gets them all.
[[nodiscard]] unsigned sharedThreadBudget(unsigned machine, int running) noexcept;

/// The machine's threads shared among the conversions that run side by side at each moment: the
/// ones running, or, while the drivers still have files to start, as many as there are places for
/// (at most `places`). A conversion's share (sharedThreadBudget of that number when it asks) thus
/// stays even while a batch runs and grows as the last files finish, so the work that sizes its
/// threads later in a file (row bands, colour transforms, encoder pools) takes up the CPUs the
/// others leave. Any thread.
class ThreadShare final {
  public:
    ThreadShare(unsigned machine, int places) noexcept : machine_(machine), places_(places) {}
    ThreadShare(const ThreadShare&) = delete;
    ThreadShare& operator=(const ThreadShare&) = delete;

    /// Sets how many conversions run now.
    void setRunning(int running) noexcept { running_.store(running, std::memory_order_relaxed); }
    /// Adds `delta` to the files the drivers still expect to convert (running ones included).
    void addExpected(std::int64_t delta) noexcept { expected_.fetch_add(delta, std::memory_order_relaxed); }
    /// The share of one conversion at this moment, at least 1.
    [[nodiscard]] unsigned current() const noexcept;

  private:
    unsigned machine_;
    int places_;
    std::atomic<int> running_{0};
    std::atomic<std::int64_t> expected_{0};
};

/// Sets the calling thread's budget (at least 1), or ties it to a share whose size follows the
/// conversions running (`share` must outlive the object), until destroyed, then restores the
/// previous one. Create and destroy on the same thread.
class ScopedThreadBudget final {
  public:
    explicit ScopedThreadBudget(unsigned threads) noexcept;
    explicit ScopedThreadBudget(const ThreadShare& share) noexcept;
    ~ScopedThreadBudget();
    ScopedThreadBudget(const ScopedThreadBudget&) = delete;
    ScopedThreadBudget& operator=(const ScopedThreadBudget&) = delete;

  private:
    unsigned previous_;
    const ThreadShare* previousShare_;
};

}  // namespace ketro
