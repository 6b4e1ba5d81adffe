#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory_budget.h"
#include "processing/conversion_pipeline.h"

namespace ketro {
namespace {

struct AdmissionCase {
    const char* what;
    std::uint64_t budget;
    int places;
    std::vector<std::uint64_t> estimates;
    /// How many pieces of work run side by side at most.
    int together;
};

class MemoryAdmissionTest : public ::testing::TestWithParam<AdmissionCase> {};

// Work is admitted only while the estimates of what runs fit the budget; work larger than the whole
// budget runs alone; work that fits runs side by side. Each piece waits a while for company, so a
// pipeline that admits too much or too little shows in the largest number seen running at once.
TEST_P(MemoryAdmissionTest, RunningEstimatesStayWithinTheBudget) {
    const AdmissionCase& c = GetParam();
    ConversionPipeline pipeline(c.places, c.budget);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostRunning = 0;
    std::uint64_t held = 0;
    std::vector<std::uint64_t> heldOverBudget;
    std::vector<std::uint64_t> budgetsSeen;
    std::vector<std::thread> threads;
    for (const std::uint64_t estimate : c.estimates) {
        threads.emplace_back([&, estimate] {
            pipeline.runIsolated(
                [&] {
                    std::unique_lock lock(mutex);
                    ++running;
                    held += estimate;
                    mostRunning = std::max(mostRunning, running);
                    budgetsSeen.push_back(memoryBudget());
                    if (held > c.budget && running > 1) {
                        heldOverBudget.push_back(held);
                    }
                    changed.notify_all();
                    changed.wait_for(lock, std::chrono::milliseconds(400),
                                     [&] { return running >= c.together; });
                    // Stay until the others that could join have seen this one running.
                    changed.wait_for(lock, std::chrono::milliseconds(50), [] { return false; });
                    --running;
                    held -= estimate;
                    changed.notify_all();
                },
                false, estimate);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(heldOverBudget.empty()) << "held " << heldOverBudget.front() << " of " << c.budget;
    EXPECT_EQ(mostRunning, c.together);
    for (const std::uint64_t seen : budgetsSeen) {
        EXPECT_EQ(seen, c.budget) << "each conversion decodes within the whole budget";
    }
    EXPECT_EQ(memoryBudget(), machineMemoryBudget()) << "restored after the work";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryAdmissionTest,
    ::testing::Values(AdmissionCase{"three small fit together", 100, 3, {30, 30, 30}, 3},
                      AdmissionCase{"places still limit", 100, 2, {10, 10, 10}, 2},
                      AdmissionCase{"two do not fit", 100, 3, {60, 60, 60}, 1},
                      AdmissionCase{"exactly the budget", 100, 3, {50, 50}, 2},
                      AdmissionCase{"larger than the budget runs alone", 100, 3, {250, 250}, 1},
                      AdmissionCase{"unknown estimates admit by places", 100, 3, {0, 0, 0}, 3}),
    [](const ::testing::TestParamInfo<AdmissionCase>& param) {
        std::string name;
        for (const char ch : std::string(param.param.what)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
        }
        return name;
    });

TEST(MemoryAdmission, WorkLargerThanTheBudgetWaitsUntilNothingElseRuns) {
    ConversionPipeline pipeline(3, 100);
    std::mutex mutex;
    std::condition_variable changed;
    bool smallRunning = false;
    bool release = false;
    bool largeRan = false;
    bool largeSawSmall = false;
    std::thread small([&] {
        pipeline.runIsolated(
            [&] {
                std::unique_lock lock(mutex);
                smallRunning = true;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
                smallRunning = false;
            },
            false, 10);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return smallRunning; });
    }
    std::thread large([&] {
        pipeline.runIsolated(
            [&] {
                const std::lock_guard lock(mutex);
                largeRan = true;
                largeSawSmall = smallRunning;
            },
            false, 1000);
    });
    // Wait until the large work is queued for its turn (or, wrongly, has run), not for a time.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool queued = false;
    while (std::chrono::steady_clock::now() < giveUp) {
        queued = pipeline.waitingConversions() == 1;
        const std::lock_guard lock(mutex);
        if (queued || largeRan) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(queued) << "never waited for its turn";
        EXPECT_FALSE(largeRan) << "admitted beside running work";
        release = true;
    }
    changed.notify_all();
    small.join();
    large.join();
    EXPECT_TRUE(largeRan);
    EXPECT_FALSE(largeSawSmall);
}

}  // namespace
}  // namespace ketro
