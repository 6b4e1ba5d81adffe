// One ordered, bounded run for every surface: files start in input order, workers go on past a
// slow file within the reach, names come in input order, nothing is named after a stop, a failing
// naming ends the run, and whatever fails (a report, the stop check, a thread, an allocation) every
// file is still reported once.

#include "processing/ordered_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "codecs/decoders/decoders.h"
#include "failing_allocations.h"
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

/// How long a test waits for what a run does before it fails: far beyond what it needs.
constexpr auto kPatience = 10s;

/// Runs `body` on a thread of its own. When it has not returned within kPatience, the test fails
/// by name there and then: what it waits for will never come, so the suite ends at once instead of
/// at its timeout.
void finishesWithin(const std::function<void()>& body) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread thread([&] {
        body();
        done.set_value();
    });
    if (finished.wait_for(kPatience) != std::future_status::ready) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "%s.%s: still waiting for the run after %llds\n", test->test_suite_name(),
                     test->name(), static_cast<long long>(kPatience.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    thread.join();
}

/// The reports of one run, by position, and the order they came in.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> byPosition;
    std::vector<std::int64_t> order;
    std::int64_t converted = 0;
    std::int64_t highestStarted = -1;
    /// The file whose conversion waits until release(); none: no file waits.
    std::int64_t held = 0;
    bool released = false;

    explicit Reports(std::size_t files) : byPosition(files) {}

    void report(std::int64_t position, std::string what) {
        const std::lock_guard lock(mutex);
        byPosition[static_cast<std::size_t>(position)] = std::move(what);
        order.push_back(position);
        changed.notify_all();
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    /// Waits until `predicate` holds (with the lock held), at most kPatience.
    template <typename Predicate>
    bool waitFor(Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, predicate);
    }
};

/// Lets the held file go when the test ends, also when an assertion ends it early: the run's
/// destructor then does not wait for it for ever.
struct ReleaseAtEnd {
    Reports& reports;
    ~ReleaseAtEnd() { reports.release(); }
};

/// Steps whose held file waits until released; the others convert at once.
OrderedRunSteps heldFileSteps(Reports& reports) {
    OrderedRunSteps steps;
    steps.convert = [&reports](std::int64_t position) -> NamingStep {
        std::unique_lock lock(reports.mutex);
        reports.highestStarted = std::max(reports.highestStarted, position);
        if (position == reports.held) {
            reports.changed.wait(lock, [&] { return reports.released; });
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
    OrderedRun run(kFiles, std::move(options), heldFileSteps(reports));
    const ReleaseAtEnd release{reports};
    // Files behind the first one convert until the reach is used up, then wait for its name.
    ASSERT_TRUE(reports.waitFor([&] { return reports.converted >= 3 + 20 - 1; }));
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

// Files start in input order, so the first file's report comes as soon as it is converted, and an
// interrupt keeps every file named before it: here the fourth file is slow, the three before it
// are named while it converts, and the stop drops only what waits behind it.
TEST(OrderedRun, FilesNamedBeforeAStopStayAndTheRestIsDroppedOrNeverStarted) {
    constexpr std::int64_t kFiles = 200;
    Reports reports(kFiles);
    reports.held = 3;
    std::atomic<bool> stopAsked{false};
    OrderedRunOptions options;
    options.reach = {4, 30};
    options.shouldStop = [&] { return stopAsked.load(); };
    OrderedRun run(kFiles, std::move(options), heldFileSteps(reports));
    const ReleaseAtEnd release{reports};
    ASSERT_TRUE(
        reports.waitFor([&] { return reports.order.size() >= 3 && reports.converted >= 3 + 4 + 30 - 1; }));
    {
        const std::lock_guard lock(reports.mutex);
        EXPECT_EQ(reports.order, inputOrder(3)) << "named while the fourth file converts";
    }
    stopAsked = true;
    std::this_thread::sleep_for(150ms);  // the waiting workers see the stop
    reports.release();
    run.wait();
    EXPECT_EQ(reports.order, inputOrder(kFiles));
    for (std::int64_t i = 0; i < kFiles; ++i) {
        const char* expected = i < 3 ? "named" : i < 3 + 34 ? "dropped" : "skipped";
        EXPECT_EQ(reports.byPosition[static_cast<std::size_t>(i)], expected) << i;
    }
    EXPECT_EQ(reports.converted, 3 + 34);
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

// However many workers, the first file is among those converting from the start: its report
// does not wait for any later file.
TEST(OrderedRun, TheFirstFileIsReportedWhileEveryLaterOneIsStillConverting) {
    for (const int workers : {1, 2, 5}) {
        constexpr std::int64_t kFiles = 12;
        Reports reports(kFiles);
        std::vector<std::int64_t> started;
        OrderedRunSteps steps;
        steps.convert = [&reports, &started](std::int64_t position) -> NamingStep {
            std::unique_lock lock(reports.mutex);
            started.push_back(position);
            reports.changed.notify_all();
            if (position != 0) {
                reports.changed.wait(lock, [&] { return reports.released; });
            }
            return [&reports, position](bool) { reports.report(position, "named"); };
        };
        OrderedRunOptions options;
        options.reach = {workers, 8};
        // A starter, so that one worker also runs on a thread and the test can watch it.
        std::vector<std::thread> threads;
        options.startThread = [&threads](std::function<void()> body) {
            threads.emplace_back(std::move(body));
            return true;
        };
        {
            OrderedRun run(kFiles, std::move(options), std::move(steps));
            const ReleaseAtEnd release{reports};
            // Once the first file is named, its worker takes the next file: then every worker
            // waits in a file, and those are the first ones. (A file taken is entered a moment
            // later, so the files entered are compared only once all have been.)
            const auto busy = static_cast<std::size_t>(workers) + 1;
            EXPECT_TRUE(reports.waitFor([&] { return !reports.order.empty() && started.size() >= busy; }))
                << workers << " workers";
            {
                const std::lock_guard lock(reports.mutex);
                EXPECT_EQ(reports.order, inputOrder(1)) << workers << " workers";
                std::vector<std::int64_t> startedSoFar = started;
                std::sort(startedSoFar.begin(), startedSoFar.end());
                EXPECT_EQ(startedSoFar, inputOrder(static_cast<std::int64_t>(busy)))
                    << workers << " workers start the first files, none past a file not started";
            }
            reports.release();
            run.wait();
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(reports.order, inputOrder(kFiles));
        if (workers == 1) {
            EXPECT_EQ(started, inputOrder(kFiles)) << "one worker converts strictly in input order";
        }
    }
}

// A run never starts more workers than it has files.
TEST(OrderedRun, NoMoreWorkersThanFiles) {
    std::atomic<int> asked{0};
    std::vector<std::thread> threads;
    OrderedRunOptions options;
    options.reach = {8, 4};
    options.startThread = [&](std::function<void()> body) {
        ++asked;
        threads.emplace_back(std::move(body));
        return true;
    };
    OrderedRunSteps steps;
    steps.convert = [](std::int64_t) -> NamingStep { return [](bool) {}; };
    {
        OrderedRun started(3, std::move(options), steps);
        started.wait();
        EXPECT_EQ(started.workers(), 3);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(asked, 3);
    OrderedRunOptions own;
    own.reach = {8, 4};
    OrderedRun ofItsOwn(2, std::move(own), steps);
    EXPECT_EQ(ofItsOwn.workers(), 2);
    ofItsOwn.wait();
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

// A starter that starts nothing (it says no, or throws) leaves the files to the caller's thread;
// a run dropped without wait() reports them all as skipped, not none.
TEST(OrderedRun, AStarterThatStartsNothingStillHasEveryFileReported) {
    const ThreadStarter refusing = [](const std::function<void()>&) { return false; };
    const ThreadStarter throwing = [](const std::function<void()>&) -> bool {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    for (const bool throws : {false, true}) {
        for (const bool waited : {false, true}) {
            Reports reports(5);
            OrderedRunOptions options;
            options.reach = {3, 2};
            options.startThread = throws ? throwing : refusing;
            {
                OrderedRun run(5, std::move(options), heldFileSteps(reports));
                const ReleaseAtEnd release{reports};
                reports.release();
                EXPECT_EQ(run.workers(), 0);
                if (waited) {
                    run.wait();
                }
            }
            const std::string what =
                std::string(throws ? "throwing" : "refusing") + (waited ? ", waited" : ", dropped");
            EXPECT_EQ(reports.order, inputOrder(5)) << what;
            EXPECT_EQ(reports.byPosition, std::vector<std::string>(5, waited ? "named" : "skipped")) << what;
        }
    }
}

// The second worker cannot be started: the first one converts the run alone, and it ends with
// the run instead of going on behind the caller's back.
TEST(OrderedRun, AFailureWhileStartingWorkersLeavesTheRunToThoseStarted) {
    constexpr std::int64_t kFiles = 6;
    Reports reports(kFiles);
    reports.held = -1;
    std::vector<std::thread> threads;
    std::promise<void> firstEnded;
    std::future<void> ended = firstEnded.get_future();
    OrderedRunOptions options;
    options.reach = {3, 2};
    options.startThread = [&](std::function<void()> body) -> bool {
        if (!threads.empty()) {
            throw std::bad_alloc();
        }
        threads.emplace_back([&firstEnded, work = std::move(body)] {
            work();
            firstEnded.set_value();
        });
        return true;
    };
    {
        OrderedRun run(kFiles, std::move(options), heldFileSteps(reports));
        EXPECT_EQ(run.workers(), 1);
        finishesWithin([&] { run.wait(); });
    }
    EXPECT_EQ(ended.wait_for(kPatience), std::future_status::ready) << "the worker started ends with the run";
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(reports.order, inputOrder(kFiles));
    EXPECT_EQ(reports.byPosition, std::vector<std::string>(kFiles, "named"));
}

// A `skipped` report that throws counts as the file's report: it is never reported a second
// time (as failed), and the run keeps its text.
TEST(OrderedRun, ASkippedReportThatThrowsReportsTheFileOnce) {
    constexpr std::int64_t kFiles = 4;
    std::vector<int> reportsOf(kFiles, 0);
    OrderedRunSteps steps;
    steps.convert = [](std::int64_t) -> NamingStep { return [](bool) {}; };
    steps.skipped = [&](std::int64_t position) {
        ++reportsOf[static_cast<std::size_t>(position)];
        if (position == 1) {
            throw std::runtime_error("the list is gone");
        }
    };
    steps.failed = [&](std::int64_t position, const std::string&) {
        ++reportsOf[static_cast<std::size_t>(position)];
    };
    OrderedRunOptions options;
    options.shouldStop = [] { return true; };
    OrderedRun run(kFiles, std::move(options), std::move(steps));
    run.wait();
    EXPECT_EQ(reportsOf, std::vector<int>(kFiles, 1));
    EXPECT_EQ(run.failure(), "the list is gone");
}

// The stop check must not throw; one that does stops the run with a message, and every file is
// still reported once.
TEST(OrderedRun, AStopCheckThatThrowsStopsTheRunWithAMessage) {
    for (const int workers : {1, 3}) {
        constexpr std::int64_t kFiles = 40;
        Reports reports(kFiles);
        reports.held = -1;
        std::atomic<int> asked{0};
        OrderedRunOptions options;
        options.reach = {workers, 4};
        options.shouldStop = [&]() -> bool {
            if (++asked > 6) {
                throw std::runtime_error("the flag is gone");
            }
            return false;
        };
        OrderedRun run(kFiles, std::move(options), heldFileSteps(reports));
        finishesWithin([&] { run.wait(); });
        EXPECT_EQ(run.failure(), "The stop check failed: the flag is gone") << workers << " workers";
        EXPECT_EQ(reports.order, inputOrder(kFiles)) << workers << " workers";
        EXPECT_EQ(reports.byPosition.back(), "skipped") << workers << " workers";
    }
}

// Whichever allocation fails, on the caller's thread or a worker's: the run either cannot be made
// (std::bad_alloc from its constructor, nothing started) or reports every file exactly once, in
// input order, within seconds; a hand-over never waits for files nobody converts.
TEST(OrderedRun, AnAllocationFailureNeverLeavesAFileUnreported) {
    if (!testing::canFailAllocations()) {
        GTEST_SKIP() << "the sanitizers own malloc";
    }
    constexpr std::int64_t kFiles = 6;
    for (const int workers : {1, 3}) {
        bool reachedEveryAllocation = false;
        for (std::uint64_t failAt = 1; failAt < 400 && !reachedEveryAllocation; ++failAt) {
            // Reports that allocate nothing, so that only the run's own allocations fail.
            std::vector<std::atomic<int>> reportsOf(kFiles);
            std::vector<std::int64_t> order(kFiles * 2, -1);
            std::atomic<std::size_t> reported{0};
            const auto report = [&](std::int64_t position) {
                ++reportsOf[static_cast<std::size_t>(position)];
                const std::size_t at = reported++;
                if (at < order.size()) {
                    order[at] = position;
                }
            };
            OrderedRunSteps steps;
            steps.convert = [&](std::int64_t position) -> NamingStep {
                return [&report, position](bool) { report(position); };
            };
            steps.skipped = report;
            steps.failed = [&report](std::int64_t position, const std::string&) { report(position); };
            bool made = true;
            finishesWithin([&] {
                const testing::FailingAllocations failing(failAt, testing::StartedThreads::countToo);
                try {
                    OrderedRunOptions options;
                    options.reach = {workers, 2};
                    OrderedRun run(kFiles, std::move(options), steps);
                    run.wait();
                } catch (const std::bad_alloc&) {
                    made = false;
                }
                reachedEveryAllocation = !failing.failed();
            });
            const std::string what =
                std::to_string(workers) + " workers, allocation " + std::to_string(failAt);
            if (!made) {
                EXPECT_EQ(reported.load(), 0U) << what;
                continue;
            }
            ASSERT_EQ(reported.load(), static_cast<std::size_t>(kFiles)) << what;
            for (std::int64_t i = 0; i < kFiles; ++i) {
                EXPECT_EQ(reportsOf[static_cast<std::size_t>(i)].load(), 1) << what << ", file " << i;
                EXPECT_EQ(order[static_cast<std::size_t>(i)], i) << what;
            }
        }
        EXPECT_TRUE(reachedEveryAllocation) << workers << " workers";
    }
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
            reports.changed.wait(lock, [&] { return reports.released; });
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
    const ReleaseAtEnd release{reports};
    ASSERT_TRUE(reports.waitFor([&] { return reports.converted >= 7; }));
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

// Sources with one base name, larger ones first so later files finish first, and a broken one in
// the middle: converted four at a time they still get the names of a one-at-a-time run.
struct OrderCase {
    const char* what;
    OutputFormat format;
    bool lossless;
    int places;
};

class OrderedNames : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderedNames, FilesSideBySideTakeTheirNamesInRunOrder) {
    const OrderCase& c = GetParam();
    ScratchFolder dir;
    constexpr int kFiles = 8;
    constexpr int kBroken = 3;
    std::vector<fs::path> sources;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path source = dir / "in" / std::to_string(i) / "a.jpg";
        if (i == kBroken) {
            fs::create_directories(source.parent_path());
            std::FILE* f = std::fopen(source.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs("not a picture", f);
            std::fclose(f);
        } else {
            const int width = 40 + 60 * (kFiles - i);
            ASSERT_TRUE(makePicture(source, std::to_string(width) + "x" + std::to_string(width / 2)));
        }
        sources.push_back(source);
    }
    const fs::path out = dir / "out";
    fs::create_directories(out);

    ConversionPipeline pipeline(c.places);
    std::vector<FileConversionOutcome> outcomes(kFiles);
    OrderedRunSteps steps;
    steps.convert = [&](std::int64_t position) -> NamingStep {
        FileConversionJob job;
        job.source = sources[static_cast<std::size_t>(position)];
        job.counter = position + 1;
        job.settings.output.format = c.format;
        job.settings.output.lossless = c.lossless;
        job.settings.output.outputFolder = out;
        ConvertedFile converted = convertFileForNaming(std::move(job), pipeline);
        return [&outcomes, position, converted](bool stopped) mutable {
            outcomes[static_cast<std::size_t>(position)] = converted.name(stopped);
        };
    };
    OrderedRunOptions options;
    options.reach = {4, 4};
    options.pipeline = &pipeline;
    OrderedRun run(kFiles, std::move(options), std::move(steps));
    finishesWithin([&] { run.wait(); });

    const std::string extension(c.format == OutputFormat::jxl ? "jxl" : "png");
    int n = 1;
    for (int i = 0; i < kFiles; ++i) {
        const FileConversionOutcome& outcome = outcomes[static_cast<std::size_t>(i)];
        if (i == kBroken) {
            EXPECT_FALSE(outcome.output);
            EXPECT_TRUE(outcome.errorText);
            continue;
        }
        ASSERT_TRUE(outcome.output) << i << ": " << outcome.errorText.value_or("");
        const std::string expected = n == 1 ? "a." + extension : "a_" + std::to_string(n) + "." + extension;
        EXPECT_EQ(outcome.output->filename(), expected) << i;
        EXPECT_EQ(decodeSource(*outcome.output, {}, false).image.width(), 40u + 60u * (kFiles - i)) << i;
        ++n;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) {
        ++files;  // nothing private left behind
    }
    EXPECT_EQ(files, static_cast<std::size_t>(kFiles - 1));
}

INSTANTIATE_TEST_SUITE_P(
    All, OrderedNames,
    ::testing::Values(OrderCase{"one place for four workers", OutputFormat::png, false, 1},
                      OrderCase{"four places", OutputFormat::png, false, 4},
                      OrderCase{"lossless JPEG XL recompression", OutputFormat::jxl, true, 4}),
    [](const ::testing::TestParamInfo<OrderCase>& param) {
        std::string name;
        for (const char ch : std::string(param.param.what)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
        }
        return name;
    });

}  // namespace
}  // namespace ketro
