/*
 * Tests the intent conversion runner: first its pure helpers (the resize box taken from a stored
 * pixel size, the temporary and result file names, and the content type looked up in globs2
 * files), then whole runs of convertIntentFiles. The runs go through one ConversionPipeline and a
 * scratch folder that stands as the system temporary folder. Nearly every runner test ends by
 * checking that this folder is empty again, whether the run succeeded, failed or was cancelled.
 * The fixture makes its inputs as real picture bytes, and it decodes each result from a file
 * carrying the result's own name, so the extension chooses the decoder as it would for a user.
 */
#include "shortcuts/intent_conversion_runner.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/decoders/decoders.h"
#include "codecs/exiv2/read_image_properties.h"
#include "codecs/metadata/image_properties.h"
#include "model/extension_tables.h"
#include "platform/file_bytes.h"
#include "processing/conversion_pipeline.h"
#include "processing/picture_fixtures.h"
#include "processing/raw_fixture.h"
#include "shortcuts/content_type.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

using Size = std::pair<std::int64_t, std::int64_t>;

// The box keeps the stored aspect, with height = maxWidth * storedHeight / storedWidth truncated;
// for example, 1200 * 3000 / 4000 = 900. A missing or non-positive stored size gives a square box.
// Resizing turned off, or a width of zero or less, gives a default box. A nullopt box means the
// width was refused.
TEST(IntentResizeBox, FromTheStoredPixelSize) {
    struct Row {
        std::int64_t maxWidth;
        bool skipResize;
        std::optional<Size> stored;
        std::optional<IntentResizeBox> box;
    };
    // The limit rows: 1 << 20 over 1 x 2 gives a height of 2^21; 30000 x 30000 is 900 million
    // pixels; 20000 x 10000 is 200 million and passes; a height of 2^62 must not overflow into a
    // small box.
    const std::vector<Row> rows = {
        {1200, false, Size{4000, 3000}, IntentResizeBox{1200, 900}},
        {1200, false, Size{3000, 4000}, IntentResizeBox{1200, 1600}},
        {1001, false, Size{3000, 2000}, IntentResizeBox{1001, 667}},
        // 666.67: truncated, never rounded up.
        {1000, false, Size{3000, 2000}, IntentResizeBox{1000, 666}},
        {10, false, Size{1000, 1}, IntentResizeBox{10, 1}},
        {500, false, std::nullopt, IntentResizeBox{500, 500}},
        {500, false, Size{0, 300}, IntentResizeBox{500, 500}},
        {500, false, Size{300, -1}, IntentResizeBox{500, 500}},
        {1200, true, Size{4000, 3000}, IntentResizeBox{}},
        {0, false, Size{4000, 3000}, IntentResizeBox{}},
        {-7, false, Size{4000, 3000}, IntentResizeBox{}},
        // Beyond the pixel limit: a side above 2^20 or more than 500 million pixels.
        {1 << 20, false, Size{1, 2}, std::nullopt},
        {(1 << 20) + 1, false, Size{2, 1}, std::nullopt},
        {30000, false, Size{1, 1}, std::nullopt},
        {20000, false, Size{2, 1}, IntentResizeBox{20000, 10000}},
        {1000, false, Size{1, std::int64_t{1} << 62}, std::nullopt},
    };
    for (const Row& row : rows) {
        // Several rows share a width, so the trace narrows a failure down but does not always name
        // a single row.
        SCOPED_TRACE(std::to_string(row.maxWidth));
        EXPECT_EQ(intentResizeBox(row.maxWidth, row.skipResize, row.stored), row.box);
    }
}

// Only the last path component survives behind the "U_" prefix. ".", ".." and the empty name keep
// nothing. A newline and a backslash each become an underscore.
TEST(IntentRunnerNames, TemporaryInputKeepsOnlyASafeBaseNameWithItsExtension) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"photo.NEF", "U_photo.NEF"},
        {"../../x.png", "U_x.png"},
        {"/etc/passwd", "U_passwd"},
        {"a/b/c.tif", "U_c.tif"},
        {"..", "U_"},
        {".", "U_"},
        {"dir/..", "U_"},
        {"", "U_"},
        {"line\nbreak\\x.jpg", "U_line_break_x.jpg"},
    };
    for (const auto& [name, expected] : rows) {
        EXPECT_EQ(temporaryInputName("U", name), expected) << name;
    }
}

// Only the last extension is replaced, and a name without one simply gains the new one. A leading
// dot alone does not count as an extension. Characters are left as they are here, since the result
// is only a name and never a path.
TEST(IntentRunnerNames, ResultNameDropsTheLastExtension) {
    EXPECT_EQ(intentResultName("holiday.photo.NEF", OutputFormat::jpeg), "holiday.photo.jpg");
    EXPECT_EQ(intentResultName("scan", OutputFormat::tiff16), "scan.tiff");
    EXPECT_EQ(intentResultName(".hidden", OutputFormat::png), ".hidden.png");
    EXPECT_EQ(intentResultName("a.png", OutputFormat::webp), "a.webp");
    EXPECT_EQ(intentResultName("a:b*c?.png", OutputFormat::jpeg), "a:b*c?.jpg");
    EXPECT_EQ(intentResultBaseName("x\\y<z>|\"q\".tar.gz"), "x\\y<z>|\"q\".tar");
}

// Each globs2 line reads weight:type:pattern, and "#" lines are skipped. For webp, "*.WEBP" at
// weight 80 beats "*.webp" at 50, so a pattern in capitals still matches the lower-case extension.
TEST(IntentContentType, FixedTypesAndTheSharedMimeDatabase) {
    ScratchFolder scratch;
    const fs::path own = scratch / "own";
    testing::writeText(
        own / "globs2",
        "# comment\n50:image/x-own-webp:*.webp\n80:image/x-heavier:*.WEBP\n40:image/x-jxl:*.jxl:cs\n");
    const std::vector<fs::path> folders{own};
    // jpeg, both TIFF depths and heic get fixed types, whatever the folders hold.
    EXPECT_EQ(utTypeForFormat(OutputFormat::jpeg, folders), "image/jpeg");
    EXPECT_EQ(utTypeForFormat(OutputFormat::tiff8, folders), "image/tiff");
    EXPECT_EQ(utTypeForFormat(OutputFormat::tiff16, folders), "image/tiff");
    EXPECT_EQ(utTypeForFormat(OutputFormat::heic, folders), "image/heic");
    EXPECT_EQ(utTypeForFormat(OutputFormat::webp, folders), "image/x-heavier");
    EXPECT_EQ(utTypeForFormat(OutputFormat::jxl, folders), "image/x-jxl");
    // No pattern for the extension, or no database at all, falls back to application/octet-stream.
    EXPECT_EQ(utTypeForFormat(OutputFormat::avif, folders), "application/octet-stream");
    EXPECT_EQ(utTypeForFormat(OutputFormat::webp, {scratch / "missing"}), "application/octet-stream");
    // On a tie of weights the earlier folder (the user's own database first) wins.
    testing::writeText(scratch / "later/globs2", "50:image/x-later:*.avif\n");
    testing::writeText(scratch / "earlier/globs2", "50:image/x-earlier:*.avif\n");
    EXPECT_EQ(utTypeForFormat(OutputFormat::avif, {scratch / "earlier", scratch / "later"}),
              "image/x-earlier");
    // The installed database (shared-mime-info) knows all three.
    EXPECT_EQ(utTypeForFormat(OutputFormat::webp, {"/usr/share/mime"}), "image/webp");
    EXPECT_EQ(utTypeForFormat(OutputFormat::avif, {"/usr/share/mime"}), "image/avif");
    EXPECT_EQ(utTypeForFormat(OutputFormat::jxl, {"/usr/share/mime"}), "image/jxl");
}

/// A runner test: a scratch folder as the system temporary folder and one pipeline.
class IntentRunner : public ::testing::Test {
  protected:
    /// A picture's bytes handed in under `fileName`; `orientation` other than 1 is written into its Exif.
    IntentFile picture(const std::string& fileName, const std::string& size = "64x48",
                       const std::string& extension = "png", int orientation = 1) {
        // The counter keeps every made file distinct, even when two pictures share a fileName.
        const fs::path made = scratch / ("made-" + std::to_string(made_++) + "." + extension);
        EXPECT_TRUE(testing::makePicture(made, size));
        if (orientation != 1) {
            // The path is single-quoted for the shell; exiftool must be on PATH for orientations
            // other than 1.
            const std::string command =
                "exiftool -q -overwrite_original -Orientation#=" + std::to_string(orientation) + " '" +
                made.string() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
        // A failed read hands in empty bytes rather than failing here, and the runner's later
        // checks then catch it.
        return IntentFile{readFileBytes(made).value_or(std::vector<std::uint8_t>{}), fileName, {}};
    }

    IntentConversionResult run(const std::vector<IntentFile>& images, const IntentRunnerArguments& arguments,
                               const StopCheck& stop = {}) {
        // Every run shares the fixture's single pipeline and temporary folder, so any file left
        // behind by one run shows up in temporaryFolderIsEmpty.
        return convertIntentFiles(images, arguments, pipeline, stop, temporaryFolder);
    }

    /// Decodes a result by writing it to the scratch folder under its own name.
    DecodedImage decoded(const IntentFile& file) {
        // Each result gets its own subfolder, so two results both named "a.webp" do not overwrite
        // each other.
        const fs::path path = scratch / ("result-" + std::to_string(made_++)) / file.fileName;
        testing::writeBytes(path, file.bytes);
        return decodeSource(path, rawExtensions(), false);
    }

    [[nodiscard]] bool temporaryFolderIsEmpty() const { return fs::is_empty(temporaryFolder); }

    ScratchFolder scratch;
    // The lambda makes "tmp" before any test can use it. It works only because scratch is
    // declared, and so constructed, before this member.
    fs::path temporaryFolder = [this] {
        fs::create_directories(scratch / "tmp");
        return scratch / "tmp";
    }();
    ConversionPipeline pipeline{1};

  private:
    int made_ = 0;
};

// An absent list (nullopt) and an empty one both count as success with no files.
TEST_F(IntentRunner, NoImagesGiveNoFilesAndWriteNothing) {
    const auto absent = convertIntentFiles(std::nullopt, {}, pipeline, {}, temporaryFolder);
    EXPECT_FALSE(absent.error);
    EXPECT_TRUE(absent.files.empty());
    const auto empty = run({}, {});
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.files.empty());
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(IntentRunner, ResultsComeInInputOrderWithNameTypeAndSizeAndNothingStaysBehind) {
    // The third field is the maximum width and the fourth turns resizing off, so width 0 with true
    // keeps the source size.
    const IntentRunnerArguments webp{OutputFormat::webp, 72, 0, true, 82.0};
    // Both inputs are named "a" and both results come out as "a.webp", so only their widths, 64
    // and 40, show that the order follows the input.
    const auto result = run({picture("a.png", "64x48"), picture("a.jpg", "40x30", "jpg")}, webp);
    ASSERT_FALSE(result.error) << result.error->message;
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].fileName, "a.webp");
    EXPECT_EQ(result.files[1].fileName, "a.webp");
    EXPECT_EQ(result.files[0].contentType, utTypeForFormat(OutputFormat::webp));
    EXPECT_EQ(decoded(result.files[0]).image.width(), 64u);
    EXPECT_EQ(decoded(result.files[1]).image.width(), 40u);
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(IntentRunner, ResolutionAndSizeAsTheBestQualityPresetAsks) {
    // Resizing is off, so the 300 lands only in the resolution metadata, and the width stays 64.
    const auto result = run({picture("print.png", "64x48")}, {OutputFormat::jpeg, 300, 0, true, 95.0});
    ASSERT_FALSE(result.error) << result.error->message;
    ASSERT_EQ(result.files.size(), 1u);
    const fs::path written = scratch / "print.jpg";
    testing::writeBytes(written, result.files[0].bytes);
    const auto properties = readImageProperties(written);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->number(kPropDPIWidth), 300.0);
    EXPECT_EQ(decoded(result.files[0]).image.width(), 64u);
}

TEST_F(IntentRunner, ResizeBoxComesFromTheStoredSizeAndTurnsWithTheOrientation) {
    const IntentRunnerArguments resize{OutputFormat::jpeg, 72, 120, false, 85.0};
    // Stored 400 x 300 with orientation 6: upright it is portrait, so the box 120 x 90 turns too.
    // 180 x 121 gives a height of 80.67, truncated to 80.
    const auto result = run({picture("turned.jpg", "400x300", "jpg", 6), picture("wide.png", "400x300"),
                             picture("fraction.png", "180x121")},
                            resize);
    ASSERT_FALSE(result.error) << result.error->message;
    ASSERT_EQ(result.files.size(), 3u);
    const DecodedImage turned = decoded(result.files[0]);
    // Width and height are packed into one number so that one comparison checks both: 90 wide and
    // 120 tall once upright.
    EXPECT_EQ(turned.image.width() * 1000 + turned.image.height(), 90u * 1000 + 120u);
    const DecodedImage wide = decoded(result.files[1]);
    EXPECT_EQ(wide.image.width(), 120u);
    EXPECT_EQ(wide.image.height(), 90u);
    const DecodedImage fraction = decoded(result.files[2]);
    EXPECT_EQ(fraction.image.width(), 120u);
    // 120 * 121 / 180 = 80.67, which is truncated to 80.
    EXPECT_EQ(fraction.image.height(), 80u);
}

TEST_F(IntentRunner, RawExtensionChoosesTheRawDecoder) {
    const fs::path dng = scratch / "fixture.dng";
    testing::writeDngWithPreview(dng, 1, Image(), false);
    // DNG bytes under a .NEF name: the extension alone sends them to the raw decoder, and the
    // result name drops only ".NEF".
    const IntentFile raw{readFileBytes(dng).value(), "holiday.photo.NEF", {}};
    const auto result = run({raw}, {OutputFormat::jpeg, 72, 0, true, 90.0});
    ASSERT_FALSE(result.error) << result.error->message;
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files[0].fileName, "holiday.photo.jpg");
    EXPECT_EQ(result.files[0].contentType, "image/jpeg");
    EXPECT_GT(decoded(result.files[0]).image.width(), 0u);

    // A PNG behind a RAW extension goes to the RAW decoder too, which refuses it.
    const auto refused = run({picture("fake.NEF")}, {OutputFormat::jpeg, 72, 0, true, 90.0});
    ASSERT_TRUE(refused.error);
    // Even a refused input leaves no temporary copy behind.
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(IntentRunner, FirstFailureEndsTheRunWithNoResultsAndNoTemporaryFiles) {
    // 300 bytes of 0x42 under a .png name fail to decode.
    IntentFile broken{std::vector<std::uint8_t>(300, 0x42), "broken.png", {}};
    const IntentFile one = picture("one.png");
    // How many checks one good file passes (its road decides: whole image or strips of rows).
    int oneFileChecks = 0;
    // A first run with the good file alone counts how many times the stop check is called for one
    // file.
    ASSERT_FALSE(run({one}, {OutputFormat::png, 72, 0, true, 100}, [&] {
                     ++oneFileChecks;
                     return false;
                 }).error);
    ASSERT_TRUE(temporaryFolderIsEmpty());
    int filesStarted = 0;
    // The stop check here never stops the run; it only counts, so the count shows how far the run
    // got before the broken file ended it.
    const auto result = run({one, broken, picture("three.png")}, {OutputFormat::png, 72, 0, true, 100}, [&] {
        ++filesStarted;
        return false;
    });
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, IntentRunError::Kind::failed);
    EXPECT_FALSE(result.error->message.empty());
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(temporaryFolderIsEmpty());
    // The first file passes all its checks, the broken one only the first: the third never starts.
    EXPECT_GE(oneFileChecks, 3);
    EXPECT_EQ(filesStarted, oneFileChecks + 1);
}

TEST_F(IntentRunner, CancellationEndsTheRunAndRemovesEverything) {
    std::atomic<int> checks{0};
    const auto result = run({picture("one.png"), picture("two.png")}, {OutputFormat::png, 72, 0, true, 100},
                            [&] { return ++checks > 2; });
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, IntentRunError::Kind::cancelled);
    EXPECT_EQ(result.error->message, kIntentCancelledMessage);
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(IntentRunner, HostileNamesStayInsideTheTemporaryFolder) {
    // The runner is handed an inner folder, so a "../" that escaped it would land in
    // temporaryFolder or in scratch, both scanned below.
    fs::create_directories(temporaryFolder / "inner");
    const fs::path inner = temporaryFolder / "inner";
    const std::vector<std::string> names = {"../../escape.png", "../escape.png", "/tmp/../escape.png", "..",
                                            "sub/dir.png"};
    std::vector<IntentFile> images;
    for (const std::string& name : names) {
        images.push_back(picture(name));
    }
    const auto result =
        convertIntentFiles(images, {OutputFormat::png, 72, 0, true, 100}, pipeline, {}, inner);
    ASSERT_FALSE(result.error) << result.error->message;
    ASSERT_EQ(result.files.size(), names.size());
    EXPECT_TRUE(fs::is_empty(inner));
    std::vector<std::string> left;
    // The whole scratch tree is searched, because an escape could write "escape.png" at any level
    // above inner.
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(std::count(left.begin(), left.end(), "escape.png"), 0);
    EXPECT_EQ(result.files[0].fileName, "../../escape.png");  // a name, never used as a path here
}

TEST_F(IntentRunner, WidthBeyondThePixelLimitIsRefusedBeforeAnyFileIsRead) {
    // Ten zero bytes cannot be decoded, so an error about the width shows that the limit is
    // checked before any decoding.
    IntentFile unreadable{std::vector<std::uint8_t>(10, 0), "x.png", {}};
    // (1 << 20) + 1 = 1048577, one past the per-side limit of 1048576.
    const auto result = run({unreadable}, {OutputFormat::jpeg, 72, (1 << 20) + 1, false, 85});
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message, "The width 1048577 px is beyond the limit of 1048576 px.");
    EXPECT_TRUE(temporaryFolderIsEmpty());

    // A tall, narrow source: the computed height is beyond the limit, found from the header alone.
    const auto tall = run({picture("tall.png", "2x4000")}, {OutputFormat::jpeg, 72, 600, false, 85});
    ASSERT_TRUE(tall.error);
    EXPECT_NE(tall.error->message.find("pixel limit"), std::string::npos) << tall.error->message;
}

TEST_F(IntentRunner, AFailedWriteOfTheTemporaryCopyLeavesNoPartialFile) {
    const IntentFile large{std::vector<std::uint8_t>(256 * 1024, 0x11), "large.png", {}};
    // Files may not grow beyond 64 KiB while the runner writes: the write fails part-way.
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // Only the soft limit drops, so setrlimit can raise it back again.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto result = run({large}, {});
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->message.starts_with("Could not write the temporary copy of \"large.png\": "))
        << result.error->message;
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(IntentRunner, UnwritableTemporaryFolderIsAnError) {
    // A folder that does not exist must produce an error that mentions the temporary folder, not a
    // crash or a silent empty result.
    const auto result = convertIntentFiles(std::vector<IntentFile>{picture("a.png")}, {}, pipeline, {},
                                           scratch / "no-such-folder");
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->message.find("temporary folder"), std::string::npos);
}

}  // namespace
}  // namespace ketro
