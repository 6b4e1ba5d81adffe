// A resize of a source whose decoder reads rows runs while the rows are decoded; the picture is the
// one the whole-image road gives.

#include "processing/streamed_resize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/decoders/decoders.h"
#include "codecs/metadata/metadata_library.h"
#include "model/extension_tables.h"
#include "picture_fixtures.h"
#include "platform/thread_budget.h"
#include "processing/conversion_pipeline.h"
#include "processing/file_conversion.h"
#include "processing/resize.h"

namespace ketro {
namespace {

using testing::makePicture;
using testing::ScratchFolder;

OutputSettings boxSettings(std::int64_t longEdge, std::int64_t shortEdge) {
    OutputSettings settings;
    settings.format = OutputFormat::png;
    settings.resizeEnabled = true;
    settings.resizeLongEdge = longEdge;
    settings.resizeShortEdge = shortEdge;
    return settings;
}

TEST(StreamedResize, ThePictureIsTheWholeImageRoadsForEveryOrientation) {
    const ScopedThreadBudget oneThread(1);
    ScratchFolder dir;
    // On a square picture the box's sides decide the output's, so a box turned wrongly shows there.
    struct Case {
        const char* size;
        std::uint32_t orientation;
        std::uint32_t width;  // of the output
    };
    const std::vector<Case> cases = {{"300x200", 1, 190}, {"300x200", 3, 190}, {"300x200", 6, 120},
                                     {"300x200", 7, 120}, {"240x240", 5, 190}, {"240x240", 6, 190},
                                     {"240x240", 8, 190}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.size) + "-" + std::to_string(c.orientation);
        const auto source = dir / (name + ".jpg");
        // Taller than a strip of rows many times over, with a detail that a wrong turn would move.
        ASSERT_TRUE(makePicture(source, c.size, "-fill white -draw 'rectangle 10,10 60,40'"));
        ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Orientation=" +
                               std::to_string(c.orientation) + " -n '" + source.string() + "'")
                                  .c_str()),
                  0);
        const OutputSettings settings = boxSettings(190, 120);
        // The orientation comes from the file's properties, as the conversion reads them.
        const auto streamed = resizeWhileDecoding(source, settings, metadata::readImageProperties(source),
                                                  WorkingEncoding::linearLight);
        ASSERT_TRUE(streamed.has_value()) << name;
        DecodedImage whole = decodeSource(source, rawExtensions(), false);
        const Image expected = resizeOrientedImage(std::move(whole.image), whole.orientation, 190, 120,
                                                   ResizeUnit::pixels, 72, WorkingEncoding::linearLight);
        EXPECT_EQ(streamed->orientation, 1u);
        ASSERT_EQ(streamed->image.width(), c.width) << name;
        ASSERT_EQ(expected.width(), c.width) << name;
        ASSERT_EQ(streamed->image.height(), expected.height());
        EXPECT_EQ(std::memcmp(streamed->image.data(), expected.data(), expected.byteSize()), 0) << name;
        EXPECT_EQ(streamed->colorSpace == nullptr, whole.colorSpace == nullptr);
    }
}

TEST(StreamedResize, LeavesToTheWholeImageRoadWhatItCannotDoAlike) {
    ScratchFolder dir;
    const auto jpeg = dir / "wide.jpg";
    ASSERT_TRUE(makePicture(jpeg, "300x200"));
    const auto encoding = WorkingEncoding::linearLight;
    {
        // A conversion with threads to spare.
        const ScopedThreadBudget twoThreads(2);
        EXPECT_FALSE(resizeWhileDecoding(jpeg, boxSettings(190, 120), std::nullopt, encoding));
    }
    const ScopedThreadBudget oneThread(1);
    EXPECT_TRUE(resizeWhileDecoding(jpeg, boxSettings(190, 120), std::nullopt, encoding));
    // A box that lets the JPEG decode at half its size, one that keeps the size, none at all.
    EXPECT_FALSE(resizeWhileDecoding(jpeg, boxSettings(70, 40), std::nullopt, encoding));
    EXPECT_FALSE(resizeWhileDecoding(jpeg, boxSettings(300, 200), std::nullopt, encoding));
    OutputSettings noResize = boxSettings(190, 120);
    noResize.resizeEnabled = false;
    EXPECT_FALSE(resizeWhileDecoding(jpeg, noResize, std::nullopt, encoding));
    // A source no row reader takes.
    const auto gif = dir / "wide.gif";
    ASSERT_TRUE(makePicture(gif, "300x200"));
    EXPECT_FALSE(resizeWhileDecoding(gif, boxSettings(190, 120), std::nullopt, encoding));
}

TEST(StreamedResize, AConvertedFileHasTheBoxTurnedUpright) {
    ScratchFolder dir;
    const auto source = dir / "turned.jpg";
    ASSERT_TRUE(makePicture(source, "300x200"));
    ASSERT_EQ(
        std::system(("exiftool -q -overwrite_original -Orientation=6 -n '" + source.string() + "'").c_str()),
        0);
    ConversionPipeline pipeline;
    FileConversionJob job;
    job.source = source;
    job.settings.output = boxSettings(190, 120);
    std::filesystem::create_directories(dir / "out");
    job.settings.output.outputFolder = dir / "out";
    const auto outcome = convertFile(job, pipeline);
    ASSERT_TRUE(outcome.output) << outcome.errorText.value_or("");
    const DecodedImage written = decodeSource(*outcome.output, rawExtensions(), false);
    EXPECT_EQ(written.image.width(), 120u);
    EXPECT_EQ(written.image.height(), 190u);
}

}  // namespace
}  // namespace ketro
