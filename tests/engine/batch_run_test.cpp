/*
 * Checks `ConversionViewModel`'s batch run: `startConversion` schedules the run body for a later
 * turn, which passes items to backend workers up to the fixture's limit, applies each
 * `WorkerResult` to its item, and at the end records counters, elapsed time and a summary. The
 * fixture's backend holds each convert call until the test calls `release`, `releaseWritten`,
 * `releaseCall` or `completeAutomatically`, and it records started indices, relative paths,
 * snapshots and cancel flags. `f.advance` moves the fixture's clock so times and summaries can be
 * checked exactly. `HeldFirstBackend` is a small backend of its own whose first file waits on a
 * condition variable. The stale-result tests check that results from a stopped run, a removed item
 * or a destroyed model change nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/engine_test_support.h"
#include "support/added_files.h"

namespace ketro {
namespace {

using testing::kEngineWait;
using testing::ViewModelFixture;
using testing::waitUntil;

// File i holds 100 + i bytes, so an item's input size tells which file it came from; item 0 is 100
// bytes, as checked in the natural-end test.
std::vector<std::filesystem::path> files(const testing::ScratchFolder& folder, int count) {
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < count; ++i) {
        const auto path = folder / ("img" + std::to_string(i) + ".jpg");
        testing::writeFile(path, std::string(static_cast<std::size_t>(100 + i), 'x'));
        paths.push_back(path);
    }
    return paths;
}

std::vector<ConversionStatus::Kind> kinds(const ConversionViewModel& model) {
    std::vector<ConversionStatus::Kind> result;
    for (const auto& item : model.items()) {
        result.push_back(item.status.kind());
    }
    return result;
}

class BatchRunTest : public ::testing::Test {
  protected:
    void SetUp() override { f.backend->answerPixelSizesAutomatically(); }
    // The count given here is how many convert calls the tests below expect in flight at once.
    ViewModelFixture f{4};
};

TEST_F(BatchRunTest, SlidingWindowKeepsAtMostTheWorkerLimitInFlightInListOrder) {
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 20)));
    model->startConversion();
    EXPECT_FALSE(model->isConverting()) << "the run body starts on a later turn";
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    ASSERT_TRUE(f.backend->waitForStarted(4));
    // Leaves time for a fifth start to show if the window let more than four through.
    testing::spinFor(30);
    std::vector<std::int64_t> first = f.backend->started();
    std::sort(first.begin(), first.end());  // the four threads race into the backend
    EXPECT_EQ(first, (std::vector<std::int64_t>{0, 1, 2, 3}));
    for (const auto kind : kinds(*model)) {
        EXPECT_EQ(kind, ConversionStatus::Kind::converting);
    }

    // Each finished item starts the next one in list order, whichever of the four finished.
    std::vector<std::int64_t> inFlight{0, 1, 2, 3};
    for (std::int64_t next = 4; next < 20; ++next) {
        // `next % 4` picks the slot whose item started four places earlier. For next = 5 that is
        // item 1, and once it is released `completedCount` reaches 5 − 3 = 2.
        const std::int64_t finished = inFlight[static_cast<std::size_t>(next % 4)];
        f.backend->releaseWritten(finished, f.scratch / "out");
        ASSERT_TRUE(f.backend->waitForStarted(static_cast<std::size_t>(next) + 1));
        EXPECT_EQ(f.backend->started().back(), next);
        inFlight[static_cast<std::size_t>(next % 4)] = next;
        EXPECT_TRUE(waitUntil([&] { return model->completedCount() == next - 3; }, kEngineWait));
    }
    // Releases the last four still in flight so the run can end.
    f.backend->completeAutomatically();
    ASSERT_TRUE(waitUntil([&] { return !model->isConverting(); }, kEngineWait));
    EXPECT_EQ(f.backend->started().size(), 20U);
    EXPECT_LE(f.backend->maxInFlight(), 4);
    EXPECT_EQ(model->completedCount(), 20);
}

TEST_F(BatchRunTest, NaturalEndAppliesResultsAndRecordsTheElapsedTime) {
    auto model = f.makeModel();
    const auto sources = files(f.scratch, 3);
    ASSERT_TRUE(addFilesAndWait(*model, sources));
    model->setTargetSizeEnabled(true);
    model->startConversion();
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    ASSERT_TRUE(f.backend->waitForStarted(3));
    // The snapshot handed to workers carries the setting made just before the run began.
    EXPECT_EQ(f.backend->lastSnapshot()->settings.targetSizeEnabled, true);

    // The output's size is read from this file on disk, giving the 42 bytes checked below.
    testing::writeFile(f.scratch / "out0.jpg", std::string(42, 'o'));
    f.backend->release(WorkerResult::written(0, f.scratch / "out0.jpg", 85.0));
    f.backend->release(WorkerResult::failed(1, "Decoding failed"));
    ASSERT_TRUE(waitUntil([&] { return model->completedCount() == 2; }, kEngineWait));
    f.advance(std::chrono::milliseconds(7500));
    // 7.5 seconds over the two completed files is 3.75 seconds, shown rounded as "~3.8".
    EXPECT_EQ(model->averageTimePerFile(), "~3.8 sec/file");
    f.backend->release(WorkerResult::cancelled(2));
    ASSERT_TRUE(waitUntil([&] { return !model->isConverting(); }, kEngineWait));

    const auto& items = model->items();
    // Written means done with progress 1, failed keeps its message with progress 0, and cancelled
    // goes back to pending; all three count in `completedCount`, giving 3.
    EXPECT_EQ(items[0].status, ConversionStatus::done());
    EXPECT_EQ(items[0].progress, 1.0);
    EXPECT_EQ(items[0].inputBytes, 100);
    EXPECT_EQ(items[0].outputBytes, 42);
    EXPECT_EQ(items[1].status, ConversionStatus::failed("Decoding failed"));
    EXPECT_EQ(items[1].progress, 0.0);
    EXPECT_EQ(items[2].status, ConversionStatus::pending());
    EXPECT_EQ(model->completedCount(), 3);
    EXPECT_EQ(model->lastUsedQuality(), 85.0);
    EXPECT_DOUBLE_EQ(model->totalElapsed(), 7.5);
    EXPECT_FALSE(model->isCancelRequested());
    EXPECT_EQ(model->completionSummary(), "3 files in 7.5 sec");
}

TEST_F(BatchRunTest, ARunEndingWithinAMillisecondStillRecordsItsTimeAndSummary) {
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 1)));
    model->startConversion();
    ASSERT_TRUE(f.backend->waitForStarted(1));
    // 400 microseconds is 0.0004 seconds, which the summary rounds down to "0.0 sec" but still
    // reports.
    f.advance(std::chrono::microseconds(400));
    f.backend->release(WorkerResult::written(0, f.scratch / "out0.jpg"));
    ASSERT_TRUE(waitUntil([&] { return !model->isConverting(); }, kEngineWait));
    EXPECT_DOUBLE_EQ(model->totalElapsed(), 0.0004);
    EXPECT_EQ(model->completionSummary(), "1 files in 0.0 sec");
}

TEST(BatchRunClockTest, TheSystemsMonotonicClockTimesAQuickRun) {
    ViewModelFixture f;
    ConversionViewModelServices services = f.services();
    services.now = nullptr;  // the real clocks
    services.steadyNow = nullptr;
    ConversionViewModel model(services);
    f.backend->answerPixelSizesAutomatically();
    f.backend->completeAutomatically();
    ASSERT_TRUE(addFilesAndWait(model, files(f.scratch, 2)));
    model.startConversion();
    ASSERT_TRUE(waitUntil([&] { return model.completedCount() == 2 && !model.isConverting(); }, kEngineWait));
    // With the real clocks, even a quick run records a positive time.
    EXPECT_GT(model.totalElapsed(), 0.0);
    EXPECT_TRUE(model.completionSummary().starts_with("2 files in ")) << model.completionSummary();
}

TEST_F(BatchRunTest, ConvertWithAnEmptyListDoesNothing) {
    auto model = f.makeModel();
    model->cancelConversion();  // sets the flag
    model->startConversion();
    testing::spinFor(20);
    EXPECT_FALSE(model->isConverting());
    // The empty list makes `startConversion` return before it would clear the cancel flag.
    EXPECT_TRUE(model->isCancelRequested()) << "the flag keeps its value";
}

TEST_F(BatchRunTest, ASecondConvertWhileARunIsPendingOrActiveIsIgnored) {
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 2)));
    model->startConversion();
    model->startConversion();  // pending
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    model->startConversion();  // active
    ASSERT_TRUE(f.backend->waitForStarted(2));
    f.backend->completeAutomatically();
    ASSERT_TRUE(waitUntil([&] { return !model->isConverting(); }, kEngineWait));
    testing::spinFor(30);
    ViewModelFixture::drain();
    // Only the first start counts: the second came while the run was pending and the third while
    // it was active, so each file was started once.
    EXPECT_EQ(f.backend->started().size(), 2U);
    EXPECT_EQ(model->completedCount(), 2);
}

/// A backend whose first file converts only once the test lets it; the others convert at once.
class HeldFirstBackend final : public ConversionBackend {
  public:
    WorkerResult convert(std::int64_t index, const std::filesystem::path& source,
                         const std::optional<std::string>& /*relativePath*/,
                         const ConversionSnapshot& /*snapshot*/, const CancelFlag& /*cancelFlag*/) override {
        std::unique_lock lock(mutex_);
        // Counted before waiting, so the held first call is included in `startedCount`.
        ++started_;
        // The predicate guards against spurious wakeups and lets calls for any index but 0 pass
        // straight through.
        changed_.wait(lock, [&] { return index != 0 || released_; });
        return WorkerResult::written(index, source.string() + ".out");
    }
    ThumbnailHandle thumbnail(const std::filesystem::path& /*path*/, int /*maxSize*/) override {
        return nullptr;
    }
    std::optional<PixelSize> pixelSize(const std::filesystem::path& /*path*/) override {
        return PixelSize{600, 400};
    }

    [[nodiscard]] int startedCount() {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    void releaseFirst() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        // Wakes the held call; the other calls never wait.
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool released_ = false;
};

// While the first file converts, the files behind it convert too (their results wait for its
// name); the results then come in list order.
TEST(BatchRunInTurnTest, FilesBehindASlowFirstOneConvertWhileItsResultComesFirst) {
    ViewModelFixture f(2);
    auto backend = std::make_shared<HeldFirstBackend>();
    ConversionViewModelServices services = f.services();
    services.backend = backend;
    auto model = std::make_unique<ConversionViewModel>(services);
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 6)));
    model->startConversion();
    // All six start with a fixture of two, so the held first file does not stop the others from
    // starting.
    EXPECT_TRUE(waitUntil([&] { return backend->startedCount() == 6; }, kEngineWait))
        << "only " << backend->startedCount() << " started";
    testing::spinFor(30);
    // Their results wait for the first file's, so nothing counts as complete while it is held.
    EXPECT_EQ(model->completedCount(), 0) << "no result before the first file's";
    backend->releaseFirst();
    ASSERT_TRUE(waitUntil([&] { return !model->isConverting(); }, kEngineWait));
    EXPECT_EQ(model->completedCount(), 6);
    for (const auto kind : kinds(*model)) {
        EXPECT_EQ(kind, ConversionStatus::Kind::done);
    }
}

TEST(BatchRunStaleTest, ResultsOfAStoppedRunAreDroppedAlsoAfterANewConvert) {
    ViewModelFixture f(1);
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 2)));
    model->startConversion();
    ASSERT_TRUE(f.backend->waitForStarted(1));
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    model->cancelConversion();
    EXPECT_TRUE(model->isCancelRequested());

    // Convert again while the stopped run's worker is still busy with item 0.
    model->startConversion();
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    ASSERT_TRUE(f.backend->waitForStarted(2));
    EXPECT_FALSE(model->isCancelRequested());
    // The first call's flag stays set, and the second call, for item 0 of the new run, has its own
    // flag, which is clear.
    EXPECT_TRUE(f.backend->flags()[0]->isSet()) << "the stopped run's worker stays stopped";
    EXPECT_FALSE(f.backend->flags()[1]->isSet());

    // The old worker finishes: nothing changes and the old run starts no further worker.
    f.backend->releaseCall(0, WorkerResult::written(0, f.scratch / "late"));
    testing::spinFor(50);
    EXPECT_EQ(model->items()[0].status, ConversionStatus::converting());
    EXPECT_EQ(model->completedCount(), 0);
    EXPECT_TRUE(model->isConverting()) << "the old run's end does not end the new run";
    EXPECT_EQ(f.backend->started().size(), 2U);

    // The new run's call for item 0 fails, and that result does apply.
    f.backend->releaseCall(1, WorkerResult::failed(0, "bad"));
    ASSERT_TRUE(waitUntil([&] { return model->completedCount() == 1; }, kEngineWait));
    EXPECT_EQ(model->items()[0].status, ConversionStatus::failed("bad"));
    f.backend->completeAutomatically();
    ASSERT_TRUE(waitUntil([&] { return !model->isConverting(); }, kEngineWait));
    EXPECT_EQ(model->completedCount(), 2);
    EXPECT_EQ(model->items()[1].status, ConversionStatus::done());
}

TEST(BatchRunStaleTest, AStoppedRunsLateResultChangesNothing) {
    ViewModelFixture f(1);
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 2)));
    model->startConversion();
    ASSERT_TRUE(f.backend->waitForStarted(1));
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    model->cancelConversion();
    // With a limit of one, item 1 would start next if this late result were taken.
    f.backend->releaseWritten(0, f.scratch / "late");
    ViewModelFixture::drain();
    testing::spinFor(20);
    // The cancel already put item 0 back to pending, and the late written result does not make it
    // done.
    EXPECT_EQ(model->items()[0].status, ConversionStatus::pending());
    EXPECT_EQ(model->completedCount(), 0);
    EXPECT_EQ(model->totalElapsed(), 0.0);
    EXPECT_EQ(f.backend->started().size(), 1U) << "no further worker after Stop";
}

TEST(BatchRunStaleTest, RemovingAnItemDuringARunNeverMovesAResultOntoAnotherItem) {
    ViewModelFixture f(2);
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 3)));
    model->startConversion();
    ASSERT_TRUE(f.backend->waitForStarted(2));
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    const Uuid second = model->items()[1].id();
    // After the removal, result indices still refer to each item's position when the run began.
    model->removeItem(model->items()[0].id());  // the list is now [item1, item2]
    // The result for the removed item is dropped, but its worker slot is freed, so item 2 starts.
    f.backend->releaseWritten(0, f.scratch / "for-removed-item");
    ASSERT_TRUE(f.backend->waitForStarted(3));
    testing::spinFor(20);
    EXPECT_EQ(model->items()[0].id(), second);
    EXPECT_EQ(model->items()[0].status, ConversionStatus::converting());
    EXPECT_EQ(model->completedCount(), 0) << "a result for a removed item is dropped";

    // Index 1 is the item that was second when the run began, now first in the list.
    f.backend->release(WorkerResult::failed(1, "bad"));
    ASSERT_TRUE(waitUntil([&] { return model->completedCount() == 1; }, kEngineWait));
    EXPECT_EQ(model->items()[0].status, ConversionStatus::failed("bad"));
    EXPECT_EQ(model->items()[1].status, ConversionStatus::converting());
    f.backend->completeAutomatically();
    ASSERT_TRUE(waitUntil([&] { return !model->isConverting(); }, kEngineWait));
    EXPECT_EQ(model->items()[1].status, ConversionStatus::done());
}

TEST(BatchRunStaleTest, AModelDestroyedDuringARunIsNeverCalledBack) {
    ViewModelFixture f(2);
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 3)));
    model->startConversion();
    ASSERT_TRUE(f.backend->waitForStarted(2));
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    // The fixture's backend outlives the model, so the two calls in flight still finish after it
    // is gone.
    model.reset();
    f.backend->completeAutomatically();
    ViewModelFixture::drain();
    testing::spinFor(20);
    EXPECT_EQ(f.backend->started().size(), 2U) << "no worker is started for a destroyed model";
}

TEST_F(BatchRunTest, StopBeforeTheRunBodyBeganDoesNothingMore) {
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 2)));
    model->startConversion();
    // Cancelled on the same turn, before the scheduled run body runs.
    model->cancelConversion();
    testing::spinFor(30);
    EXPECT_FALSE(model->isConverting());
    EXPECT_TRUE(f.backend->started().empty());
    EXPECT_EQ(model->items()[0].status, ConversionStatus::pending());
}

TEST_F(BatchRunTest, StopKeepsDoneAndFailedItemsAndResetsTheCounters) {
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 6)));
    model->startConversion();
    ASSERT_TRUE(f.backend->waitForStarted(4));
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    f.backend->releaseWritten(0, f.scratch / "o0");
    f.backend->releaseWritten(1, f.scratch / "o1");
    f.backend->release(WorkerResult::failed(2, "broken"));
    ASSERT_TRUE(waitUntil([&] { return model->completedCount() == 3; }, kEngineWait));
    // Stop keeps the last used quality, so it is saved here for comparison.
    const auto lastQuality = model->lastUsedQuality();

    model->cancelConversion();
    // Items 0 to 2 keep their results; item 3 was still converting and items 4 and 5 never
    // started, so all three go back to pending.
    EXPECT_EQ(kinds(*model), (std::vector<ConversionStatus::Kind>{
                                 ConversionStatus::Kind::done, ConversionStatus::Kind::done,
                                 ConversionStatus::Kind::failed, ConversionStatus::Kind::pending,
                                 ConversionStatus::Kind::pending, ConversionStatus::Kind::pending}));
    EXPECT_EQ(model->items()[2].status.message(), "broken");
    EXPECT_EQ(model->completedCount(), 0);
    EXPECT_EQ(model->conversionStartTime(), std::nullopt);
    EXPECT_EQ(model->totalElapsed(), 0.0);
    EXPECT_EQ(model->lastUsedQuality(), lastQuality);
    EXPECT_EQ(model->completionSummary(), "");
}

TEST_F(BatchRunTest, ClearAllDuringARunEmptiesTheListAndEndsTheRun) {
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 3)));
    // Waits until a ratio is known, so that its reset by `clearAll` can be seen.
    ASSERT_TRUE(waitUntil([&] { return model->resizeAspectRatio() != 0.0; }, kEngineWait));
    model->setOutputFolder(f.scratch.path());
    model->setSelectedFormat(OutputFormat::webp);
    model->startConversion();
    ASSERT_TRUE(f.backend->waitForStarted(3));
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    model->clearAll();
    EXPECT_TRUE(model->items().empty());
    EXPECT_FALSE(model->isConverting());
    EXPECT_TRUE(model->isCancelRequested());
    EXPECT_EQ(model->resizeAspectRatio(), 0.0);
    EXPECT_EQ(model->resizeLongEdge(), 0);
    EXPECT_EQ(model->resizeShortEdge(), 0);
    // `clearAll` resets the list, the run and the edges, but keeps the chosen format and output
    // folder.
    EXPECT_EQ(model->selectedFormat(), OutputFormat::webp);
    EXPECT_EQ(model->outputFolder(), f.scratch.path());
    f.backend->completeAutomatically();
    ViewModelFixture::drain();
    // Late completions from the cleared run change neither the empty list nor the count.
    testing::spinFor(20);
    EXPECT_TRUE(model->items().empty());
    EXPECT_EQ(model->completedCount(), 0);
}

TEST_F(BatchRunTest, RemoveResetsTheEdgesOnlyWhenTheListBecomesEmptyAndChecksTheFormat) {
    auto model = f.makeModel();
    const std::vector<std::filesystem::path> sources{f.scratch / "a.jpg", f.scratch / "b.png"};
    ASSERT_TRUE(addFilesAndWait(*model, sources));
    ASSERT_TRUE(waitUntil([&] { return model->resizeAspectRatio() != 0.0; }, kEngineWait));
    model->setSelectedFormat(OutputFormat::tiff16);  // allowed for a mixed list
    // With only the JPEG left, tiff16 no longer holds and the model selects jpeg; the edges stay
    // at 600 because the list is not empty.
    model->removeItem(model->items()[1].id());       // only the JPEG is left
    EXPECT_EQ(model->selectedFormat(), OutputFormat::jpeg);
    EXPECT_EQ(model->resizeLongEdge(), 600);
    model->setSelectedFormat(OutputFormat::webp);
    model->removeItem(Uuid::random());  // not in the list: removes nothing
    EXPECT_EQ(model->items().size(), 1U);
    model->removeItem(model->items()[0].id());
    // Only now, with the list empty, are the ratio and both edges reset to 0.
    EXPECT_EQ(model->resizeAspectRatio(), 0.0);
    EXPECT_EQ(model->resizeLongEdge(), 0);
    EXPECT_EQ(model->resizeShortEdge(), 0);
    EXPECT_EQ(model->selectedFormat(), OutputFormat::webp) << "an empty list allows every format";
}

TEST_F(BatchRunTest, ItemsAddedDuringARunAreNotPartOfIt) {
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, files(f.scratch, 1)));
    model->startConversion();
    ASSERT_TRUE(f.backend->waitForStarted(1));
    ASSERT_TRUE(waitUntil([&] { return model->isConverting(); }, kEngineWait));
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{f.scratch / "late.jpg"}));
    f.backend->completeAutomatically();
    ASSERT_TRUE(waitUntil([&] { return !model->isConverting(); }, kEngineWait));
    // The file added mid-run stays pending and is never started.
    EXPECT_EQ(model->items()[1].status, ConversionStatus::pending());
    EXPECT_EQ(f.backend->started().size(), 1U);
}

TEST_F(BatchRunTest, WorkersGetTheCopiedLocationsAndRelativePaths) {
    testing::writeFile(f.scratch / "Shoot" / "sub" / "b.jpg", "b");
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{f.scratch / "Shoot"}));
    f.backend->completeAutomatically();
    model->startConversion();
    ASSERT_TRUE(
        waitUntil([&] { return model->completedCount() == 1 && !model->isConverting(); }, kEngineWait));
    // The worker receives the relative path the folder walk gave, "Shoot/sub", not one derived
    // from the location.
    EXPECT_EQ(f.backend->startedRelativePaths(), (std::vector<std::optional<std::string>>{"Shoot/sub"}));
}

}  // namespace
}  // namespace ketro
