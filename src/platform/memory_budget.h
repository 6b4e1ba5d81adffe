#pragma once

#include <cstdint>

namespace ketro {

/// The bytes of memory the conversions of this process may hold at once: half of the machine's
/// physical memory, lowered to half of the process's control-group limit when that is smaller, at
/// least 256 MiB; 4 GiB when the memory cannot be read. The other half is left to the system, to
/// the other programs and to the codec libraries' own working memory, which no estimate sees.
/// Pure; any thread.
[[nodiscard]] std::uint64_t memoryBudgetFor(std::uint64_t physicalMemoryBytes) noexcept;

/// memoryBudgetFor(physicalMemoryBytes()) of this machine, read once. Any thread.
[[nodiscard]] std::uint64_t machineMemoryBudget() noexcept;

/// The largest block of pixels the work running on the calling thread may allocate in one piece:
/// the share of the machine's budget the conversion pipeline granted the file being converted
/// (ScopedMemoryBudget), or machineMemoryBudget() where none was set. Every decoder compares
/// width × height × bytes per pixel of what it is about to allocate (its library's working
/// buffers included) against it before allocating. Per thread for the reason the thread budget
/// is (platform/thread_budget.h). Any thread.
[[nodiscard]] std::uint64_t memoryBudget() noexcept;

/// Sets the calling thread's memory budget (at least 1 byte) until destroyed, then restores the
/// previous one. Create and destroy on the same thread.
class ScopedMemoryBudget final {
  public:
    explicit ScopedMemoryBudget(std::uint64_t bytes) noexcept;
    ~ScopedMemoryBudget();
    ScopedMemoryBudget(const ScopedMemoryBudget&) = delete;
    ScopedMemoryBudget& operator=(const ScopedMemoryBudget&) = delete;

  private:
    std::uint64_t previous_;
};

}  // namespace ketro
