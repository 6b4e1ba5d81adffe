// One batch of small real files through the real conversion pipeline.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "engine/thumbnail_image.h"
#include "engine_test_support.h"
#include "processing/conversion_pipeline.h"
#include "support/added_files.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::kEngineWait;
using testing::ScratchFolder;
using testing::waitUntil;

bool makeImage(const fs::path& path, const std::string& size) {
    fs::create_directories(path.parent_path());
    const std::string command = "convert -size " + size + " gradient:orange-navy '" + path.string() + "'";
    return std::system(command.c_str()) == 0;
}

TEST(RealPipelineBatch, ConvertsAFolderIntoTheOutputFolderKeepingItsSubfolders) {
    ScratchFolder scratch;
    const fs::path trip = scratch / "Trip";
    ASSERT_TRUE(makeImage(trip / "a.jpg", "64x48"));
    ASSERT_TRUE(makeImage(trip / "Day1" / "b.png", "40x60"));
    testing::writeFile(trip / "Day1" / "broken.jpg", "not an image");
    const fs::path out = scratch / "Out";
    fs::create_directories(out);

    auto pipeline = std::make_shared<ConversionPipeline>();
    UserSettings settings{scratch / "settings.json"};
    ConversionViewModelServices services;
    services.backend = std::make_shared<PipelineBackend>(pipeline);
    services.settings = &settings;
    services.workerCount = [] { return 2; };
    services.profilesDirectory = [&scratch] { return std::optional(scratch / "CMYKProfiles"); };
    {
        ConversionViewModel model(services);
        model.setOutputFolder(out);
        const std::vector<fs::path> inputs{trip};
        ASSERT_TRUE(addFilesAndWait(model, inputs));
        ASSERT_TRUE(waitUntil([&] { return model.items().size() == 3; }, kEngineWait));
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
        testing::spinFor(50);
        model.startConversion();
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
        EXPECT_EQ(done, 2);
        EXPECT_EQ(failed, 1);
        const auto thumbnail = model.items().front().thumbnail;
        if (thumbnail) {
            EXPECT_LE(std::max(thumbnail->image.width(), thumbnail->image.height()), 80u);
        }
    }
    testing::ViewModelFixture::drain();
    EXPECT_TRUE(fs::exists(out / "Trip" / "a.webp"));
    EXPECT_TRUE(fs::exists(out / "Trip" / "Day1" / "b.webp"));
    EXPECT_FALSE(fs::exists(out / "Trip" / "Day1" / "broken.webp"));
}

/// The services of a model over the real pipeline, with settings and profiles in `scratch`.
struct RealPipelineModel {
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
        ASSERT_TRUE(addFilesAndWait(model, std::vector<fs::path>{scratch / "Trip", scratch / "loose.jpg"}));
        ASSERT_EQ(model.items().size(), 3U);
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
        model.setOutputFolder(scratch.path());
        ASSERT_TRUE(addFilesAndWait(model, std::vector<fs::path>{scratch / "card"}));
        ASSERT_EQ(model.items().size(), 2U);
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
    FILE* pipe = popen(("identify -format %wx%h '" + path.string() + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[64];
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
    const std::vector<std::string> sizes{"3000x2000", "30x20", "31x20", "32x20"};
    std::vector<fs::path> sources;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sources.push_back(scratch / ("shoot" + std::to_string(i)) / "a.png");
        ASSERT_TRUE(makeImage(sources.back(), sizes[i]));
    }
    const fs::path out = scratch / "Out";
    fs::create_directories(out);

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
    EXPECT_EQ(pictureSize(out / "a.png"), sizes[0]);
    EXPECT_EQ(pictureSize(out / "a_2.png"), sizes[1]);
    EXPECT_EQ(pictureSize(out / "a_3.png"), sizes[2]);
    EXPECT_EQ(pictureSize(out / "a_4.png"), sizes[3]);
}

}  // namespace
}  // namespace ketro
