#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/unique_fd.h"

namespace ketro {

/// Turns SIGINT, SIGTERM and SIGHUP into a stop request for a batch, so that the batch can end
/// cleanly (no temporary left behind, the report completed) instead of dying mid-write.
///
/// While an object is alive the three signals are blocked in the constructing thread and in every
/// thread started from it afterwards, and a watcher thread reads them: the first one stores true
/// into `stop` (the same flag the batch's workers test); any further one means the user insists,
/// and the process then ends at once with that signal's default action. The destructor stops the
/// watcher and restores the constructing thread's signal mask; a signal that arrived meanwhile has
/// been consumed. Construct it in the main thread before any other thread exists (a thread started
/// earlier keeps the default action and would be killed by the signal). At most one object per
/// process at a time. Throws std::system_error when the signals cannot be watched.
class InterruptSignals final {
  public:
    /// `onStop`, when given, is called on the watcher thread right after the first signal has set
    /// `stop` (to wake a loop that waits for something else); it must not throw.
    explicit InterruptSignals(std::atomic<bool>& stop, std::function<void()> onStop = {});
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;
    ~InterruptSignals();

    /// The first signal received (SIGINT, SIGTERM or SIGHUP), or 0 while none has come. Any thread.
    [[nodiscard]] int received() const noexcept { return received_.load(); }

  private:
    void watch();

    std::atomic<bool>& stop_;
    std::function<void()> onStop_;
    std::atomic<int> received_{0};
    sigset_t previousMask_{};
    UniqueFd signals_;
    UniqueFd wake_;
    std::thread watcher_;
};

}  // namespace ketro
