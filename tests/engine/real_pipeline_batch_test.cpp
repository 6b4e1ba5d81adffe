// One batch of small real files through the real conversion pipeline.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "engine/thumbnail_image.h"
#include "engine_test_support.h"
#include "processing/conversion_pipeline.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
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
        model.addFiles(inputs);
        ASSERT_TRUE(waitUntil([&] { return model.items().size() == 3; }));
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& item : model.items()) {
                    if (!item.thumbnail && item.sourceURL().filename() != "broken.jpg") {
                        return false;
                    }
                }
                return true;
            },
            20000));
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
        ASSERT_TRUE(waitUntil(finished, 60000));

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

}  // namespace
}  // namespace ketro
