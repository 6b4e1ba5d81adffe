#include "platform/watched_call.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/memory_budget.h"
#include "platform/thread_budget.h"
#include "support/descriptor_budget.h"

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

/// A body that waits until the test lets it go, owning what it waits on.
struct Held {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

// The looks decide: only threads that all sleep without using the processor are stuck. Threads in
// D (the disk, memory) or R (waiting for a processor) without progress work; so does a stopped
// process's (T); a look that failed shows nothing, and what it cannot see may be working.
TEST(WatchedCall, OnlySleepingThreadsWithoutProgressAreStuck) {
    struct Case {
        const char* what;
        std::optional<WatchedThreads> look;
        WatchedCallEnd end;
    };
    const Case cases[] = {
        {"asleep without progress", WatchedThreads{2, 40, true}, WatchedCallEnd::stalled},
        {"in D or R without progress", WatchedThreads{2, 40, false}, WatchedCallEnd::returned},
        {"look failed", std::nullopt, WatchedCallEnd::returned},
    };
    for (const Case& c : cases) {
        const auto held = std::make_shared<Held>();
        std::atomic<int> looks{0};
        // Ten looks (a second) are far beyond the limit's three; then the body is let go.
        const WatchedCallEnd end = runWatchedCall([held] { held->released.wait_for(kGenerous); }, kStallLimit,
                                                  [&, held]() -> std::optional<WatchedThreads> {
                                                      if (++looks == 10) {
                                                          held->release.set_value();
                                                      }
                                                      return c.look;
                                                  });
        EXPECT_EQ(end, c.end) << c.what;
        if (looks < 10) {
            held->release.set_value();
        }
    }
    EXPECT_FALSE(quietLook(WatchedThreads{1, 5, true}, WatchedThreads{1, 6, true}))
        << "it used the processor";
    EXPECT_FALSE(quietLook(WatchedThreads{1, 5, true}, WatchedThreads{2, 5, true})) << "a thread began";
    EXPECT_FALSE(quietLook(std::nullopt, WatchedThreads{1, 5, true})) << "the first look compares nothing";
    EXPECT_TRUE(quietLook(WatchedThreads{1, 5, true}, WatchedThreads{1, 5, true}));
    EXPECT_FALSE(quietLook(WatchedThreads{1, 5, true}, std::nullopt)) << "a failed look";
    EXPECT_FALSE(quietLook(WatchedThreads{0, 5, true, true}, WatchedThreads{0, 5, true, false}))
        << "looks of two kinds compare nothing";
}

// A thread working at full speed while no descriptor is left to read the threads' states: not
// given up, whether the table was full before the call or fills while it works.
TEST(WatchedCall, AWorkingCallIsNotGivenUpWhenTheThreadsCannotBeRead) {
    for (const bool fillsWhileWorking : {false, true}) {
        const testing::DescriptorBudget budget(fillsWhileWorking ? 16 : 0);
        ASSERT_TRUE(budget.ok());
        const auto spun = std::make_shared<std::atomic<bool>>(false);
        const WatchedCallEnd end = runWatchedCall(
            [spun, fillsWhileWorking] {
                std::vector<int> held;
                while (fillsWhileWorking) {
                    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                    if (fd < 0) {
                        break;
                    }
                    held.push_back(fd);
                }
                const auto until = steady_clock::now() + 4 * kStallLimit;
                while (steady_clock::now() < until) {
                }
                for (const int fd : held) {
                    ::close(fd);
                }
                *spun = true;
            },
            kStallLimit);
        EXPECT_EQ(end, WatchedCallEnd::returned)
            << (fillsWhileWorking ? "the table filled while it worked" : "no descriptor from the start");
        EXPECT_TRUE(*spun);
    }
}

// A real hang while no descriptor is left to read the threads: given up all the same, once no
// thread of the process uses a processor.
TEST(WatchedCall, AHangIsGivenUpWhenTheThreadListCannotBeOpened) {
    const auto held = std::make_shared<Held>();
    WatchedCallEnd end = WatchedCallEnd::returned;
    {
        const testing::DescriptorBudget none(0);
        ASSERT_TRUE(none.ok());
        end = runWatchedCall([held] { held->released.wait_for(kGenerous); }, kStallLimit);
    }
    held->release.set_value();
    EXPECT_EQ(end, WatchedCallEnd::stalled);
}

// A thread in D is working, as one waiting on the disk or for memory does, though it uses no processor:
// the call's thread waits in D for a vforked child that sleeps four times the limit.
TEST(WatchedCall, AThreadWaitingInDIsNotStuck) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the thread sanitizer turns vfork into fork, so nothing waits in D";
#endif
    const WatchedCallEnd end = runWatchedCall(
        [] {
            const auto nanoseconds = std::chrono::nanoseconds(4 * kStallLimit).count();
            const timespec sleep{nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000};
            const pid_t child = ::vfork();
            if (child == 0) {
                // A vforked child shares the caller's memory: only raw system calls here.
                ::syscall(SYS_nanosleep, &sleep, nullptr);
                ::_exit(0);
            }
            if (child > 0) {
                int status = 0;
                ::waitpid(child, &status, 0);
            }
        },
        kStallLimit);
    EXPECT_EQ(end, WatchedCallEnd::returned) << "the call was given up while its thread waited in D";
}

// The time a stopped process spends stopped does not count: a call that sleeps a little less than
// the limit is never given up because the process was stopped meanwhile.
TEST(WatchedCall, TimeStoppedDoesNotCount) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the thread sanitizer starts no thread in a child forked from many";
#endif
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const WatchedCallEnd end =
            runWatchedCall([] { std::this_thread::sleep_for(milliseconds(150)); }, kStallLimit);
        ::_exit(end == WatchedCallEnd::returned ? 0 : 1);
    }
    std::this_thread::sleep_for(milliseconds(20));
    ::kill(child, SIGSTOP);
    std::this_thread::sleep_for(milliseconds(800));
    ::kill(child, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the call was given up";
}

}  // namespace
}  // namespace ketro
