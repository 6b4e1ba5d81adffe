#include "platform/interrupt_signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ketro {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::atomic<bool>& flag) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!flag.load() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    return flag.load();
}

TEST(InterruptSignals, EachStopSignalSetsTheFlagInsteadOfEndingTheProcess) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::atomic<bool> stop{false};
        {
            const InterruptSignals interrupts(stop);
            EXPECT_EQ(interrupts.received(), 0);
            // Sent to the process while a thread started afterwards (as the conversion workers are)
            // is running: that thread inherited the blocked mask, so nobody dies.
            std::atomic<bool> release{false};
            std::thread worker([&release] { (void)waitFor(release); });
            EXPECT_EQ(::kill(::getpid(), signal), 0);
            const bool stopped = waitFor(stop);
            release.store(true);
            worker.join();
            ASSERT_TRUE(stopped) << signal;
            EXPECT_EQ(interrupts.received(), signal);
        }
        // The previous mask is back: the signal is no longer blocked in this thread.
        sigset_t mask;
        ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
        EXPECT_EQ(sigismember(&mask, signal), 0) << signal;
    }
}

}  // namespace
}  // namespace ketro
