// One batch of small real files through the real conversion pipeline.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "engine/thumbnail_image.h"
#include "engine_test_support.h"
#include "processing/conversion_pipeline.h"
#include "support/added_files.h"
#include "support/descriptor_budget.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::kEngineWait;
using testing::ScratchFolder;
using testing::waitUntil;

// Runs the ImageMagick convert command through the shell to draw a gradient of the given "WxH"
// size at `path`, creating the parent folders first. It returns true only when the command exits
// with 0, so a missing tool fails the caller's ASSERT instead of leaving inputs absent.
bool makeImage(const fs::path& path, const std::string& size) {
    fs::create_directories(path.parent_path());
    // The path is wrapped in single quotes so that a scratch path with spaces stays one shell
    // argument.
    const std::string command = "convert -size " + size + " gradient:orange-navy '" + path.string() + "'";
    return std::system(command.c_str()) == 0;
}

// Two pictures and one text file that only has an image name are added as a single folder. The two
// pictures must come out as WebP under Out/Trip, with Day1 kept as a sub-folder. broken.jpg must
// fail with the error-3 text and leave no output.
TEST(RealPipelineBatch, ConvertsAFolderIntoTheOutputFolderKeepingItsSubfolders) {
    ScratchFolder scratch;
    const fs::path trip = scratch / "Trip";
    ASSERT_TRUE(makeImage(trip / "a.jpg", "64x48"));
    ASSERT_TRUE(makeImage(trip / "Day1" / "b.png", "40x60"));
    testing::writeFile(trip / "Day1" / "broken.jpg", "not an image");
    const fs::path out = scratch / "Out";
    fs::create_directories(out);

    auto pipeline = std::make_shared<ConversionPipeline>();
    // The settings file lives in the scratch folder, so it goes away with the scratch folder.
    UserSettings settings{scratch / "settings.json"};
    ConversionViewModelServices services;
    services.backend = std::make_shared<PipelineBackend>(pipeline);
    services.settings = &settings;
    services.workerCount = [] { return 2; };
    services.profilesDirectory = [&scratch] { return std::optional(scratch / "CMYKProfiles"); };
    {
        // The model lives in this block so it is destroyed before drain() runs and before the
        // output folder is checked.
        ConversionViewModel model(services);
        model.setOutputFolder(out);
        const std::vector<fs::path> inputs{trip};
        ASSERT_TRUE(addFilesAndWait(model, inputs));
        // Adding the folder gives one item per file found in it and in Day1: three here.
        // broken.jpg is among them because it has an image file name.
        ASSERT_TRUE(waitUntil([&] { return model.items().size() == 3; }, kEngineWait));
        // Waits up to 20 s for every thumbnail except broken.jpg's, which is not required to
        // arrive.
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& item : model.items()) {
                    if (!item.thumbnail && item.sourceURL().filename() != "broken.jpg") {
                        return false;
                    }
                }
                return true;
            },
            {.timeoutMs = 20000}));
        model.setSelectedFormat(OutputFormat::webp);
        // Setting the format schedules a follow-up that moves the items on a later event-loop
        // turn, as the view-model follow-up tests show; the short spin gives it time before the
        // run starts.
        testing::spinFor(50);
        model.startConversion();
        // Checking isConverting as well as the statuses means the run itself has ended, not only
        // its items.
        const auto finished = [&] {
            for (const auto& item : model.items()) {
                const auto kind = item.status.kind();
                if (kind != ConversionStatus::Kind::done && kind != ConversionStatus::Kind::failed) {
                    return false;
                }
            }
            return !model.isConverting();
        };
        ASSERT_TRUE(waitUntil(finished, {.timeoutMs = 60000}));

        int done = 0;
        int failed = 0;
        for (const auto& item : model.items()) {
            if (item.status.kind() == ConversionStatus::Kind::done) {
                ++done;
            } else if (item.status.kind() == ConversionStatus::Kind::failed) {
                ++failed;
                EXPECT_EQ(
                    item.status.message(),
                    "The operation couldn\u2019t be completed. (Ketro_Convert.ConversionError error 3.)");
            }
        }
        // Two readable pictures and one non-image give exactly 2 done and 1 failed.
        EXPECT_EQ(done, 2);
        EXPECT_EQ(failed, 1);
        // The check is skipped when the first item has no thumbnail; otherwise its longer edge
        // must be at most 80 pixels.
        const auto thumbnail = model.items().front().thumbnail;
        if (thumbnail) {
            EXPECT_LE(std::max(thumbnail->image.width(), thumbnail->image.height()), 80u);
        }
    }
    // drain() runs only after the model is gone, so engine work still queued ends before the files
    // are checked.
    testing::ViewModelFixture::drain();
    // Outputs mirror the added folder under the output folder: Trip/a.jpg becomes Out/Trip/a.webp,
    // and Trip/Day1/b.png becomes Out/Trip/Day1/b.webp.
    EXPECT_TRUE(fs::exists(out / "Trip" / "a.webp"));
    EXPECT_TRUE(fs::exists(out / "Trip" / "Day1" / "b.webp"));
    EXPECT_FALSE(fs::exists(out / "Trip" / "Day1" / "broken.webp"));
}

/// The services of a model over the real pipeline, with settings and profiles in `scratch`.
struct RealPipelineModel {
    // services.settings points at this struct's own settings member. The struct must therefore
    // outlive every model made from it and must not be copied or moved once built. settings is
    // declared before services, so it is built first. The profiles folder is captured by value,
    // not by reference to `scratch`.
    explicit RealPipelineModel(const ScratchFolder& scratch) : settings(scratch / "settings.json") {
        services.backend = std::make_shared<PipelineBackend>(std::make_shared<ConversionPipeline>());
        services.settings = &settings;
        services.workerCount = [] { return 2; };
        services.profilesDirectory = [folder = scratch / "CMYKProfiles"] { return std::optional(folder); };
    }
    UserSettings settings;
    ConversionViewModelServices services;
};

/// Starts the model's run and waits until every item has its result.
bool runToTheEnd(ConversionViewModel& model) {
    // An empty item list passes the item check at once, leaving only the isConverting wait. A
    // timeout after 60 s returns false, so callers wrap this in ASSERT_TRUE.
    testing::spinFor(20);
    model.startConversion();
    return waitUntil(
        [&] {
            for (const auto& item : model.items()) {
                const auto kind = item.status.kind();
                if (kind != ConversionStatus::Kind::done && kind != ConversionStatus::Kind::failed) {
                    return false;
                }
            }
            return !model.isConverting();
        },
        {.timeoutMs = 60000});
}

// The output folder the user chose is never made again by a run: once it is gone (removed, or
// renamed), every file fails, files added as a folder (written in sub-folders below it) as well as
// files added one by one, and nothing appears where it was.
TEST(RealPipelineBatch, AGoneOutputFolderIsNeverMadeAgain) {
    ScratchFolder scratch;
    ASSERT_TRUE(makeImage(scratch / "Trip" / "a.jpg", "32x24"));
    ASSERT_TRUE(makeImage(scratch / "Trip" / "Day1" / "b.jpg", "32x24"));
    ASSERT_TRUE(makeImage(scratch / "loose.jpg", "32x24"));
    const fs::path out = scratch / "Out";
    fs::create_directories(out);
    RealPipelineModel services(scratch);
    {
        ConversionViewModel model(services.services);
        model.setOutputFolder(out);
        // One folder, with a.jpg in Trip and b.jpg in Day1, plus one loose file gives three items.
        ASSERT_TRUE(addFilesAndWait(model, std::vector<fs::path>{scratch / "Trip", scratch / "loose.jpg"}));
        ASSERT_EQ(model.items().size(), 3U);
        // Renaming rather than deleting also shows that the run does not follow the folder to its
        // new name: Renamed must stay empty.
        fs::rename(out, scratch / "Renamed");
        ASSERT_TRUE(runToTheEnd(model));
        for (const auto& item : model.items()) {
            EXPECT_EQ(item.status.kind(), ConversionStatus::Kind::failed) << item.sourceURL();
        }
    }
    testing::ViewModelFixture::drain();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(ScratchFolder::entriesOf(scratch / "Renamed").empty());
}

// A file gone before its turn (its card taken out) fails with the failure text and that it is gone;
// the others convert.
TEST(RealPipelineBatch, AFileGoneBeforeItsTurnIsSaidToBeGone) {
    ScratchFolder scratch;
    ASSERT_TRUE(makeImage(scratch / "card" / "IMG_0001.JPG", "32x24"));
    ASSERT_TRUE(makeImage(scratch / "card" / "IMG_0002.JPG", "32x24"));
    RealPipelineModel services(scratch);
    {
        ConversionViewModel model(services.services);
        // The output folder is the scratch root, which exists for the whole test, so the only
        // failure comes from the removed source.
        model.setOutputFolder(scratch.path());
        ASSERT_TRUE(addFilesAndWait(model, std::vector<fs::path>{scratch / "card"}));
        ASSERT_EQ(model.items().size(), 2U);
        // The file is removed after it was added and before the run, so its item exists but its
        // source does not.
        fs::remove(scratch / "card" / "IMG_0002.JPG");
        ASSERT_TRUE(runToTheEnd(model));
        for (const auto& item : model.items()) {
            EXPECT_EQ(item.status.message(),
                      item.sourceURL().filename() == "IMG_0001.JPG"
                          ? ""
                          : "The operation couldn\u2019t be completed. "
                            "(Ketro_Convert.ConversionError error 3.) The file is gone.")
                << item.sourceURL();
        }
    }
    testing::ViewModelFixture::drain();
}

/// The pixel size of a picture, as ImageMagick reads it ("WxH").
std::string pictureSize(const fs::path& path) {
    std::string text;
    // Standard error is discarded, so an unreadable file gives an empty string rather than error
    // text. The format prints no newline, so the text compares directly with strings like
    // "3000x2000".
    FILE* pipe = popen(("identify -format %wx%h '" + path.string() + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[64];
    // The output is read in 64-byte pieces and appended, so longer output is kept whole.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    pclose(pipe);
    return text;
}

// Four files of the same name converted side by side into one folder take "a.png", "a_2.png" ...
// in queue order, although the first one, much larger, finishes last.
TEST(RealPipelineBatch, CollidingNamesGoToTheFilesInQueueOrderWithSeveralWorkers) {
    ScratchFolder scratch;
    // The first file is by far the largest, so with four workers it finishes last.
    const std::vector<std::string> sizes{"3000x2000", "30x20", "31x20", "32x20"};
    std::vector<fs::path> sources;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Every source is named a.png in its own folder. Because the files are added one by one,
        // all outputs go flat into Out and their names collide.
        sources.push_back(scratch / ("shoot" + std::to_string(i)) / "a.png");
        ASSERT_TRUE(makeImage(sources.back(), sizes[i]));
    }
    const fs::path out = scratch / "Out";
    fs::create_directories(out);

    // Four pipeline threads and four run workers let all four files convert at once.
    auto pipeline = std::make_shared<ConversionPipeline>(4);
    UserSettings settings{scratch / "settings.json"};
    ConversionViewModelServices services;
    services.backend = std::make_shared<PipelineBackend>(pipeline);
    services.settings = &settings;
    services.workerCount = [] { return 4; };
    services.profilesDirectory = [&scratch] { return std::optional(scratch / "CMYKProfiles"); };
    {
        ConversionViewModel model(services);
        model.setOutputFolder(out);
        ASSERT_TRUE(addFilesAndWait(model, sources));
        model.setSelectedFormat(OutputFormat::png);
        testing::spinFor(20);
        model.startConversion();
        ASSERT_TRUE(waitUntil([&] { return model.completedCount() == 4 && !model.isConverting(); },
                              {.timeoutMs = 60000}));
        for (const auto& item : model.items()) {
            EXPECT_EQ(item.status, ConversionStatus::done()) << item.sourceURL();
        }
    }
    testing::ViewModelFixture::drain();
    // Reading back the pixel sizes shows which file got which name. a.png must be the 3000x2000
    // one although it finished last; a_2.png must be 30x20, and so on in queue order.
    EXPECT_EQ(pictureSize(out / "a.png"), sizes[0]);
    EXPECT_EQ(pictureSize(out / "a_2.png"), sizes[1]);
    EXPECT_EQ(pictureSize(out / "a_3.png"), sizes[2]);
    EXPECT_EQ(pictureSize(out / "a_4.png"), sizes[3]);
}

/// The real backend with a slow first file: its conversion waits until the test lets it go.
/// Counts the files converted and named (or dropped).
class SlowFirstBackend final : public ConversionBackend {
  public:
    // Every call is forwarded to a PipelineBackend over the given pipeline. Only convertForNaming
    // adds the hold and the counts.
    explicit SlowFirstBackend(std::shared_ptr<ConversionPipeline> pipeline)
        : real_(std::make_shared<PipelineBackend>(std::move(pipeline))) {}

    WorkerResult convert(std::int64_t index, const fs::path& source,
                         const std::optional<std::string>& relativePath, const ConversionSnapshot& snapshot,
                         const CancelFlag& cancelFlag) override {
        return real_->convert(index, source, relativePath, snapshot, cancelFlag);
    }
    ResultNaming convertForNaming(std::int64_t index, const fs::path& source,
                                  const std::optional<std::string>& relativePath,
                                  const ConversionSnapshot& snapshot,
                                  const std::shared_ptr<const CancelFlag>& cancelFlag) override {
        // The predicate form of wait returns at once if releaseFirst already ran, and it ignores
        // spurious wake-ups.
        if (index == 0) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return released_; });
        }
        // converted_ is raised only after the real conversion returns, so it counts files
        // converted whose names are still pending. The held first file counts only after its
        // release.
        ResultNaming naming = real_->convertForNaming(index, source, relativePath, snapshot, cancelFlag);
        {
            const std::lock_guard lock(mutex_);
            ++converted_;
        }
        // The returned callable captures `this`, so the backend must outlive every naming call.
        // named_ is raised whether `stopped` is true or false, so outputs dropped by a stop are
        // counted too.
        return [this, naming](bool stopped) {
            WorkerResult result = naming(stopped);
            const std::lock_guard lock(mutex_);
            ++named_;
            return result;
        };
    }
    ConversionPipeline* pipeline() noexcept override { return real_->pipeline(); }
    ThumbnailHandle thumbnail(const fs::path& path, int maxSize) override {
        return real_->thumbnail(path, maxSize);
    }
    std::optional<PixelSize> pixelSize(const fs::path& path) override { return real_->pixelSize(path); }

    void releaseFirst() {
        const std::lock_guard lock(mutex_);
        // The flag is set under the mutex before notifying, so the held call cannot miss it.
        // Calling this twice is harmless, and TearDown relies on that.
        released_ = true;
        changed_.notify_all();
    }
    /// Waits until the files behind the first have begun converting and then stop (the run's
    /// reach is used up, or every file is converted); returns how many converted. The run's
    /// workers may first wait for the thumbnails queued on the engine's threads before them.
    int waitForTheOthers() {
        // Polls every 300 ms, at most 400 times (about two minutes), and stops once a non-zero
        // count is unchanged between two looks. For counts 0, 57, 130, 130 it returns 130 on the
        // fourth look. If nothing ever converts, it returns 0 at the end.
        int last = -1;
        for (int look = 0; look < 400; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::lock_guard lock(mutex_);
            if (converted_ > 0 && converted_ == last) {
                break;
            }
            last = converted_;
        }
        const std::lock_guard lock(mutex_);
        return converted_;
    }
    int named() {
        const std::lock_guard lock(mutex_);
        return named_;
    }

  private:
    std::shared_ptr<PipelineBackend> real_;
    // mutex_ guards released_, converted_ and named_; changed_ is signalled only for released_.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int converted_ = 0;
    int named_ = 0;
};

/// `count` copies of one tiny JPEG, named "p0000.jpg" ...
std::vector<fs::path> tinyJpegs(const fs::path& folder, int count) {
    std::vector<fs::path> paths;
    // Only one ImageMagick command runs; the rest are file copies. If the template cannot be made,
    // an empty list is returned, and the caller's size check catches it.
    if (!makeImage(folder / "template.jpg", "8x8")) {
        return paths;
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        // The number is zero-padded to four digits, so i = 7 gives "p0007.jpg" and i = 1300 gives
        // "p1300.jpg", and the names sort in list order.
        std::snprintf(name, sizeof name, "p%04d.jpg", i);
        fs::copy_file(folder / "template.jpg", folder / name);
        paths.push_back(folder / name);
    }
    fs::remove(folder / "template.jpg");
    return paths;
}

// Counts every entry directly inside `folder`, without recursing. directory_iterator throws if the
// folder does not exist.
std::size_t filesIn(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// 1,300 small files behind a slow first one, under a limit of 1024 open files: every one converts,
// in list order, and nothing fails for lack of descriptors. Then Stop while files wait leaves
// nothing behind, and a second Convert writes no "_2" duplicate.
class SlowFirstFileBatch : public ::testing::Test {
  protected:
    // sources_ is made here rather than in the member list, so the size ASSERT can stop the test
    // when the template fails.
    void SetUp() override {
        sources_ = tinyJpegs(scratch_ / "In", kFiles);
        ASSERT_EQ(sources_.size(), static_cast<std::size_t>(kFiles));
        fs::create_directories(out_);
        services_.backend = backend_;
        services_.settings = &settings_;
        services_.workerCount = [] { return 4; };
        services_.profilesDirectory = [this] { return std::optional(scratch_ / "CMYKProfiles"); };
    }
    void TearDown() override {
        // The first file is released before draining so that a test that stops early does not
        // leave the held call blocking the drain.
        backend_->releaseFirst();
        testing::ViewModelFixture::drain();
    }

    // This is more files than the 1024-descriptor limit the first test sets, so keeping one open
    // output per waiting file would exceed it.
    static constexpr int kFiles = 1301;
    ScratchFolder scratch_;
    // out_ and settings_ are built from scratch_, so scratch_ must stay declared above them.
    fs::path out_ = scratch_ / "Out";
    std::vector<fs::path> sources_;
    std::shared_ptr<SlowFirstBackend> backend_ =
        std::make_shared<SlowFirstBackend>(std::make_shared<ConversionPipeline>(4));
    UserSettings settings_{scratch_ / "settings.json"};
    ConversionViewModelServices services_;
};

TEST_F(SlowFirstFileBatch, ManyFilesBehindItConvertUnderTheUsualOpenFileLimit) {
    // The test means nothing unless the soft limit of 1024 open files is in place, hence the
    // ASSERT on ok().
    const testing::SoftOpenFileLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    ConversionViewModel model(services_);
    model.setOutputFolder(out_);
    ASSERT_TRUE(addFilesAndWait(model, sources_, 60000));
    model.setSelectedFormat(OutputFormat::webp);
    testing::spinFor(20);
    model.startConversion();
    ASSERT_TRUE(waitUntil([&] { return model.isConverting(); }, kEngineWait));
    // More than 100 files must convert while the first is held. Yet completedCount stays 0,
    // because no later file is counted done while the first has no name.
    const int behind = backend_->waitForTheOthers();
    EXPECT_GT(behind, 100) << "the files behind the first one convert meanwhile";
    EXPECT_EQ(model.completedCount(), 0);
    // The process's open files while the others wait for the first one's name: within the limit,
    // with room left for the rest of the window.
    const std::size_t waitingOpen = filesIn("/proc/self/fd");
    EXPECT_LT(waitingOpen, 1024U * 3 / 4);
    std::cout << "open files while " << behind << " files wait for the first: " << waitingOpen << "\n";
    backend_->releaseFirst();
    ASSERT_TRUE(waitUntil([&] { return !model.isConverting(); }, {.timeoutMs = 120000}));
    std::size_t failed = 0;
    for (const auto& item : model.items()) {
        if (item.status.kind() != ConversionStatus::Kind::done) {
            ++failed;
            ADD_FAILURE() << item.sourceURL() << ": " << item.status.message();
            // At most four failing items are reported, to keep the output short.
            if (failed > 3) {
                break;
            }
        }
    }
    // All 1301 outputs must be present in Out.
    EXPECT_EQ(filesIn(out_), static_cast<std::size_t>(kFiles));
}

TEST_F(SlowFirstFileBatch, StopWithFilesWaitingWritesNothingAndConvertAgainMakesNoDuplicates) {
    ConversionViewModel model(services_);
    model.setOutputFolder(out_);
    // The first 200 of the 1301 sources are used, p0000 to p0199.
    const std::vector<fs::path> some(sources_.begin(), sources_.begin() + 200);
    ASSERT_TRUE(addFilesAndWait(model, some, 60000));
    model.setSelectedFormat(OutputFormat::webp);
    testing::spinFor(20);
    model.startConversion();
    ASSERT_TRUE(waitUntil([&] { return model.isConverting(); }, kEngineWait));
    const int converted = backend_->waitForTheOthers();
    ASSERT_GT(converted, 0);
    // Stopping puts every item back to pending at once, including those already converted ahead of
    // the held first file.
    model.cancelConversion();
    for (const auto& item : model.items()) {
        EXPECT_EQ(item.status, ConversionStatus::pending());
    }
    backend_->releaseFirst();
    // The stopped run names nothing: every output converted ahead is dropped.
    ASSERT_TRUE(waitUntil([&] { return backend_->named() == converted + 1; }, {.timeoutMs = 60000}));
    // The short spin lets any late write appear before the folder is counted.
    testing::spinFor(50);
    EXPECT_EQ(filesIn(out_), 0U);

    model.startConversion();
    ASSERT_TRUE(waitUntil([&] { return model.completedCount() == 200 && !model.isConverting(); },
                          {.timeoutMs = 60000}));
    EXPECT_EQ(filesIn(out_), 200U);
    // No p0000_2.webp shows that the dropped outputs left nothing for the second run to collide
    // with.
    EXPECT_FALSE(fs::exists(out_ / "p0000_2.webp"));
    EXPECT_TRUE(fs::exists(out_ / "p0199.webp"));
}

}  // namespace
}  // namespace ketro
