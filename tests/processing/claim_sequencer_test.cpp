// Ordered output-name claims for files converted side by side, the pipeline's places and budgets.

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
#include <thread>
#include <vector>

#include "codecs/decoders/decoders.h"
#include "picture_fixtures.h"
#include "platform/thread_budget.h"
#include "processing/conversion_pipeline.h"
#include "processing/file_conversion.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::makePicture;
using testing::ScratchFolder;

bool waitsBeyond(std::future<void>& done, std::chrono::milliseconds time) {
    return done.wait_for(time) == std::future_status::timeout;
}

TEST(ClaimSequencer, ALaterPositionWaitsForEveryEarlierOneToFinishInWhateverOrder) {
    ClaimSequencer sequencer;
    sequencer.waitForTurn(0);  // the first never waits
    auto third = std::async(std::launch::async, [&] { sequencer.waitForTurn(2); });
    sequencer.finish(1);
    EXPECT_TRUE(waitsBeyond(third, 50ms)) << "position 0 is still open";
    sequencer.finish(0);  // e.g. the first file failed
    EXPECT_EQ(third.wait_for(5s), std::future_status::ready);
    sequencer.finish(0);  // twice is harmless
    sequencer.waitForTurn(2);
}

TEST(ClaimSequencer, TheHookFinishesItsPosition) {
    ClaimSequencer sequencer;
    const ClaimTurn first = sequencer.turnFor(0);
    const ClaimTurn second = sequencer.turnFor(1);
    auto waiting = std::async(std::launch::async, [&] { second.waitForTurn(); });
    EXPECT_TRUE(waitsBeyond(waiting, 30ms));
    first.done();
    EXPECT_EQ(waiting.wait_for(5s), std::future_status::ready);
}

TEST(ClaimSequencer, HandedOverClaimsRunInPositionOrderOnTheThreadThatCompletesThem) {
    ClaimSequencer sequencer;
    std::vector<int> ran;
    sequencer.claimInTurn(2, [&] { ran.push_back(2); });
    sequencer.claimInTurn(1, [&] { ran.push_back(1); });
    EXPECT_TRUE(ran.empty()) << "position 0 is still open; nobody waits for it";
    std::thread other([&] { sequencer.finish(0); });  // e.g. the first file failed
    other.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    sequencer.claimInTurn(3, [&] { ran.push_back(3); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3})) << "due at once: runs on the calling thread";
    sequencer.claimInTurn(3, [&] { ran.push_back(-1); });
    EXPECT_EQ(ran.size(), 3u) << "a finished position claims no more";
    sequencer.waitForTurn(4);
}

TEST(ClaimSequencer, AClaimThatThrowsStillLetsTheNextOnesRun) {
    ClaimSequencer sequencer;
    bool second = false;
    sequencer.claimInTurn(1, [&] { second = true; });
    sequencer.claimInTurn(0, [] { throw std::runtime_error("no name"); });
    EXPECT_TRUE(second);
}

// Two workers convert four files in run order while the first file stays unfinished until the
// others are converted: a worker never waits for an earlier file's name, and the names still go
// as in a one-at-a-time run.
struct OrderCase {
    const char* what;
    OutputFormat format;
    bool lossless;
    int places;
};

class OrderedClaims : public ::testing::TestWithParam<OrderCase> {};

// Sources with one base name, larger ones first so later files finish first, and a broken one in
// the middle: converted four at a time they still get the names of a one-at-a-time run.
TEST_P(OrderedClaims, FilesSideBySideTakeTheirNamesInRunOrder) {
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
    ClaimSequencer sequencer;
    std::vector<FileConversionOutcome> outcomes(kFiles);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int i = next++; i < kFiles; i = next++) {
                FileConversionJob job;
                job.source = sources[static_cast<std::size_t>(i)];
                job.counter = i + 1;
                job.settings.output.format = c.format;
                job.settings.output.lossless = c.lossless;
                job.settings.output.outputFolder = out;
                job.claimTurn = sequencer.turnFor(i);
                outcomes[static_cast<std::size_t>(i)] = convertFile(job, pipeline);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }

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
    All, OrderedClaims,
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

TEST(ConversionPipelinePlaces, ThumbnailsAndPixelSizesDoNotWaitForARunningConversion) {
    ScratchFolder dir;
    const fs::path picture = dir / "p.png";
    ASSERT_TRUE(makePicture(picture, "120x80"));
    ConversionPipeline pipeline(1);
    std::promise<void> release;
    std::promise<void> entered;
    std::thread conversion([&] {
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
    EXPECT_EQ(one.runIsolated([] { return threadBudget(); }), machineThreads());
    ConversionPipeline many(static_cast<int>(machineThreads()) * 2);
    EXPECT_EQ(many.runIsolated([] { return threadBudget(); }), machineThreads())
        << "a conversion running alone gets the whole machine, however many places there are";
    EXPECT_GE(many.concurrentHeavyConversions(), 1);
    EXPECT_LE(many.concurrentHeavyConversions(), many.concurrentConversions());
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
        second = std::thread([&] {
            pipeline.runIsolated([&] {
                secondAdmitted.set_value();
                secondRelease.get_future().wait();
            });
            secondFinished.set_value();
        });
        secondAdmitted.get_future().wait();
        beside = threadBudget();
        secondRelease.set_value();
        secondFinished.get_future().wait();
        afterwards = threadBudget();
    });
    second.join();
    EXPECT_EQ(alone, machineThreads());
    EXPECT_EQ(beside, std::max(1u, machineThreads() / 2)) << "two running: half each";
    EXPECT_EQ(afterwards, machineThreads()) << "the other has finished: the whole machine again";
}

TEST(ConversionPipelinePlaces, WhileARunHasFilesToStartEachGetsTheShareOfAFullPipeline) {
    ConversionPipeline pipeline(4);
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
        running.emplace_back([&, i, admitted = &entered] {
            pipeline.runIsolated([&] {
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
        EXPECT_EQ(budgets[static_cast<std::size_t>(i)],
                  std::max(1u, machineThreads() / static_cast<unsigned>(i + 1)))
            << "conversion admitted with " << i + 1 << " running";
    }
}

}  // namespace
}  // namespace ketro
