#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "processing/ordered_run.h"

namespace ketro {

/// The open files that the runs of one process may hold together. Each run leases its part when it
/// starts and sizes its reach from that lease alone (runReachWithin()); the lease goes back when the
/// run's last file is reported. So runs started together (several windows, several calls of the
/// action service) never together count the same spare descriptors twice. One per process, owned by
/// whoever owns the process's shared pipeline; a lease may outlive its budget. Any thread.
class DescriptorBudget final {
  public:
    class Lease;

    /// A budget of `descriptors`; none when they cannot be counted: every lease is then of an
    /// unknown size.
    explicit DescriptorBudget(std::optional<std::size_t> descriptors);
    ~DescriptorBudget();
    DescriptorBudget(DescriptorBudget&&) noexcept;
    DescriptorBudget& operator=(DescriptorBudget&&) noexcept;
    DescriptorBudget(const DescriptorBudget&) = delete;
    DescriptorBudget& operator=(const DescriptorBudget&) = delete;

    /// The budget of a process with `spare` descriptors spare (spareFileDescriptors(), taken once
    /// the limit is raised): all of them less a reserve for the rest of the process (its windows,
    /// connections, thumbnail and size reads), a quarter of them and at most 64.
    [[nodiscard]] static DescriptorBudget ofSpare(std::optional<std::size_t> spare);

    /// Leases for a run that needs `least` descriptors and can use `wanted`: half of what is free,
    /// so that runs started after it find room too, but no more than `wanted` and never less than
    /// `least` (a run always gets room for its first file; once the budget is spent that room comes
    /// out of the reserve). Of an unknown size when the budget is unknown.
    [[nodiscard]] Lease lease(std::size_t least, std::size_t wanted);

    /// What no lease holds now; none when unknown.
    [[nodiscard]] std::optional<std::size_t> available() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

/// Descriptors leased from a DescriptorBudget, given back when the lease goes. Move-only.
class DescriptorBudget::Lease final {
  public:
    /// Holds nothing; of an unknown size.
    Lease() = default;
    ~Lease();
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    /// The descriptors leased; none when the budget is unknown.
    [[nodiscard]] std::optional<std::size_t> size() const noexcept { return size_; }

  private:
    friend class DescriptorBudget;
    Lease(std::shared_ptr<State> state, std::optional<std::size_t> size) noexcept;
    void giveBack() noexcept;

    std::shared_ptr<State> state_;
    std::optional<std::size_t> size_;
};

/// The descriptors a run of `workers` workers over `files` files can use: kDescriptorsPerConversion
/// for each file converting at once and one for each converted file that may wait for an earlier
/// one's name (at most 4096, never more than the files left).
[[nodiscard]] std::size_t descriptorsWanted(int workers, std::int64_t files) noexcept;

/// The reach of a run of `workers` workers (at least 1) within `leased` descriptors: the files
/// converting at once take kDescriptorsPerConversion each (fewer workers when they are scarce,
/// never none) and what is left holds waiting files (at most 4096). An unknown lease gives
/// runReachFor() of unknown spare descriptors.
[[nodiscard]] RunReach runReachWithin(int workers, std::optional<std::size_t> leased) noexcept;

}  // namespace ketro
