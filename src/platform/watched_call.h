#pragma once

#include <chrono>
#include <functional>

namespace ketro {

/// How a call run by `runWatchedCall` ended.
enum class WatchedCallEnd {
    returned,    ///< the body returned
    stalled,     ///< given up: the body's threads had stopped working; the body may never return
    notStarted,  ///< no thread could be started for it; the body never ran
};

/// Runs `body` on a thread of its own and waits for it to return, unless the work stops. A codec
/// library that fails to start one of its threads, or fails an allocation, may go on to wait for
/// an event that nothing will ever send; its caller would then wait for ever, so this gives the
/// call up once the threads begun since the call began (the body's own, those it starts, and any
/// other started meanwhile) have used no processor time at all for `stallLimit`, counted in short
/// ticks of the waiting thread, so that time in which the process is stopped does not count.
/// Threads that were running before the call are left out of that count: a busy window or another
/// file's conversion does not hide the stall; a thread started meanwhile only delays its discovery.
///
/// A stalled call's thread is left behind, blocked or still going: `body` must therefore own
/// everything it touches (capture shared ownership, never the caller's locals by reference), and
/// what it owns is released when it returns, if ever. Where the process's threads cannot be read
/// (/proc/self/task), the call is waited for without a limit.
///
/// `body` runs with the caller's thread and memory budgets; what it throws is thrown again here
/// once it has returned (std::bad_alloc included, which the setting up of the call may also
/// throw). Any thread.
[[nodiscard]] WatchedCallEnd runWatchedCall(std::function<void()> body, std::chrono::milliseconds stallLimit);

}  // namespace ketro
