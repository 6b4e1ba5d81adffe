#pragma once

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

/// Sets the calling thread's budget (at least 1) until destroyed, then restores the previous one.
/// Create and destroy on the same thread.
class ScopedThreadBudget final {
  public:
    explicit ScopedThreadBudget(unsigned threads) noexcept;
    ~ScopedThreadBudget();
    ScopedThreadBudget(const ScopedThreadBudget&) = delete;
    ScopedThreadBudget& operator=(const ScopedThreadBudget&) = delete;

  private:
    unsigned previous_;
};

}  // namespace ketro
