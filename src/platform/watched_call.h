#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace ketro {

/// How a call run by `runWatchedCall` ended.
enum class WatchedCallEnd {
    returned,    ///< the body returned
    stalled,     ///< given up: the body's threads had stopped working; the body may never return
    notStarted,  ///< no thread could be started for it; the body never ran
};

/// One look at the threads a watched call watches: how many, the processor time they have used (in
/// clock ticks), and whether every one of them sleeps (state S, waiting for an event). A thread that
/// runs or waits for its turn on a processor (R), waits on the disk or for memory (D) or is
/// stopped (T) is not asleep. `wholeProcess`: the look could not read the threads and tells the
/// processor time of the whole process instead (no thread counted, none seen working).
struct WatchedThreads {
    std::size_t threads = 0;
    std::uint64_t cpu = 0;
    bool allSleeping = true;
    bool wholeProcess = false;
    bool operator==(const WatchedThreads&) const = default;
};

/// Whether a look shows no work since the one before: every watched thread sleeps and their
/// number and processor time are unchanged, in two looks of the same kind. A look that failed
/// (none) never does: what cannot be seen may be working.
[[nodiscard]] bool quietLook(const std::optional<WatchedThreads>& last,
                             const std::optional<WatchedThreads>& now) noexcept;

/// Runs `body` on a thread of its own and waits for it to return, unless the work stops. A codec
/// library that fails to start one of its threads, or fails an allocation, may go on to wait for
/// an event that nothing will ever send; its caller would then wait for ever, so this gives the
/// call up once the threads begun since the call began (the body's own, those it starts, and any
/// other started meanwhile) have all slept and used no processor time at all for `stallLimit`
/// (quietLook), counted in short ticks of the waiting thread, so that time in which the process is
/// stopped does not count. Threads waiting on the disk, for memory or for a processor are working.
/// Threads that were running before the call are left out of that count: a busy window or another
/// file's conversion does not hide the stall; a thread started meanwhile only delays its discovery.
///
/// A stalled call's thread is left behind, blocked or still going: `body` must therefore own
/// everything it touches (capture shared ownership, never the caller's locals by reference), and
/// what it owns is released when it returns, if ever. The list of threads (/proc/self/task) is
/// opened once, before the body starts, but each look reads every thread's state through a
/// descriptor of its own. Where a thread's state cannot be read (the descriptor table is full, no
/// /proc), that look is of the whole process's processor time instead: a call is then given up
/// only once no thread of the process has used a processor for `stallLimit`, so a thread working
/// at full speed is never given up, and a real hang still does not wait for ever.
///
/// `body` runs with the caller's thread and memory budgets; what it throws is thrown again here
/// once it has returned (std::bad_alloc included, which the setting up of the call may also
/// throw). Any thread.
[[nodiscard]] WatchedCallEnd runWatchedCall(std::function<void()> body, std::chrono::milliseconds stallLimit);

/// For tests: as above, with `look` in place of reading the threads begun since the call began.
using ThreadLook = std::function<std::optional<WatchedThreads>()>;
[[nodiscard]] WatchedCallEnd runWatchedCall(std::function<void()> body, std::chrono::milliseconds stallLimit,
                                            const ThreadLook& look);

}  // namespace ketro
