/*
 * Exercises performActionOnFiles, which converts a list of files through a ConversionPipeline and
 * reports the written paths and a dialog text, or an error. Most cases run through a parameterised
 * fixture twice, with a pipeline of 1 and of 4 places, and check what is on disk afterwards:
 * results take free names in input order, failure or cancellation leaves nothing, results stay
 * without a name until finished, and abandoned staging folders are removed. Stop-check and
 * per-file callbacks let the tests watch or stall a run at set points, while descriptor budgets
 * and open-file limits check runs under pressure on file descriptors.
 */
#include "shortcuts/action_file_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "abandoned_staging_folder.h"
#include "codecs/core/image.h"
#include "codecs/decoders/decoders.h"
#include "codecs/encoding/encode_settings.h"
#include "model/extension_tables.h"
#include "platform/atomic_file.h"
#include "platform/private_temporary_name.h"
#include "processing/conversion_pipeline.h"
#include "processing/descriptor_budget.h"
#include "processing/picture_fixtures.h"
#include "shortcuts/private_folder.h"
#include "support/descriptor_budget.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

/// Each case with the files converted one at a time and four side by side.
class ActionFileRun : public ::testing::TestWithParam<int> {
  protected:
    // Makes a picture of the given "WxH" size under scratch/in; EXPECT rather than ASSERT lets the
    // caller still get the path back.
    fs::path picture(const std::string& name, const std::string& size = "64x48") {
        const fs::path path = scratch / ("in/" + name);
        EXPECT_TRUE(testing::makePicture(path, size));
        return path;
    }

    ScratchFolder scratch;
    // The test parameter is the number of places: 1 or 4, per the instantiation below.
    ConversionPipeline pipeline{GetParam()};
};

TEST_P(ActionFileRun, ResultsTakeFreeNamesInTheCreatedOutputFolder) {
    const fs::path out = scratch / "out/nested";
    // The existing "a.jpg" forces both a.png and a.tif onto suffixed names; because they are
    // claimed in input order, a.png gets a_2 and a.tif gets a_3, while b.png keeps its plain name.
    testing::writeText(out / "a.jpg", "someone else's file");
    const std::vector<fs::path> inputs{picture("a.png", "40x30"), picture("a.tif", "20x10"),
                                       picture("b.png")};
    const auto result = performActionOnFiles(ConversionAction::quickConvertToJPEG, {}, inputs, out, pipeline);
    ASSERT_FALSE(result.error) << result.error->message;
    EXPECT_EQ(result.dialog, "Converted 3 images to JPEG");
    ASSERT_EQ(result.written, (std::vector<fs::path>{out / "a_2.jpg", out / "a_3.jpg", out / "b.jpg"}));
    EXPECT_EQ(testing::readText(out / "a.jpg"), "someone else's file");
    // The widths tell the sources apart: 40 can only come from a.png and 20 only from a.tif.
    EXPECT_EQ(decodeSource(out / "a_2.jpg", rawExtensions(), false).image.width(), 40u);
    EXPECT_EQ(decodeSource(out / "a_3.jpg", rawExtensions(), false).image.width(), 20u);
    // Nothing else: the private folder is gone.
    EXPECT_EQ(testing::ScratchFolder::entriesOf(out),
              (std::vector<std::string>{"a.jpg", "a_2.jpg", "a_3.jpg", "b.jpg"}));
}

TEST_P(ActionFileRun, WithoutAnOutputFolderResultsGoNextToTheirSources) {
    const fs::path source = picture("photo.png", "300x200");
    // optimizeForWeb defaults to WebP at width 1200, so the 300x200 source is scaled by 4 to
    // 1200x800, keeping its proportions, and the result lands in scratch/in beside it.
    const auto result =
        performActionOnFiles(ConversionAction::optimizeForWeb, {}, {source}, std::nullopt, pipeline);
    ASSERT_FALSE(result.error) << result.error->message;
    EXPECT_EQ(result.dialog, "Optimized 1 image for web");
    ASSERT_EQ(result.written, (std::vector<fs::path>{scratch / "in/photo.webp"}));
    const DecodedImage decoded = decodeSource(result.written[0], rawExtensions(), false);
    EXPECT_EQ(decoded.image.width(), 1200u);
    EXPECT_EQ(decoded.image.height(), 800u);
}

TEST_P(ActionFileRun, ResultsKeepTheInputsNameWithOnlyTheLastExtensionReplaced) {
    const fs::path out = scratch / "out";
    // Taking this name makes the first input's result fall back to the "_2" suffix, with the odd
    // characters kept as they are.
    testing::writeText(out / "a:b*c?.jpg", "someone else's file");
    std::vector<fs::path> inputs;
    for (const char* name : {"a:b*c?.png", "x\"<y>|z\\w.tar.png"}) {
        // Made under a plain name: ImageMagick reads "a:" as a format and "*" as a pattern.
        inputs.push_back(scratch / "in" / name);
        fs::rename(picture("plain.png", "16x12"), inputs.back());
    }
    const auto result = performActionOnFiles(ConversionAction::quickConvertToJPEG, {}, inputs, out, pipeline);
    ASSERT_FALSE(result.error) << result.error->message;
    // Only the last extension is replaced: "x...w.tar.png" becomes "x...w.tar.jpg", and ".tar"
    // stays.
    EXPECT_EQ(result.written, (std::vector<fs::path>{out / "a:b*c?_2.jpg", out / "x\"<y>|z\\w.tar.jpg"}));
    EXPECT_EQ(testing::readText(out / "a:b*c?.jpg"), "someone else's file");
    EXPECT_EQ(decodeSource(out / "x\"<y>|z\\w.tar.jpg", rawExtensions(), false).image.width(), 16u);
}

TEST_P(ActionFileRun, AFailureLeavesNothingBehind) {
    const fs::path out = scratch / "out";
    testing::writeText(scratch / "in/broken.png", "not a picture");
    const std::vector<fs::path> inputs{picture("one.png"), scratch / "in/broken.png", picture("three.png")};
    // The broken file sits between two good ones; the run is tried once with an output folder and
    // once writing beside the sources.
    for (const std::optional<fs::path>& folder : {std::optional<fs::path>(out), std::optional<fs::path>()}) {
        const auto result =
            performActionOnFiles(ConversionAction::quickConvertToPNG, {}, inputs, folder, pipeline);
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(result.written.empty());
        EXPECT_TRUE(result.dialog.empty());
    }
    // fs::is_empty throws when the folder is missing, so this also requires the first run to have
    // created out and then left it empty.
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(testing::ScratchFolder::entriesOf(scratch / "in"),
              (std::vector<std::string>{"broken.png", "one.png", "three.png"}));
}

TEST_P(ActionFileRun, CancellationLeavesNothingBehind) {
    std::atomic<int> checks{0};
    // The stop check answers true from its fifth call on, so the run is cancelled after some of
    // its work has been done.
    const auto result = performActionOnFiles(ConversionAction::quickConvertToPNG, {},
                                             {picture("one.png"), picture("two.png")}, std::nullopt, pipeline,
                                             [&] { return ++checks > 4; });
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, IntentRunError::Kind::cancelled);
    EXPECT_EQ(testing::ScratchFolder::entriesOf(scratch / "in"),
              (std::vector<std::string>{"one.png", "two.png"}));
}

// With 3 stop checks per file, the three inputs give 9 moments at which the folder is listed.
TEST_P(ActionFileRun, ResultsWaitWithoutANameWhileTheRunConverts) {
    // Seen from the destination at every stop check (before each file, after decoding and after
    // the image steps): nothing but the sources, so a run killed at any of these moments leaves
    // nothing behind.
    const fs::path in = scratch / "in";
    const std::vector<fs::path> inputs{picture("one.png"), picture("two.png"), picture("three.png")};
    std::error_code error;
    // The probe works out whether unnamed files can be made here; it leaves no entry behind, as
    // the final listing shows.
    if (!AtomicFile::create(in / "probe", error, TemporaryKind::unnamedOnly)) {
        GTEST_SKIP() << "this file system holds no unnamed files: " << error.message();
    }
    std::mutex mutex;
    std::vector<std::string> seen;
    const auto result =
        performActionOnFiles(ConversionAction::quickConvertToWebP, {}, inputs, std::nullopt, pipeline, [&] {
            // With 4 places the check can run on several threads at once, so only the shared
            // vector is guarded by the mutex.
            for (const std::string& name : ScratchFolder::entriesOf(in)) {
                if (!name.ends_with(".png")) {
                    const std::lock_guard lock(mutex);
                    seen.push_back(name);
                }
            }
            return false;
        });
    ASSERT_FALSE(result.error) << result.error->message;
    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_EQ(ScratchFolder::entriesOf(in), (std::vector<std::string>{"one.png", "one.webp", "three.png",
                                                                      "three.webp", "two.png", "two.webp"}));
}

TEST_P(ActionFileRun, StagingFoldersOfRunsThatAreGoneAreRemovedAndNothingElse) {
    const fs::path out = scratch / "out";
    // Left by a run that was killed: nobody holds its lock.
    const auto abandoned = testing::makeAbandonedStagingFolder(out, "left behind");
    ASSERT_TRUE(abandoned);
    // Another run's that is still going, and the user's folder that only looks alike.
    std::error_code error;
    // Holding this folder open keeps its lock, which marks it as belonging to a run that is still
    // going.
    const std::optional<PrivateFolder> live = PrivateFolder::create(out, kStagingFolderPrefix, error);
    ASSERT_TRUE(live) << error.message();
    testing::writeText(live->path() / "busy.webp", "in progress");
    testing::writeText(out / ".ketroconvert-backup" / "notes.webp", "the user's");

    const auto result =
        performActionOnFiles(ConversionAction::quickConvertToWebP, {}, {picture("a.png")}, out, pipeline);
    ASSERT_FALSE(result.error) << result.error->message;
    EXPECT_FALSE(fs::exists(*abandoned));
    EXPECT_EQ(testing::readText(live->path() / "busy.webp"), "in progress");
    EXPECT_EQ(testing::readText(out / ".ketroconvert-backup" / "notes.webp"), "the user's");
    EXPECT_TRUE(fs::exists(out / "a.webp"));
}

// Each of the 100 inputs is 10 + i pixels wide, so a decoded width identifies its source.
TEST_P(ActionFileRun, ARunOfMoreFilesThanTheOpenFileLimitAllowsKeepsItsRules) {
    // Every input is "x.png" in a folder of its own, each one pixel wider than the one before: the
    // results' names show the order in which they were claimed.
    constexpr std::uint32_t kFiles = 100;
    std::vector<fs::path> inputs;
    for (std::uint32_t i = 0; i < kFiles; ++i) {
        inputs.push_back(scratch / ("in/" + std::to_string(i) + "/x.png"));
        fs::create_directories(inputs.back().parent_path());
        // Encodes directly rather than through makePicture so that the width can vary with i.
        ConversionPipeline::encoderForFormat(OutputFormat::png)
            ->encode(Image(10 + i, 4, 3, SampleType::uint8, AlphaMode::none), inputs.back(),
                     EncodeSettings{});
    }
    testing::writeText(scratch / "broken/x.png", "not a picture");

    struct Case {
        const char* name;
        bool lastBroken;
        int stopAfterChecks;  // 0: never
    };
    for (const Case& c : {Case{"converted", false, 0}, Case{"the last file broken", true, 0},
                          Case{"stopped late in the run", false, 2 * static_cast<int>(kFiles)}}) {
        const fs::path out = scratch / "out" / c.name;
        // The existing x.png pushes every result onto a suffixed name, starting at x_2.
        testing::writeText(out / "x.png", "someone else's file");
        std::vector<fs::path> run = inputs;
        if (c.lastBroken) {
            run.back() = scratch / "broken/x.png";
        }
        std::atomic<int> checks{0};
        ActionFileRunResult result;
        {
            // Far fewer open files than inputs; nothing else in the process opens files meanwhile.
            const testing::DescriptorBudget budget(48);
            ASSERT_TRUE(budget.ok());
            result = performActionOnFiles(ConversionAction::quickConvertToPNG, {}, run, out, pipeline, [&] {
                return c.stopAfterChecks > 0 && ++checks > c.stopAfterChecks;
            });
        }
        if (c.lastBroken || c.stopAfterChecks > 0) {
            ASSERT_TRUE(result.error) << c.name;
            EXPECT_EQ(result.error->kind,
                      c.lastBroken ? IntentRunError::Kind::failed : IntentRunError::Kind::cancelled);
            // On a failure or a stop, only the existing file remains: no results and no staging
            // folder.
            EXPECT_EQ(ScratchFolder::entriesOf(out), std::vector<std::string>{"x.png"}) << c.name;
            continue;
        }
        ASSERT_FALSE(result.error) << c.name << ": " << result.error->message;
        ASSERT_EQ(result.written.size(), kFiles);
        for (std::uint32_t i = 0; i < kFiles; ++i) {
            // Input i gets x_{i+2}: input 0 becomes x_2.png and input 99 becomes x_101.png, in
            // input order even though the descriptors run short.
            EXPECT_EQ(result.written[i], out / ("x_" + std::to_string(i + 2) + ".png"));
            EXPECT_EQ(decodeSource(result.written[i], rawExtensions(), false).image.width(), 10 + i);
        }
        // 100 results plus the existing x.png, so no staging folder is left.
        EXPECT_EQ(ScratchFolder::entriesOf(out).size(), kFiles + 1);
        EXPECT_EQ(testing::readText(out / "x.png"), "someone else's file");
    }
}

TEST_P(ActionFileRun, NoFilesAnswersZeroAndCreatesNothing) {
    // Even with no files, the dialog carries the count 0 and the default format, and the output
    // folder is not created.
    const auto result = performActionOnFiles(ConversionAction::convertImages,
                                             defaultParameterValues(ConversionAction::convertImages), {},
                                             scratch / "out", pipeline);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.dialog, "Converted 0 images to JPEG");
    EXPECT_FALSE(fs::exists(scratch / "out"));
}

// Names each instantiation after its number of places so that failures show which mode broke.
INSTANTIATE_TEST_SUITE_P(Places, ActionFileRun, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& places) {
                             return places.param == 1 ? "OneAtATime" : "SideBySide";
                         });

// With places for several files, the files of one run convert side by side: the first file's first
// stop check waits until another file's conversion has started beside it.
TEST(ActionFileRunSideBySide, FilesConvertAtOnceAndTakeTheirNamesInOrder) {
    ScratchFolder scratch;
    std::vector<fs::path> inputs;
    for (int i = 0; i < 4; ++i) {
        inputs.push_back(scratch / "in" / std::to_string(i) / "x.png");
        ASSERT_TRUE(testing::makePicture(inputs.back(), std::to_string(20 + i) + "x10"));
    }
    // Two places; the first stop check waits up to 20 seconds for a second check. If the files ran
    // one after another, no second check could come while the first waits, and metAnother would
    // stay false.
    ConversionPipeline pipeline(2);
    std::mutex mutex;
    std::condition_variable changed;
    int checks = 0;
    bool metAnother = false;
    const fs::path out = scratch / "out";
    const auto result =
        performActionOnFiles(ConversionAction::quickConvertToPNG, {}, inputs, out, pipeline, [&] {
            std::unique_lock lock(mutex);
            if (++checks == 1) {
                metAnother = changed.wait_for(lock, std::chrono::seconds(20), [&] { return checks > 1; });
            }
            // Every check wakes the waiting first check, which then re-tests checks > 1.
            changed.notify_all();
            return false;
        });
    ASSERT_FALSE(result.error) << result.error->message;
    EXPECT_TRUE(metAnother) << "the files converted one after another";
    ASSERT_EQ(result.written.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The output folder starts empty, so file 0 takes x.png, and file i takes x_{i+1}: file 1
        // becomes x_2.png.
        const fs::path expected = out / (i == 0 ? "x.png" : "x_" + std::to_string(i + 1) + ".png");
        EXPECT_EQ(result.written[static_cast<std::size_t>(i)], expected);
        EXPECT_EQ(decodeSource(expected, rawExtensions(), false).image.width(),
                  20u + static_cast<unsigned>(i));
    }
}

// A slow first file with 1,300 small ones behind it, under the usual limit of 1024 open files: the
// files behind it convert while it does, and every result is written, in input order.
TEST(ActionFileRunSlowFirstFile, ThirteenHundredFilesBehindItConvertUnderALimitOf1024) {
    ScratchFolder scratch;
    // 1301 inputs named p10000 to p11300.
    constexpr int kFiles = 1301;
    const fs::path model = scratch / "model.jpg";
    ASSERT_TRUE(testing::makePicture(model, "8x8"));
    std::vector<fs::path> inputs;
    for (int i = 0; i < kFiles; ++i) {
        inputs.push_back(scratch / "in" / ("p" + std::to_string(10000 + i) + ".jpg"));
        fs::create_directories(inputs.back().parent_path());
        fs::copy_file(model, inputs.back());
    }
    std::mutex mutex;
    std::condition_variable changed;
    int behind = 0;
    int heldBehind = 0;
    // Called once per file with its input position. Every file but the first only counts itself,
    // while position 0 waits in 300 ms rounds until a round passes with no new count, then records
    // how many files converted while it was held.
    const auto holdFirst = [&](std::int64_t position) {
        std::unique_lock lock(mutex);
        if (position != 0) {
            ++behind;
            return;
        }
        for (int last = -1; behind != last;) {  // until the files behind it stop converting
            last = behind;
            changed.wait_for(lock, std::chrono::milliseconds(300));
        }
        heldBehind = behind;
    };
    // Held in an optional so that the limit can be lifted right after the run, before the
    // assertions.
    std::optional<testing::SoftOpenFileLimit> limit(std::in_place, 1024);
    ASSERT_TRUE(limit->ok());
    ConversionPipeline pipeline(4);
    const fs::path out = scratch / "out";
    const auto result =
        performActionOnFiles(ConversionAction::quickConvertToPNG, {}, inputs, out, pipeline, {}, holdFirst);
    limit.reset();
    ASSERT_FALSE(result.error) << result.error->message;
    EXPECT_GT(heldBehind, 0) << "the files behind the first one converted meanwhile";
    ASSERT_EQ(result.written.size(), static_cast<std::size_t>(kFiles));
    // Input order holds from the first name to the last: 10000 + 1300 = 11300.
    EXPECT_EQ(result.written.front(), out / "p10000.png");
    EXPECT_EQ(result.written.back(), out / "p11300.png");
    // Exactly one entry per input, so nothing else is left in out.
    EXPECT_EQ(ScratchFolder::entriesOf(out).size(), static_cast<std::size_t>(kFiles));
}

// The service's calls share the process's budget: a call that finds it spent by the others still
// converts every file (each result then takes its name as soon as it is converted) and gives its
// part back at its end.
TEST(ActionFileRunBudget, ACallOnASpentBudgetStillConvertsEveryFileAndGivesItsPartBack) {
    ScratchFolder scratch;
    ConversionPipeline pipeline(4);
    ketro::DescriptorBudget budget(8);
    // The other lease leaves 4 of the 8 descriptors, as the assertion below requires.
    const ketro::DescriptorBudget::Lease others = budget.lease(kDescriptorsPerConversion, 8);
    const std::optional<std::size_t> left = budget.available();
    ASSERT_EQ(left, std::optional<std::size_t>(4));
    std::vector<fs::path> inputs;
    std::vector<fs::path> expected;
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(scratch / ("in/p" + std::to_string(i) + ".png"));
        ASSERT_TRUE(testing::makePicture(inputs.back(), "16x12"));
        expected.push_back(scratch / ("out/p" + std::to_string(i) + ".jpg"));
    }
    std::optional<std::size_t> during;
    const auto result = performActionOnFiles(
        ConversionAction::quickConvertToJPEG, {}, inputs, scratch / "out", pipeline, {},
        [&](std::int64_t) { during = budget.available(); }, &budget);
    ASSERT_FALSE(result.error) << result.error->message;
    EXPECT_EQ(result.written, expected);
    EXPECT_EQ(during, std::optional<std::size_t>(0)) << "the call did not lease from the budget it was given";
    EXPECT_EQ(budget.available(), left);
}

}  // namespace
}  // namespace ketro
