// What the runs of several windows share in one process: the open files they may hold, and the
// engine's threads, which thumbnails and size reads need while the runs convert.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/engine_test_support.h"
#include "support/added_files.h"

namespace ketro {
namespace {

using testing::kEngineWait;
using testing::ViewModelFixture;
using testing::waitUntil;

std::vector<std::filesystem::path> files(const testing::ScratchFolder& folder, const std::string& prefix,
                                         int count) {
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < count; ++i) {
        const auto path = folder / (prefix + std::to_string(i) + ".jpg");
        testing::writeFile(path, "x");
        paths.push_back(path);
    }
    return paths;
}

// Two windows' runs started together, each of 40 files behind a first file that takes long: every
// file after it converts and waits for its name, holding its output open. Together they start no
// more files than the process's budget has descriptors, where each run sizing its reach from what
// is spare at its own start would start all 80.
TEST(SharedRunResources, RunsStartedTogetherKeepWithinTheProcesssDescriptorBudget) {
    constexpr std::size_t kBudget = 60;
    ViewModelFixture f{4};
    f.backend->answerPixelSizesAutomatically();
    f.backend->shareDescriptors(kBudget);
    auto first = f.makeModel();
    auto second = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*first, files(f.scratch, "a", 40)));
    ASSERT_TRUE(addFilesAndWait(*second, files(f.scratch, "b", 40)));
    first->startConversion();
    second->startConversion();
    ASSERT_TRUE(waitUntil([&] { return first->isConverting() && second->isConverting(); }, kEngineWait));

    // Every file but each run's first finishes at once; the first ones are held.
    const auto releaseAllButTheFirst = [&] {
        const std::vector<std::int64_t> started = f.backend->started();
        for (std::size_t call = 0; call < started.size(); ++call) {
            if (started[call] != 0) {
                f.backend->releaseCall(call, WorkerResult::written(started[call], f.scratch / "out"));
            }
        }
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            releaseAllButTheFirst();
            return f.backend->started().size() >= 10;
        },
        kEngineWait));
    for (int turn = 0; turn < 20; ++turn) {  // let the runs reach as far as they may
        releaseAllButTheFirst();
        testing::spinFor(10);
    }
    EXPECT_LE(f.backend->started().size(), kBudget);
    EXPECT_EQ(f.backend->descriptorBudget()->available(), std::optional<std::size_t>(kBudget / 4))
        << "the first run leases half of the budget, the second half of what is left";

    f.backend->completeAutomatically();
    ASSERT_TRUE(waitUntil([&] { return !first->isConverting() && !second->isConverting(); }, kEngineWait));
    EXPECT_EQ(first->completedCount(), 40);
    EXPECT_EQ(second->completedCount(), 40);
    // The leases come back once the runs' workers are done, for the next runs.
    ASSERT_TRUE(waitUntil(
        [&] { return f.backend->descriptorBudget()->available() == std::optional<std::size_t>(kBudget); },
        kEngineWait));
}

// More run workers than the engine has threads for its short tasks (a big machine, or several
// windows): a file added to another window still gets its size read and its thumbnail while every
// worker is busy.
TEST(SharedRunResources, BusyRunWorkersLeaveTheThreadsOfThumbnailsAndSizeReads) {
    constexpr int kWorkers = 24;
    ViewModelFixture f{kWorkers};
    f.backend->answerPixelSizesAutomatically();
    auto busy = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*busy, files(f.scratch, "busy", kWorkers)));
    busy->startConversion();
    ASSERT_TRUE(f.backend->waitForStarted(kWorkers)) << "the run's workers did not all start";

    const std::size_t sizeReads = f.backend->pixelRequests().size();
    const std::size_t thumbnails = f.backend->thumbnailRequests().size();
    auto other = f.makeModel();
    other->addFiles(files(f.scratch, "other", 1));
    EXPECT_TRUE(f.backend->waitForPixelRequests(sizeReads + 1)) << "the size read waits for the batch";
    EXPECT_TRUE(waitUntil([&] { return f.backend->thumbnailRequests().size() > thumbnails; }, kEngineWait))
        << "the thumbnail waits for the batch";
    EXPECT_TRUE(waitUntil([&] { return !other->isAddingFiles(); }, kEngineWait));

    f.backend->completeAutomatically();
    ASSERT_TRUE(waitUntil([&] { return !busy->isConverting(); }, kEngineWait));
}

}  // namespace
}  // namespace ketro
