// A resize to at most half the source lets a JPEG decode at a reduced DCT scale.

#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/decoders/decoders.h"
#include "model/extension_tables.h"
#include "picture_fixtures.h"
#include "processing/conversion_pipeline.h"
#include "processing/file_conversion.h"

namespace ketro {
namespace {

using testing::makePicture;
using testing::ScratchFolder;

TEST(ReducedDecode, AJPEGComesAtTheSmallestScaleKeepingTwiceTheBox) {
    ScratchFolder dir;
    const auto source = dir / "wide.jpg";
    ASSERT_TRUE(makePicture(source, "1600x1000"));
    struct Case {
        DecodeHint hint;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Twice the box must fit. For {300, 200} that is 600 x 400: 1/2 gives 800 x 500, while 1/4
    // gives 400 x 250, too short. For {100, 60}, 200 x 120 is met by 1/8 = 200 x 125. For {900,
    // 100} twice the long edge is 1800, beyond the 1600 source, so the decode is full size, as
    // with an empty hint.
    for (const Case& c : {Case{{}, 1600, 1000}, Case{{300, 200}, 800, 500}, Case{{200, 120}, 400, 250},
                          Case{{100, 60}, 200, 125}, Case{{900, 100}, 1600, 1000}}) {
        const DecodedImage decoded = decodeSource(source, rawExtensions(), false, c.hint);
        EXPECT_EQ(decoded.image.width(), c.width) << c.hint.longEdge;
        EXPECT_EQ(decoded.image.height(), c.height) << c.hint.longEdge;
    }
}

TEST(ReducedDecode, TheResizedOutputHasExactlyTheBox) {
    ScratchFolder dir;
    const auto source = dir / "tall.jpg";
    ASSERT_TRUE(makePicture(source, "1000x1600"));
    ConversionPipeline pipeline;
    FileConversionJob job;
    job.source = source;
    job.settings.output.format = OutputFormat::png;
    std::filesystem::create_directories(dir / "out");
    job.settings.output.outputFolder = dir / "out";
    job.settings.output.resizeEnabled = true;
    // Scaling the 1000 x 1600 source to a long edge of 300 would give 187.5 wide, yet the output
    // must be exactly 190 x 300. Whatever scale the decode uses, the final resize goes to the box
    // itself.
    job.settings.output.resizeLongEdge = 300;
    job.settings.output.resizeShortEdge = 190;
    const auto outcome = convertFile(job, pipeline);
    ASSERT_TRUE(outcome.output) << outcome.errorText.value_or("");
    // The written PNG is decoded again to measure its size.
    const DecodedImage written = decodeSource(*outcome.output, rawExtensions(), false);
    EXPECT_EQ(written.image.width(), 190u);
    EXPECT_EQ(written.image.height(), 300u);
}

}  // namespace
}  // namespace ketro
