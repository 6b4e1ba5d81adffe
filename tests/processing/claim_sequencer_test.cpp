// Claims run in position order for files converted side by side; the pipeline's places and budgets.

#include "processing/claim_sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "picture_fixtures.h"
#include "platform/thread_budget.h"
#include "processing/conversion_pipeline.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::makePicture;
using testing::ScratchFolder;

// Positions made ready in any order, on any thread: each claim runs once, in position order, on
// the thread that completes the positions before it; a position made ready twice or out of range
// changes nothing.
TEST(ClaimSequencer, ClaimsRunOnceInPositionOrderOnTheThreadThatCompletesThem) {
    constexpr std::int64_t kPositions = 400;
    // Claims may run on any thread, so this mutex guards the record of what ran and where.
    std::mutex mutex;
    std::vector<std::int64_t> ran;
    std::vector<std::thread::id> ranOn;
    ClaimSequencer sequencer(kPositions, [&](std::int64_t position) {
        const std::lock_guard lock(mutex);
        ran.push_back(position);
        ranOn.push_back(std::this_thread::get_id());
    });
    // 1 and 2 are ready but wait on 0, so ready returns without running or blocking.
    sequencer.ready(2);
    sequencer.ready(1);
    EXPECT_TRUE(ran.empty()) << "position 0 is not ready; nobody waits for it";
    std::thread::id completing;
    std::thread other([&] {
        completing = std::this_thread::get_id();
        // Readying 0 makes 0, 1 and 2 due in turn, and all three run inside this call, on this
        // thread.
        sequencer.ready(0);
    });
    other.join();
    ASSERT_EQ(ran, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, completing));
    // 3 follows the last claimed position, so it runs before ready returns.
    sequencer.ready(3);
    EXPECT_EQ(ran.size(), 4U) << "due at once: runs on the calling thread";
    // A repeat, a negative position and one past the end are ignored: ran and claimed() stay at 4.
    sequencer.ready(3);
    sequencer.ready(-1);
    sequencer.ready(kPositions);
    EXPECT_EQ(ran.size(), 4U);
    EXPECT_EQ(sequencer.claimed(), 4);

    // The rest from four threads at once, each position from the back of its share.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t readies 399 - t, 395 - t and so on down to 4 or more, so the four threads
            // cover 4..399 once each, and most positions are readied before those in front of
            // them.
            for (std::int64_t position = kPositions - 1 - t; position >= 4; position -= 4) {
                sequencer.ready(position);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<std::int64_t> expected(kPositions);
    for (std::int64_t i = 0; i < kPositions; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    // Whichever threads ran them, the claims form 0..399 in order, with none repeated.
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(sequencer.claimed(), kPositions);
}

// While one thread runs a claim, a position made due elsewhere is left to that thread: the caller
// returns at once, and the claims never overlap nor finish out of order.
TEST(ClaimSequencer, AClaimDueWhileAnotherRunsIsLeftToTheRunningThread) {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::thread::id> ranOn;
    std::promise<void> firstEntered;
    std::promise<void> releaseFirst;
    // Shared so that the claim can wait on it while the main thread keeps the promise that
    // releases it.
    std::shared_future<void> released = releaseFirst.get_future().share();
    ClaimSequencer sequencer(2, [&](std::int64_t position) {
        {
            const std::lock_guard lock(mutex);
            events.push_back("start " + std::to_string(position));
            ranOn.push_back(std::this_thread::get_id());
        }
        // Claim 0 reports that it has started, then blocks until released, which keeps the running
        // thread inside the sequencer.
        if (position == 0) {
            firstEntered.set_value();
            released.wait();
        }
        const std::lock_guard lock(mutex);
        events.push_back("end " + std::to_string(position));
    });
    std::thread::id first;
    std::thread running([&] {
        first = std::this_thread::get_id();
        sequencer.ready(0);
    });
    firstEntered.get_future().wait();
    sequencer.ready(1);  // due now that 0 is being claimed; must not run beside it
    {
        const std::lock_guard lock(mutex);
        // Only 0 has started; the main thread's ready(1) returned without running 1.
        EXPECT_EQ(events, (std::vector<std::string>{"start 0"}));
    }
    releaseFirst.set_value();
    running.join();
    // Once released, the running thread finishes 0 and then runs 1 itself, so the events never
    // interleave.
    EXPECT_EQ(events, (std::vector<std::string>{"start 0", "end 0", "start 1", "end 1"}));
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(2, first));
    EXPECT_EQ(sequencer.claimed(), 2);
}

TEST(ClaimSequencer, AClaimThatThrowsStillLetsTheNextOnesRun) {
    std::vector<std::int64_t> ran;
    ClaimSequencer sequencer(3, [&](std::int64_t position) {
        ran.push_back(position);
        if (position == 0) {
            throw std::runtime_error("no name");
        }
    });
    sequencer.ready(1);
    // 1 waits on 0; readying 0 runs claim 0, which throws, and the test expects 1 and 2 to follow
    // and no exception to leave this call.
    sequencer.ready(0);
    sequencer.ready(2);
    EXPECT_EQ(ran, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(ConversionPipelinePlaces, ThumbnailsAndPixelSizesDoNotWaitForARunningConversion) {
    ScratchFolder dir;
    const fs::path picture = dir / "p.png";
    ASSERT_TRUE(makePicture(picture, "120x80"));
    // One place, held by the blocked conversion below.
    ConversionPipeline pipeline(1);
    std::promise<void> release;
    std::promise<void> entered;
    std::thread conversion([&] {
        // Holds the only place until release is set, which happens only after the thumbnail and
        // size calls return, so those calls would hang if they needed a place.
        pipeline.runIsolated([&] {
            entered.set_value();
            release.get_future().wait();
        });
    });
    entered.get_future().wait();
    const auto thumbnail = pipeline.makeThumbnail(picture, 40);
    const auto size = pipeline.pixelSize(picture);
    release.set_value();
    conversion.join();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 40u);
    EXPECT_EQ(size, (std::pair<std::int64_t, std::int64_t>{120, 80}));
}

TEST(ConversionPipelinePlaces, WorkRunsWithItsShareOfTheMachinesThreads) {
    ConversionPipeline one(1);
    // With one conversion running, its budget inside runIsolated is every machine thread.
    EXPECT_EQ(one.runIsolated([] { return threadBudget(); }), machineThreads());
    ConversionPipeline many(static_cast<int>(machineThreads()) * 2);
    EXPECT_EQ(many.runIsolated([] { return threadBudget(); }), machineThreads())
        << "a conversion running alone gets the whole machine, however many places there are";
    EXPECT_GE(many.concurrentHeavyConversions(), 1);
    EXPECT_LE(many.concurrentHeavyConversions(), many.concurrentConversions());
    // Outside runIsolated the budget is back to every machine thread.
    EXPECT_EQ(threadBudget(), machineThreads()) << "restored after the work";
}

TEST(ConversionPipelinePlaces, AConversionsShareGrowsAsTheOthersFinish) {
    ConversionPipeline pipeline(2);
    std::promise<void> secondAdmitted;
    std::promise<void> secondRelease;
    std::promise<void> secondFinished;
    std::thread second;
    unsigned alone = 0;
    unsigned beside = 0;
    unsigned afterwards = 0;
    pipeline.runIsolated([&] {
        alone = threadBudget();
        // Started from inside the first conversion, so the two overlap.
        second = std::thread([&] {
            pipeline.runIsolated([&] {
                secondAdmitted.set_value();
                secondRelease.get_future().wait();
            });
            secondFinished.set_value();
        });
        secondAdmitted.get_future().wait();
        // Read while the second is admitted and blocked: with two running, each gets half, at
        // least 1.
        beside = threadBudget();
        secondRelease.set_value();
        secondFinished.get_future().wait();
        // Read after the second has left runIsolated and signalled.
        afterwards = threadBudget();
    });
    second.join();
    EXPECT_EQ(alone, machineThreads());
    EXPECT_EQ(beside, std::max(1u, machineThreads() / 2)) << "two running: half each";
    EXPECT_EQ(afterwards, machineThreads()) << "the other has finished: the whole machine again";
}

TEST(ConversionPipelinePlaces, WhileARunHasFilesToStartEachGetsTheShareOfAFullPipeline) {
    ConversionPipeline pipeline(4);
    // With 8 machine threads the budgets below would be 2 with four files announced, 4 after two
    // are done, and 8 once every file is done.
    ConversionPipeline::ExpectedConversions run(pipeline, 4);
    EXPECT_EQ(pipeline.runIsolated([] { return threadBudget(); }), std::max(1u, machineThreads() / 4))
        << "the first of four files does not take the whole machine";
    run.fileDone();
    run.fileDone();
    EXPECT_EQ(pipeline.runIsolated([] { return threadBudget(); }), std::max(1u, machineThreads() / 2));
    run.fileDone();
    run.fileDone();
    run.fileDone();  // more than announced changes nothing
    EXPECT_EQ(pipeline.runIsolated([] { return threadBudget(); }), machineThreads()) << "the last file: all";
}

TEST(ConversionPipelinePlaces, EachAdmittedConversionGetsItsShareOfThoseRunning) {
    constexpr int kPlaces = 4;
    ConversionPipeline pipeline(kPlaces);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<std::thread> running;
    std::vector<unsigned> budgets(kPlaces, 0);
    for (int i = 0; i < kPlaces; ++i) {
        std::promise<void> entered;
        // Each thread gets the address of this iteration's promise; the wait at the end of the
        // iteration keeps it alive until the thread has set it.
        running.emplace_back([&, i, admitted = &entered] {
            pipeline.runIsolated([&] {
                // Each conversion records its budget once, at admission, so later admissions are
                // not reflected here.
                budgets[static_cast<std::size_t>(i)] = threadBudget();
                admitted->set_value();
                released.wait();
            });
        });
        entered.get_future().wait();  // admitted one after another: i + 1 are running now
    }
    release.set_value();
    for (std::thread& thread : running) {
        thread.join();
    }
    for (int i = 0; i < kPlaces; ++i) {
        // With 8 machine threads the four budgets would be 8, 4, 2 and 2, since 8 / 3 rounds down.
        EXPECT_EQ(budgets[static_cast<std::size_t>(i)],
                  std::max(1u, machineThreads() / static_cast<unsigned>(i + 1)))
            << "conversion admitted with " << i + 1 << " running";
    }
}

}  // namespace
}  // namespace ketro
