#include "platform/watched_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <thread>

#include "platform/memory_budget.h"
#include "platform/thread_budget.h"

namespace ketro {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr milliseconds kStallLimit{300};
/// How long the tests wait for a thread they let go; far beyond what it needs.
constexpr seconds kGenerous{60};

/// Keeps a processor busy until `stop` is set.
void spinUntil(const std::atomic<bool>& stop) {
    while (!stop.load(std::memory_order_relaxed)) {
    }
}

TEST(WatchedCall, RunsTheBodyWithTheCallersBudgetsAndPassesOnWhatItThrows) {
    const ScopedThreadBudget threads(3);
    const ScopedMemoryBudget memory(123456789);
    struct Seen {
        unsigned threads = 0;
        std::uint64_t memory = 0;
    };
    const auto seen = std::make_shared<Seen>();
    EXPECT_EQ(runWatchedCall(
                  [seen] {
                      seen->threads = threadBudget();
                      seen->memory = memoryBudget();
                  },
                  kStallLimit),
              WatchedCallEnd::returned);
    EXPECT_EQ(seen->threads, 3U);
    EXPECT_EQ(seen->memory, 123456789U);
    // What the body throws reaches the caller.
    EXPECT_THROW(static_cast<void>(runWatchedCall([] { throw std::bad_alloc(); }, kStallLimit)),
                 std::bad_alloc);
}

// A library that waits on its own thread for an event that never comes: every thread of the call
// sleeps. A thread that was busy before the call (a window, another file's conversion) does not
// hide that, and the body's thread is left behind until it can go on.
TEST(WatchedCall, GivesUpACallWhoseThreadsStoppedWorking) {
    std::atomic<bool> stopSpinning{false};
    std::thread busyBefore(spinUntil, std::cref(stopSpinning));

    struct Stuck {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> ended;
    };
    const auto stuck = std::make_shared<Stuck>();
    std::future<void> ended = stuck->ended.get_future();
    const auto started = steady_clock::now();
    const WatchedCallEnd end = runWatchedCall(
        [stuck] {
            // Bounded, so that a watch that misses the stall fails the test instead of holding it.
            std::thread waiting([released = stuck->released] { released.wait_for(kGenerous); });
            waiting.join();
            stuck->ended.set_value();
        },
        kStallLimit);
    const auto waited = steady_clock::now() - started;
    stopSpinning = true;
    busyBefore.join();

    EXPECT_EQ(end, WatchedCallEnd::stalled);
    EXPECT_GE(waited, kStallLimit);
    EXPECT_LT(waited, kGenerous);
    stuck->release.set_value();
    EXPECT_EQ(ended.wait_for(kGenerous), std::future_status::ready) << "the body goes on once it can";
}

// The body's own thread waits while a thread it started works, longer than the limit: a slow
// encode is never given up.
TEST(WatchedCall, WaitsForAsLongAsTheCallsThreadsWork) {
    const auto worked = std::make_shared<std::atomic<bool>>(false);
    const WatchedCallEnd end = runWatchedCall(
        [worked] {
            std::thread working([worked] {
                const auto until = steady_clock::now() + 3 * kStallLimit;
                while (steady_clock::now() < until) {
                }
                *worked = true;
            });
            working.join();
        },
        kStallLimit);
    EXPECT_EQ(end, WatchedCallEnd::returned);
    EXPECT_TRUE(*worked);
}

}  // namespace
}  // namespace ketro
