// One ordered, bounded run for every surface: workers go on past a slow file within the reach,
// names come in input order, nothing is named after a stop, and a failing naming ends the run.

#include "processing/ordered_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codecs/decoders/decoders.h"
#include "picture_fixtures.h"
#include "processing/conversion_pipeline.h"
#include "processing/file_conversion.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::makePicture;
using testing::ScratchFolder;

TEST(RunReach, FollowsTheSpareDescriptors) {
    struct Case {
        int workers;
        std::optional<std::size_t> spare;
        int converting;
        std::size_t waiting;
    };
    const Case cases[] = {
        {8, std::nullopt, 8, 32},  // unknown: as many as asked, four waiting per worker
        {8, 1000, 8, 452},
        {8, 100000, 8, 4096},  // at most 4096 wait
        {8, 26, 5, 0},         // scarce: fewer at once, and none waits beyond its turn
        {8, 3, 1, 0},          // hardly any: one at a time, never none
        {8, 0, 1, 0},
        {0, 100, 1, 35},
    };
    for (const Case& c : cases) {
        const RunReach reach = runReachFor(c.workers, c.spare);
        EXPECT_EQ(reach.workers, c.converting)
            << c.workers << " workers, " << c.spare.value_or(0) << " spare";
        EXPECT_EQ(reach.waiting, c.waiting) << c.workers << " workers, " << c.spare.value_or(0) << " spare";
    }
}

/// The reports of one run, by position, and the order they came in.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> byPosition;
    std::vector<std::int64_t> order;
    std::int64_t converted = 0;
    std::int64_t highestStarted = -1;
    bool releaseFirst = false;

    explicit Reports(std::size_t files) : byPosition(files) {}

    void report(std::int64_t position, std::string what) {
        const std::lock_guard lock(mutex);
        byPosition[static_cast<std::size_t>(position)] = std::move(what);
        order.push_back(position);
        changed.notify_all();
    }
    void release() {
        const std::lock_guard lock(mutex);
        releaseFirst = true;
        changed.notify_all();
    }
    template <typename Predicate>
    bool waitFor(Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, predicate);
    }
};

/// Steps whose first file waits until released; the others convert at once.
OrderedRunSteps heldFirstSteps(Reports& reports) {
    OrderedRunSteps steps;
    steps.convert = [&reports](std::int64_t position) -> NamingStep {
        std::unique_lock lock(reports.mutex);
        reports.highestStarted = std::max(reports.highestStarted, position);
        if (position == 0) {
            reports.changed.wait(lock, [&] { return reports.releaseFirst; });
        }
        ++reports.converted;
        reports.changed.notify_all();
        return
            [&reports, position](bool stopped) { reports.report(position, stopped ? "dropped" : "named"); };
    };
    steps.skipped = [&reports](std::int64_t position) { reports.report(position, "skipped"); };
    steps.failed = [&reports](std::int64_t position, const std::string& message) {
        reports.report(position, "failed: " + message);
    };
    return steps;
}

std::vector<std::int64_t> inputOrder(std::int64_t files) {
    std::vector<std::int64_t> order;
    for (std::int64_t i = 0; i < files; ++i) {
        order.push_back(i);
    }
    return order;
}

TEST(OrderedRun, WorkersGoOnPastASlowFileOnlyWithinTheReach) {
    constexpr std::int64_t kFiles = 300;
    Reports reports(kFiles);
    OrderedRunOptions options;
    options.reach = {3, 20};
    OrderedRun run(kFiles, std::move(options), heldFirstSteps(reports));
    // Files behind the first one convert until the reach is used up, then wait for its name.
    ASSERT_TRUE(reports.waitFor([&] { return reports.converted == 3 + 20 - 1; }));
    std::this_thread::sleep_for(100ms);
    {
        const std::lock_guard lock(reports.mutex);
        EXPECT_EQ(reports.converted, 22);
        EXPECT_LT(reports.highestStarted, 23);
        EXPECT_TRUE(reports.order.empty()) << "nothing is named before the first file";
    }
    reports.release();
    run.wait();
    EXPECT_EQ(reports.order, inputOrder(kFiles));
    EXPECT_EQ(reports.byPosition, std::vector<std::string>(kFiles, "named"));
    EXPECT_FALSE(run.failure());
}

TEST(OrderedRun, AStopDropsEveryOutputNotNamedAndStartsNoFurtherFile) {
    constexpr std::int64_t kFiles = 200;
    Reports reports(kFiles);
    std::atomic<bool> stopAsked{false};
    OrderedRunOptions options;
    options.reach = {4, 30};
    options.shouldStop = [&] { return stopAsked.load(); };
    OrderedRun run(kFiles, std::move(options), heldFirstSteps(reports));
    ASSERT_TRUE(reports.waitFor([&] { return reports.converted == 4 + 30 - 1; }));
    stopAsked = true;
    std::this_thread::sleep_for(150ms);  // the waiting workers see the stop
    reports.release();
    run.wait();
    EXPECT_EQ(reports.order, inputOrder(kFiles));
    for (std::int64_t i = 0; i < kFiles; ++i) {
        EXPECT_EQ(reports.byPosition[static_cast<std::size_t>(i)], i < 34 ? "dropped" : "skipped") << i;
    }
    EXPECT_EQ(reports.converted, 34);
}

TEST(OrderedRun, ANamingStepThatThrowsEndsTheRunWithItsText) {
    constexpr std::int64_t kFiles = 50;
    Reports reports(kFiles);
    OrderedRunSteps steps;
    steps.convert = [&reports](std::int64_t position) -> NamingStep {
        return [&reports, position](bool stopped) {
            if (position == 5) {
                throw std::runtime_error("no name for you");
            }
            reports.report(position, stopped ? "dropped" : "named");
        };
    };
    steps.skipped = [&reports](std::int64_t position) { reports.report(position, "skipped"); };
    steps.failed = [&reports](std::int64_t position, const std::string& message) {
        reports.report(position, "failed: " + message);
    };
    OrderedRunOptions options;
    options.reach = {4, 2};
    OrderedRun run(kFiles, std::move(options), std::move(steps));
    run.wait();  // never hangs
    EXPECT_EQ(run.failure(), "no name for you");
    EXPECT_EQ(reports.order, inputOrder(kFiles));
    for (std::int64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(reports.byPosition[static_cast<std::size_t>(i)], "named");
    }
    EXPECT_EQ(reports.byPosition[5], "failed: no name for you");
    for (std::int64_t i = 6; i < kFiles; ++i) {
        EXPECT_NE(reports.byPosition[static_cast<std::size_t>(i)], "named") << i;
    }
}

TEST(OrderedRun, OfTheFilesWithinReachTheLargestStartsFirst) {
    Reports reports(6);
    std::vector<std::int64_t> startOrder;
    OrderedRunSteps steps;
    steps.convert = [&](std::int64_t position) -> NamingStep {
        startOrder.push_back(position);  // one worker: no race
        return [&reports, position](bool) { reports.report(position, "named"); };
    };
    OrderedRunOptions options;
    options.reach = {1, 2};
    options.sizes = {1, 5, 9, 2, 7, 3};
    OrderedRun run(6, std::move(options), std::move(steps));
    run.wait();
    EXPECT_EQ(startOrder, (std::vector<std::int64_t>{2, 1, 0, 4, 5, 3}));
    EXPECT_EQ(reports.order, inputOrder(6));
}

// One worker of the run's own would only take each file from the caller and hand it back: the
// files convert on the caller's thread, in wait() or one by one in convertNext().
TEST(OrderedRun, OneWorkerOfItsOwnConvertsOnTheCallersThread) {
    Reports reports(3);
    std::vector<std::thread::id> threads;
    OrderedRunSteps steps;
    steps.convert = [&](std::int64_t position) -> NamingStep {
        threads.push_back(std::this_thread::get_id());
        return [&reports, position](bool) { reports.report(position, "named"); };
    };
    OrderedRunOptions options;
    options.reach = {1, 4};
    OrderedRun run(3, std::move(options), std::move(steps));
    EXPECT_EQ(run.workers(), 0);
    EXPECT_TRUE(threads.empty()) << "nothing converts before it is asked for";
    EXPECT_TRUE(run.convertNext());
    EXPECT_EQ(reports.order, inputOrder(1));
    run.wait();
    EXPECT_EQ(reports.order, inputOrder(3));
    EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    EXPECT_FALSE(run.convertNext());
}

/// Real files behind a slow first one: converted up to the reach while it converts, named in
/// input order; or, after a stop, nothing at all in the output folder.
class OrderedRunOfFiles : public ::testing::TestWithParam<bool> {};

TEST_P(OrderedRunOfFiles, NameInOrderOrLeaveNothingAfterAStop) {
    const bool stopWhileWaiting = GetParam();
    ScratchFolder dir;
    constexpr int kFiles = 12;
    const fs::path picture = dir / "picture.png";
    ASSERT_TRUE(makePicture(picture, "16x12"));
    std::vector<fs::path> sources;
    for (int i = 0; i < kFiles; ++i) {
        sources.push_back(dir / "in" / std::to_string(i) / "a.png");
        fs::create_directories(sources.back().parent_path());
        fs::copy_file(picture, sources.back());
    }
    const fs::path out = dir / "out";
    fs::create_directories(out);

    ConversionPipeline pipeline(2);
    Reports reports(kFiles);
    std::atomic<bool> stopAsked{false};
    std::vector<std::optional<FileConversionOutcome>> outcomes(kFiles);
    OrderedRunSteps steps;
    steps.convert = [&](std::int64_t position) -> NamingStep {
        if (position == 0) {
            std::unique_lock lock(reports.mutex);
            reports.changed.wait(lock, [&] { return reports.releaseFirst; });
        }
        FileConversionJob job;
        job.source = sources[static_cast<std::size_t>(position)];
        job.counter = position + 1;
        job.settings.output.format = OutputFormat::webp;
        job.settings.output.outputFolder = out;
        ConvertedFile converted =
            convertFileForNaming(std::move(job), pipeline, [&] { return stopAsked.load(); });
        {
            const std::lock_guard lock(reports.mutex);
            ++reports.converted;
            reports.changed.notify_all();
        }
        return [&, position, converted](bool stopped) mutable {
            outcomes[static_cast<std::size_t>(position)] = converted.name(stopped);
            reports.report(position, "reported");
        };
    };
    steps.skipped = [&](std::int64_t position) { reports.report(position, "skipped"); };
    OrderedRunOptions options;
    options.reach = {2, 6};
    options.pipeline = &pipeline;
    options.shouldStop = [&] { return stopAsked.load(); };
    OrderedRun run(kFiles, std::move(options), std::move(steps));
    ASSERT_TRUE(reports.waitFor([&] { return reports.converted == 7; }));
    if (stopWhileWaiting) {
        stopAsked = true;
    }
    reports.release();
    run.wait();

    EXPECT_EQ(reports.order, inputOrder(kFiles));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) {
        names.push_back(entry.path().filename().string());
    }
    if (stopWhileWaiting) {
        EXPECT_TRUE(names.empty()) << names.size() << " files after the stop, first " << names.front();
        for (int i = 0; i < 7; ++i) {
            ASSERT_TRUE(outcomes[static_cast<std::size_t>(i)]);
            EXPECT_TRUE(outcomes[static_cast<std::size_t>(i)]->cancelled) << i;
        }
        return;
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        const auto& outcome = outcomes[static_cast<std::size_t>(i)];
        ASSERT_TRUE(outcome && outcome->output) << i;
        EXPECT_EQ(outcome->output->filename(), i == 0 ? "a.webp" : "a_" + std::to_string(i + 1) + ".webp");
    }
}

INSTANTIATE_TEST_SUITE_P(Both, OrderedRunOfFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "stopped" : "finished";
                         });

}  // namespace
}  // namespace ketro
