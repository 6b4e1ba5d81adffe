/*
 * Turns SIGINT, SIGTERM and SIGHUP into a stop flag by blocking them and reading them from a
 * signalfd on a watcher thread, with an eventfd used only to wake that thread for shutdown. The
 * constructor blocks the signals before making the descriptors and the thread, so the watcher
 * inherits the mask. The destructor wakes and joins the watcher, drains signals still pending,
 * then restores the saved mask. received_ holds the first signal number, and a non-zero value
 * there makes any later signal end the process.
 */
#include "platform/interrupt_signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace ketro {

namespace {

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

/// Ends the process with `signal`'s default action (killed by the signal, as the user asked).
[[noreturn]] void dieBy(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    (void)::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    (void)::kill(::getpid(), signal);
    ::_exit(128 + signal);  // not reached unless the signal is ignored by a parent's setting
}

}  // namespace

InterruptSignals::InterruptSignals(std::atomic<bool>& stop, std::function<void()> onStop)
    : stop_(stop), onStop_(std::move(onStop)) {
    const sigset_t set = interruptSet();
    // Blocking comes first: a signalfd receives only blocked signals, and the watcher thread
    // started below inherits this mask.
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, &previousMask_); error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
    signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC));
    wake_.reset(::eventfd(0, EFD_CLOEXEC));
    if (!signals_ || !wake_) {
        const int error = errno;
        (void)::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw std::system_error(error, std::generic_category(), "signalfd");
    }
    try {
        watcher_ = std::thread([this] { watch(); });
    } catch (...) {
        (void)::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw;
    }
}

InterruptSignals::~InterruptSignals() {
    const std::uint64_t one = 1;
    while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    watcher_.join();
    // Consume what came after the watcher stopped, so that unblocking does not kill the process.
    signalfd_siginfo info{};
    pollfd pending{signals_.get(), POLLIN, 0};
    // A zero timeout makes poll only check, so the loop ends once nothing is pending instead of
    // blocking in read.
    while (::poll(&pending, 1, 0) > 0 && ::read(signals_.get(), &info, sizeof info) > 0) {
        int expected = 0;
        // Records the signal only when none came before; a signal drained here sets stop but never
        // ends the process.
        received_.compare_exchange_strong(expected, static_cast<int>(info.ssi_signo));
        stop_.store(true);
    }
    (void)::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void InterruptSignals::watch() {
    pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake descriptor is tested before the signal one, so shutdown wins when both are
        // ready.
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        signalfd_siginfo info{};
        if (::read(signals_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            continue;
        }
        const auto signal = static_cast<int>(info.ssi_signo);
        int expected = 0;
        // A failed exchange means a signal was already recorded, so this one ends the process by
        // its default action.
        if (!received_.compare_exchange_strong(expected, signal)) {
            dieBy(signal);
        }
        stop_.store(true);
        if (onStop_) {
            onStop_();
        }
    }
}

}  // namespace ketro
